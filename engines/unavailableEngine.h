// An engine whose platform is not present: it never initialises and does nothing.
#pragma once

#include "engines/engineLayer.h"

// Lets callers treat a missing platform like any other engine. Queries still fill the caller's
// record: getParams and voiceInfo overwrite it completely.
class UnavailableEngine final : public SpeechEngine {
 public:
  bool init(int32_t, int32_t, int32_t, const std::string&) override { return false; }
  void close() override {}
  void speak(const std::string&) override {}
  bool isSpeaking(bool) override { return false; }
  void stop() override {}
  void getParams(VoiceParams& params) override { params = VoiceParams{}; }
  void setParams(VoiceParams) override {}
  void voiceInfo(int32_t n, VoiceInfo& info) override {
    // Reset first, so fields not set below hold their defaults; n is echoed unchecked.
    info = VoiceInfo{};
    info.voice = n;
    info.name = info.modeName = info.vendor = info.product = info.style = info.dialect = notAvailableText;
  }
  int32_t voiceCount() override { return 0; }
};
