// A scripted speech engine for tests: answers from its configuration and logs every call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engines/engineLayer.h"

struct FakeEngineConfig {
  bool initOk = true;
  std::vector<VoiceInfo> voices;
  VoiceParams params;          // what get parameters reports (init stores voice, rate and pitch)
  int speakingPollsAfterSpeak = 0;  // is-speaking answers true this many times after a speak
  std::string initError;            // why init fails, as the engine says it
};

class FakeEngine final : public SpeechEngine {
 public:
  using Log = std::function<void(const std::string&)>;

  FakeEngine(int kind, FakeEngineConfig config, Log log)
      : kind_(kind), config_(std::move(config)), log_(std::move(log)) {}

  bool init(int32_t voice, int32_t rate, int32_t pitch, const std::string& outputFile) override {
    record("init(" + std::to_string(voice) + "," + std::to_string(rate) + "," + std::to_string(pitch) + "," +
           outputFile + ")");
    if (!config_.initOk) return false;
    // A number it has no voice for takes the first, as the engines do (one given no voices keeps
    // any number).
    const auto count = static_cast<int32_t>(config_.voices.size());
    config_.params.voice = count == 0 || (voice >= 1 && voice <= count) ? voice : 1;
    config_.params.rate = rate;
    config_.params.pitch = pitch;
    return true;
  }
  void close() override { record("close"); }
  void speak(const std::string& text) override {
    record("speak(" + text + ")");
    speakingPolls_ = config_.speakingPollsAfterSpeak;
  }
  bool isSpeaking(bool flag) override {
    record(flag ? "isSpeaking" : "isSpeaking(false)");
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
  void getParams(VoiceParams& params) override {
    record("getParams");
    params = config_.params;
    params.engine = -1;  // the engine layer must set it
  }
  void setParams(VoiceParams params) override {
    record("setParams(" + std::to_string(params.rate) + "," + std::to_string(params.pitch) + ")");
    config_.params.rate = params.rate;
    config_.params.pitch = params.pitch;
  }
  void voiceInfo(int32_t n, VoiceInfo& info) override {
    record("voiceInfo(" + std::to_string(n) + ")");
    info = n >= 1 && n <= static_cast<int32_t>(config_.voices.size()) ? config_.voices[n - 1] : VoiceInfo{};
    info.engine = -1;
  }
  int32_t voiceCount() override {
    record("voiceCount");
    return static_cast<int32_t>(config_.voices.size());
  }
  std::string initError() override { return config_.initOk ? "" : config_.initError; }

 private:
  void record(const std::string& call) {
    if (log_) log_(std::to_string(kind_) + ":" + call);
  }

  int kind_;
  FakeEngineConfig config_;
  Log log_;
  int speakingPolls_ = 0;
};

inline VoiceInfo fakeVoice(std::string name, int32_t gender, int32_t language, std::string product,
                           std::string vendor = "Vendor", std::string modeName = "Mode") {
  VoiceInfo info;
  info.name = std::move(name);
  info.gender = gender;
  info.language = language;
  info.product = std::move(product);
  info.vendor = std::move(vendor);
  info.modeName = std::move(modeName);
  info.style = info.dialect = notAvailableText;
  return info;
}
