#include "engines/engineLayer.h"

#include "console/console.h"
#include "engines/builtinEngine.h"
#include "engines/espeakEngine.h"
#include "engines/fliteEngine.h"

int32_t currentEngine = ekSapi4;

namespace {

std::unique_ptr<SpeechEngine>& slot(int32_t kind) {
  static std::unique_ptr<SpeechEngine> builtin, sapi4, sapi5;
  if (kind == ekBuiltin) return builtin;
  if (kind == ekSapi5) return sapi5;
  return sapi4;
}

// Any kind other than 3 and 5 is the SAPI 4 engine.
SpeechEngine& engineFor(int32_t kind) {
  auto& engine = slot(kind);
  if (!engine) {
    if (kind == ekBuiltin) engine = makeBuiltinEngine();
    else if (kind == ekSapi5) engine = makeSapi5Engine();
    else engine = makeSapi4Engine();
  }
  return *engine;
}

SpeechEngine& current() { return engineFor(currentEngine); }

}  // namespace

void sapiInstallEngine(int32_t kind, std::unique_ptr<SpeechEngine> engine) { slot(kind) = std::move(engine); }

bool sapiInit(int32_t voice, int32_t rate, int32_t pitch, int32_t kind, const std::string& outputFile) {
  currentEngine = kind;
  bool ok = current().init(voice, rate, pitch, outputFile);
  if (ok) {
    while (sapiIsSpeaking(true)) consoleSleep(50);
  }
  return ok;
}

void sapiClose() { current().close(); }

void sapiSpeak(const std::string& text) { current().speak(text); }

bool sapiIsSpeaking(bool flag) {
  consolePump();
  return current().isSpeaking(flag);
}

void sapiStop() { current().stop(); }

void sapiGetParams(VoiceParams& params) {
  current().getParams(params);
  params.engine = currentEngine;
}

void sapiSetParams(VoiceParams params) { current().setParams(params); }

void sapiVoiceInfo(int32_t n, VoiceInfo& info) {
  current().voiceInfo(n, info);
  info.engine = currentEngine;
}

int32_t sapiVoiceCount() { return current().voiceCount(); }

std::string sapiInitError() { return current().initError(); }
