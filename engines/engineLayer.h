// The engine layer: nine operations forwarded to the engine of the current kind.
#pragma once

#include <memory>
#include <string>

#include "engines/voiceRecords.h"

// One engine kind behind the nine operations.
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  virtual bool init(int32_t voice, int32_t rate, int32_t pitch, const std::string& outputFile) = 0;
  virtual void close() = 0;
  virtual void speak(const std::string& text) = 0;
  virtual bool isSpeaking(bool flag) = 0;
  virtual void stop() = 0;
  virtual void getParams(VoiceParams& params) = 0;
  virtual void setParams(VoiceParams params) = 0;
  virtual void voiceInfo(int32_t n, VoiceInfo& info) = 0;
  virtual int32_t voiceCount() = 0;
  // Why the last init failed, in words a user can act on (which file, which database); empty
  // when the engine does not say.
  virtual std::string initError() { return {}; }
};

// The kind every operation goes to: 4 until the first sapiInit, which alone changes it.
extern int32_t currentEngine;

// Puts an engine behind a kind (ekBuiltin, ekFlite or ekEspeak); tests install fakes this way.
// Until then each kind has its platform engine.
void sapiInstallEngine(int32_t kind, std::unique_ptr<SpeechEngine> engine);

bool sapiInit(int32_t voice, int32_t rate, int32_t pitch, int32_t kind, const std::string& outputFile);
void sapiClose();
void sapiSpeak(const std::string& text);
bool sapiIsSpeaking(bool flag);
void sapiStop();
void sapiGetParams(VoiceParams& params);
void sapiSetParams(VoiceParams params);
void sapiVoiceInfo(int32_t n, VoiceInfo& info);
int32_t sapiVoiceCount();
// Why the last sapiInit failed, as the engine of the current kind says it.
std::string sapiInitError();
