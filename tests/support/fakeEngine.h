// A scripted speech engine for tests: answers from its configuration and logs every call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engines/engine.h"

// Lets a test play a speech engine without making sound. Each FakeEngine answers from its own copy
// of a FakeEngineConfig and logs the calls it gets, except voice and whyNotStarted, prefixed with
// its id, so engines sharing one log leave a single ordered trace. select and the setters write
// into that copy, and settings reads it back. speak loads a countdown that speaking uses up and
// stop clears. fakeEngineRows wraps three configurations as engine table rows, and fakeVoice
// builds voices to list in them.
struct FakeEngineConfig {
  bool startOk = true;
  std::vector<VoiceInfo> voices;
  Engine::Settings settings;      // what settings() reports (select and the setters store theirs)
  int speakingPollsAfterSpeak = 0;  // speaking() answers true this many times after a speak
  std::string why;                  // why start fails, as the engine says it
};

class FakeEngine final : public Engine {
 public:
  using Log = std::function<void(const std::string&)>;

  FakeEngine(int id, FakeEngineConfig config, Log log) : id_(id), config_(std::move(config)), log_(std::move(log)) {}

  bool start() override {
    record("start");
    return config_.startOk;
  }
  std::string whyNotStarted() const override { return config_.startOk ? "" : config_.why; }
  std::vector<VoiceInfo> voices() override {
    record("voices");
    // A failed start hides the voices here only; describe and select still go by the configured
    // list.
    return config_.startOk ? config_.voices : std::vector<VoiceInfo>{};
  }
  VoiceInfo describe(int32_t n) override {
    record("describe(" + std::to_string(n) + ")");
    // Voice numbers count from 1: with two voices, 1 and 2 read entries 0 and 1, while 0 or 3
    // gives an empty VoiceInfo.
    return n >= 1 && n <= count() ? config_.voices[n - 1] : VoiceInfo{};
  }
  // A number it has no voice for takes the first, as the engines do.
  int32_t select(int32_t voice, int32_t rate, int32_t pitch) override {
    record("select(" + std::to_string(voice) + "," + std::to_string(rate) + "," + std::to_string(pitch) + ")");
    // The log has the number asked for, not the one taken: with two voices, asking for 3 logs 3
    // but stores and returns 1.
    voice_ = voice >= 1 && voice <= count() ? voice : 1;
    config_.settings = {rate, pitch};
    return voice_;
  }
  int32_t voice() override { return voice_; }
  void speak(const std::string& text) override {
    record("speak(" + text + ")");
    // Set, not added to, so a new speak restarts the count. With 2, speaking answers true, true,
    // then false.
    speakingPolls_ = config_.speakingPollsAfterSpeak;
  }
  bool speaking() override {
    record("speaking");
    if (speakingPolls_ > 0) {
      --speakingPolls_;
      return true;
    }
    return false;
  }
  void stop() override {
    record("stop");
    speakingPolls_ = 0;
  }
  void setRate(int32_t rate) override {
    record("setRate(" + std::to_string(rate) + ")");
    config_.settings.rate = rate;
  }
  void setPitch(int32_t pitch) override {
    record("setPitch(" + std::to_string(pitch) + ")");
    config_.settings.pitch = pitch;
  }
  Settings settings() override {
    record("settings");
    return config_.settings;
  }
  void close() override { record("close"); }

 private:
  int32_t count() const { return static_cast<int32_t>(config_.voices.size()); }
  void record(const std::string& call) {
    // Calling an empty std::function throws, so this check lets a test pass no log.
    if (log_) log_(std::to_string(id_) + ":" + call);
  }

  int id_;
  FakeEngineConfig config_;
  Log log_;
  int32_t voice_ = 1;
  int speakingPolls_ = 0;
};

// The rows of the three engines of the protocol (5, 4, 3 in start-up order) over fakes.
inline std::vector<EngineRow> fakeEngineRows(FakeEngineConfig builtin, FakeEngineConfig flite, FakeEngineConfig espeak,
                                             FakeEngine::Log log) {
  // The inner lambda captures by value because it outlives this call. Each engine it makes gets a
  // fresh copy of the configuration, and the hooks are ignored, so a fake never calls back.
  auto row = [&](int32_t id, const char* name, FakeEngineConfig config, int32_t rank) {
    return EngineRow{id, name,
                     [id, config, log](EngineHooks) { return std::make_unique<FakeEngine>(id, config, log); }, rank};
  };
  return {row(ekEspeak, "eSpeak NG", std::move(espeak), 1), row(ekFlite, "Flite", std::move(flite), 2),
          row(ekBuiltin, "Velisa", std::move(builtin), 3)};
}

inline VoiceInfo fakeVoice(std::string name, int32_t gender, std::string language, std::string product,
                           std::string vendor = "Vendor", std::string modeName = "Mode") {
  VoiceInfo info;
  info.name = std::move(name);
  info.gender = gender;
  if (!language.empty()) info.languages = {std::move(language)};
  info.product = std::move(product);
  info.vendor = std::move(vendor);
  info.modeName = std::move(modeName);
  info.style = info.dialect = notAvailableText;
  return info;
}
