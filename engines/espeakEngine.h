// The engine of kind 5 behind the engine layer, written against a small voice-object interface
// so that any speech back-end offering these calls can stand behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/engineLayer.h"

// Speak flags, with the platform's numbers.
constexpr uint32_t SVSFlagsAsync = 1;         // return at once, speech goes on in the background
constexpr uint32_t SVSFPurgeBeforeSpeak = 2;  // drop everything queued or speaking first
constexpr uint32_t SVSFIsNotXML = 16;         // the text is never read as markup

// One installed voice, described by named text attributes.
class Sapi5VoiceToken {
 public:
  virtual ~Sapi5VoiceToken() = default;
  // False when the voice has no such attribute.
  virtual bool getAttribute(const std::string& name, std::string& value) const = 0;
};

using Sapi5VoiceTokens = std::vector<std::shared_ptr<Sapi5VoiceToken>>;

// A waitable event.
class Sapi5Event {
 public:
  virtual ~Sapi5Event() = default;
  // True when the event is signalled within the time given.
  virtual bool wait(uint32_t milliseconds) = 0;
};

// The voice object: one speaking voice with its rate, its queue of texts and its idle event.
class Sapi5VoiceObject {
 public:
  virtual ~Sapi5VoiceObject() = default;
  // Every installed voice, always in the same order.
  virtual Sapi5VoiceTokens getVoices() = 0;
  // Makes a token of getVoices the speaking voice.
  virtual bool setVoice(const std::shared_ptr<Sapi5VoiceToken>& token) = 0;
  virtual bool getRate(int32_t& rate) = 0;
  // Refuses values outside -10..10.
  virtual bool setRate(int32_t rate) = 0;
  // text is Windows-1252; flags are the SVSF values above. Without SVSFlagsAsync the call
  // returns once the text has been spoken.
  virtual bool speak(const std::string& text, uint32_t flags) = 0;
  // Signalled whenever the voice is idle: nothing queued and the last sample played.
  virtual std::shared_ptr<Sapi5Event> speakCompleteEvent() = 0;
};

// Creates a voice object; nullptr when the speech back-end is not usable.
using Sapi5VoiceFactory = std::function<std::unique_ptr<Sapi5VoiceObject>()>;

// The engine over the given voice objects; makeSapi5Engine() uses the eSpeak NG voice.
std::unique_ptr<SpeechEngine> makeSapi5Engine(Sapi5VoiceFactory factory);
std::unique_ptr<SpeechEngine> makeSapi5Engine();
