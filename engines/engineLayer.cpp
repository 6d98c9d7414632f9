/*
 * Routes speech calls to one of three engines, picked by currentEngine and built when first
 * needed. sapiInit sets the kind, and later calls follow it. Switching kinds does not close the
 * previous engine; sapiClose reaches it only before the switch.
 */
#include "engines/engineLayer.h"

#include "common/eventLoop.h"
#include "engines/builtinEngine.h"
#include "engines/espeakEngine.h"
#include "engines/fliteEngine.h"

int32_t currentEngine = ekFlite;

namespace {

constexpr int kInitPollMs = 50;

std::unique_ptr<SpeechEngine>& slot(int32_t kind) {
  static std::unique_ptr<SpeechEngine> builtin, flite, espeak;
  if (kind == ekBuiltin) return builtin;
  if (kind == ekEspeak) return espeak;
  return flite;
}

// Any kind other than 3 and 5 is the Flite engine.
SpeechEngine& engineFor(int32_t kind) {
  // A reference to the slot, so an engine made here is kept and an installed one is used instead.
  auto& engine = slot(kind);
  if (!engine) {
    if (kind == ekBuiltin) engine = makeBuiltinEngine();
    else if (kind == ekEspeak) engine = makeEspeakEngine();
    else engine = makeFliteEngine();
  }
  return *engine;
}

SpeechEngine& current() { return engineFor(currentEngine); }

}  // namespace

void sapiInstallEngine(int32_t kind, std::unique_ptr<SpeechEngine> engine) { slot(kind) = std::move(engine); }

bool sapiInit(int32_t voice, int32_t rate, int32_t pitch, int32_t kind, const std::string& outputFile) {
  // Set before init and kept on failure, so sapiInitError() asks the engine that failed.
  currentEngine = kind;
  bool ok = current().init(voice, rate, pitch, outputFile);
  if (ok) {
    while (sapiIsSpeaking(true)) loopSleep(kInitPollMs);
  }
  return ok;
}

void sapiClose() { current().close(); }

void sapiSpeak(const std::string& text) { current().speak(text); }

bool sapiIsSpeaking(bool flag) {
  // Pumped first, so sapiInit's waiting loop keeps handling events.
  loopPump();
  return current().isSpeaking(flag);
}

void sapiStop() { current().stop(); }

void sapiGetParams(VoiceParams& params) {
  current().getParams(params);
  // The kind as requested: 7 stays 7, though Flite answers.
  params.engine = currentEngine;
}

void sapiSetParams(VoiceParams params) { current().setParams(params); }

void sapiVoiceInfo(int32_t n, VoiceInfo& info) {
  current().voiceInfo(n, info);
  info.engine = currentEngine;
}

int32_t sapiVoiceCount() { return current().voiceCount(); }

std::string sapiInitError() { return current().initError(); }
