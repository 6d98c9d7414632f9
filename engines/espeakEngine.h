// The engine of kind 5: eSpeak NG's voices. Texts are spoken in order by a speaker of the
// engine's own, whose thread alone uses the library; their samples go to the process's audio sink
// as they are made. The engine is written against the few calls it makes of the
// library (espeakLibrary.h binds them to libespeak-ng), so tests can put a fake there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine.h"

// One of eSpeak NG's voices as the library lists it.
struct EspeakVoiceRecord {
  std::string identifier;              // what the library selects the voice by
  std::string name;                    // Windows-1252; empty when the voice has none
  std::vector<std::string> languages;  // lower case, most fitting first
  int gender = 0;                      // 0 not given, 1 male, 2 female
};

// Takes each run of samples on the synthesizing thread; false stops the synthesis at once.
using EspeakSampleSink = std::function<bool(const int16_t* samples, size_t count)>;

// What the engine asks of eSpeak NG.
class EspeakLibrary {
 public:
  virtual ~EspeakLibrary() = default;
  // The voices in the library's own order, the same every time.
  virtual const std::vector<EspeakVoiceRecord>& voices() const = 0;
  virtual uint32_t sampleRate() const = 0;
  // The speed the voices speak at unless told otherwise.
  virtual int32_t normalWordsPerMinute() const = 0;
  // Speaks a UTF-8 plain text (never markup, never phoneme input) with the voice into `sink`,
  // returning when the text is done or the sink stopped it; false when the library failed.
  virtual bool synthesize(const std::string& voice, int32_t wordsPerMinute, const std::string& utf8,
                          const EspeakSampleSink& sink) = 0;
};

// Gives the library at each initialisation; nullptr when it cannot start.
using EspeakLibraryFactory = std::function<std::shared_ptr<EspeakLibrary>()>;

// The engine over the given library; the hooks' beep sounds, on the main thread, when a text
// could not be spoken. makeEspeakEngine(hooks) speaks with eSpeak NG.
std::unique_ptr<Engine> makeEspeakEngine(EngineHooks hooks, EspeakLibraryFactory library);
std::unique_ptr<Engine> makeEspeakEngine(EngineHooks hooks);

// The UTF-8 the engine hands eSpeak NG for a Windows-1252 text: plain text (no markup, no
// embedded commands), bounded as engineText() bounds it; empty for a blank text, which is not
// spoken.
std::string espeakLibraryText(const std::string& text);

// Words per minute for a rate of -10..10 around the voice's normal speed: each step the same
// factor, -10 a third and +10 three times the normal speed, within eSpeak NG's 80..450.
int32_t espeakWordsPerMinute(int32_t rate, int32_t normal);

// The user's language as eSpeak NG writes it ("pt-br" for pt_BR.UTF-8), from LC_ALL,
// LC_MESSAGES or LANG; empty for C, POSIX or none.
std::string localeLanguageTag();
