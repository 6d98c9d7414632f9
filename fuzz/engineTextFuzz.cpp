// Client lines made into the text the Flite and eSpeak NG engines hand their libraries, then
// synthesised through the same library objects the engines speak with, into sinks that throw
// the sound away. The libraries carry no coverage instrumentation: what finds their faults is
// the dictionary of text forms they treat specially and many runs; a fault inside them shows as
// a crash, a failed stack check or a sanitizer report from the functions it intercepts (memmove,
// strcpy...). Replaying the corpus under valgrind checks the rest.
//   build-fuzz/fuzz/engineTextFuzz -dict=fuzz/engineText.dict -max_len=400 -timeout=60 \
//       fuzz/corpus/engineText
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engines/engineText.h"
#include "engines/espeakEngine.h"
#include "engines/espeakLibrary.h"
#include "engines/fliteEngine.h"
#include "engines/fliteLibrary.h"

namespace {

// Languages whose eSpeak NG voices read the lines: the server's own first, then others whose
// rules treat letters and punctuation differently.
const char* const kEspeakLanguages[] = {"pt-br", "en-us", "pt", "es", "fr", "de", "el", "ru"};

std::shared_ptr<FliteLibrary> flite;
std::vector<size_t> fliteVoices;  // kal first: the voices share their text analysis, and kal is quicker
std::shared_ptr<EspeakLibrary> espeak;
std::vector<std::string> espeakVoices;

bool discardFlite(uint32_t, const int16_t*, size_t) { return true; }
bool discardEspeak(const int16_t*, size_t) { return true; }
bool neverCancelled() { return false; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  flite = systemFliteLibrary();
  if (flite) {
    for (const char* name : {"kal", "slt"}) {
      for (size_t i = 0; i < flite->voices().size(); ++i)
        if (flite->voices()[i].name == name) fliteVoices.push_back(i);
    }
    if (fliteVoices.empty()) fliteVoices.push_back(0);
  }
  espeak = systemEspeakLibrary();
  if (espeak) {
    for (const char* language : kEspeakLanguages) {
      for (const EspeakVoiceRecord& voice : espeak->voices()) {
        if (!voice.languages.empty() && voice.languages.front() == language) {
          espeakVoices.push_back(voice.identifier);
          break;
        }
      }
    }
    if (espeakVoices.empty() && !espeak->voices().empty()) espeakVoices.push_back(espeak->voices().front().identifier);
  }
  if (!flite) std::fprintf(stderr, "engineTextFuzz: no Flite voice, eSpeak NG only\n");
  if (!espeak || espeakVoices.empty()) std::fprintf(stderr, "engineTextFuzz: no eSpeak NG, Flite only\n");
  if (!flite && espeakVoices.empty()) std::abort();  // nothing to fuzz
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the voices and the speed; the rest is the client's line.
  const unsigned pick = data[0];
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string bounded = engineText(line);
  if (engineText(bounded) != bounded) __builtin_trap();  // the bound is kept by what it gives

  if (flite) {
    const std::string utf8 = fliteLibraryText(line);
    const size_t voice = fliteVoices[(pick & 7) == 0 ? fliteVoices.size() - 1 : 0];
    const FliteVoiceRecord& record = flite->voices()[voice];
    // Every speed and pitch the engine allows the voice, from its slowest and lowest up.
    const uint32_t low = fliteSpeedMin(record.speed), high = fliteSpeedMax(record.speed);
    const uint32_t speed = low + (high - low) * ((pick >> 3) & 3) / 3;
    const uint16_t pitch = (pick & 0x20) ? flitePitchMax(record) : record.pitch;
    if (!utf8.empty()) flite->synthesize(voice, utf8, speed, pitch, discardFlite, neverCancelled);
  }
  if (!espeakVoices.empty()) {
    const std::string utf8 = espeakLibraryText(line);
    const std::string& voice = espeakVoices[(pick >> 1) % espeakVoices.size()];
    const int32_t rate = static_cast<int32_t>(pick >> 4) * 20 / 15 - 10;  // the server's -10..10
    if (!utf8.empty())
      espeak->synthesize(voice, espeakWordsPerMinute(rate, espeak->normalWordsPerMinute()), utf8, discardEspeak);
  }
  return 0;
}
