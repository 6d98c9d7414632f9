// An engine for tests that says every text as a tone, a twentieth of a second per character at
// rate 0: two voices, a low and a high one, whose pitch and speed follow the scale. Its sound goes
// to the process's audio sink through a speaker of its own, as every engine's does. All an engine
// needs is this: the Engine interface, and a row in the server's table.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engines/engine.h"
#include "audio/audioSink.h"
#include "audio/speaker.h"

class ToneEngine final : public Engine {
 public:
  static constexpr uint32_t kSampleRate = 16000;

  explicit ToneEngine(EngineHooks hooks) : hooks_(std::move(hooks)) {}
  ~ToneEngine() override { close(); }

  bool start() override {
    if (!speaker_) speaker_ = std::make_unique<Speaker>(Speaker::Hooks{{}, hooks_.textDone});
    return true;
  }

  std::vector<VoiceInfo> voices() override {
    if (!speaker_) return {};
    return {describe(1), describe(2)};
  }

  VoiceInfo describe(int32_t n) override {
    VoiceInfo info;
    if (n < 1 || n > kVoiceCount) return info;
    info.name = kVoices[n - 1].name;
    info.product = "Tone";
    info.vendor = "Tests";
    info.modeName = info.style = info.dialect = notAvailableText;
    info.languages = {"zxx"};  // no linguistic content
    return info;
  }

  // A number it has not: the low voice.
  int32_t select(int32_t voice, int32_t rate, int32_t pitch) override {
    voice_ = voice >= 1 && voice <= kVoiceCount ? voice : 1;
    setRate(rate);
    setPitch(pitch);
    return voice_;
  }

  int32_t voice() override { return voice_; }

  void speak(const std::string& text) override {
    if (!speaker_ || text.empty()) return;
    // Pitch 10 an octave up, -10 an octave down; rate 10 three times as fast, -10 a third.
    const double hertz = kVoices[voice_ - 1].hertz * std::pow(2.0, pitch_ / 10.0);
    const auto samples = static_cast<size_t>(text.size() * kSampleRate / 20 / std::pow(3.0, rate_ / 10.0));
    speaker_->speak([hertz, samples](uint64_t epoch) {
      TextSound sound(audioSink(), epoch);
      std::vector<int16_t> chunk(kSampleRate / 100);
      for (size_t made = 0; made < samples;) {
        const size_t count = std::min(chunk.size(), samples - made);
        for (size_t i = 0; i < count; ++i, ++made)
          chunk[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * hertz * made / kSampleRate));
        if (!sound.write(kSampleRate, chunk.data(), count)) return;  // a stop came
      }
    });
  }

  void stop() override {
    if (speaker_) speaker_->stop();
  }
  bool speaking() override { return speaker_ && speaker_->speaking(); }

  void setRate(int32_t rate) override { rate_ = std::clamp(rate, -10, 10); }
  void setPitch(int32_t pitch) override { pitch_ = std::clamp(pitch, -10, 10); }
  Settings settings() override { return {rate_, pitch_}; }

  void close() override { speaker_.reset(); }

 private:
  struct Voice {
    const char* name;
    double hertz;
  };
  static constexpr int32_t kVoiceCount = 2;
  static constexpr Voice kVoices[kVoiceCount] = {{"Grave", 220}, {"Agudo", 880}};

  EngineHooks hooks_;
  std::unique_ptr<Speaker> speaker_;  // from a start to close
  int32_t voice_ = 1;
  int32_t rate_ = 0;
  int32_t pitch_ = 0;
};
