// Client lines bounded as the engines bound them, then synthesised by the real Flite and eSpeak NG
// calls the engines make, the sound thrown away. The libraries carry no coverage instrumentation:
// what finds their faults is the dictionary of text forms they treat specially and many runs;
// a fault inside them shows as a crash, a failed stack check or a sanitizer report from the
// functions it intercepts (memmove, strcpy...). Replaying the corpus under valgrind checks the rest.
//   build-fuzz/fuzz/engineTextFuzz -dict=fuzz/engineText.dict -max_len=400 -timeout=60 \
//       fuzz/corpus/engineText
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ansi.h"
#include "engines/engineText.h"

#if VOZUREDA_HAVE_FLITE
extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_kal(const char*);
cst_voice* register_cmu_us_slt(const char*);
}
#endif
#if VOZUREDA_HAVE_ESPEAK_NG
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#endif

namespace {

#if VOZUREDA_HAVE_FLITE
cst_voice* fliteVoices[2];

int discardChunk(const cst_wave*, int, int, int, cst_audio_streaming_info*) { return CST_AUDIO_STREAM_CONT; }

void fliteSpeak(cst_voice* voice, const std::string& utf8) {
  cst_features* f = voice->features;
  cst_tokenstream* ts = ts_open_string(utf8.c_str(), flite_get_param_string(f, "text_whitespace", nullptr),
                                       flite_get_param_string(f, "text_singlecharsymbols", nullptr),
                                       flite_get_param_string(f, "text_prepunctuation", nullptr),
                                       flite_get_param_string(f, "text_postpunctuation", nullptr));
  if (ts) flite_ts_to_speech(ts, voice, "none");
}
#endif

#if VOZUREDA_HAVE_ESPEAK_NG
const char* const kEspeakVoices[] = {"pt-br", "en-us", "pt", "es", "fr", "de", "el", "ru"};

int discardSamples(short*, int, espeak_EVENT*) { return 0; }
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if VOZUREDA_HAVE_FLITE
  flite_init();
  fliteVoices[0] = register_cmu_us_kal(nullptr);
  fliteVoices[1] = register_cmu_us_slt(nullptr);
  for (cst_voice* voice : fliteVoices) {
    if (!voice) std::abort();
    cst_audio_streaming_info* asi = new_audio_streaming_info();
    asi->asc = discardChunk;
    feat_set(voice->features, "streaming_info", audio_streaming_info_val(asi));
  }
#endif
#if VOZUREDA_HAVE_ESPEAK_NG
  espeak_ng_InitializePath(nullptr);
  if (espeak_ng_Initialize(nullptr) != ENS_OK) std::abort();
  if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) std::abort();
  espeak_SetSynthCallback(discardSamples);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the voices and the speed; the rest is the client's line.
  const unsigned pick = data[0];
  const std::string text = engineText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (engineText(text) != text) __builtin_trap();  // the bound is kept by what it gives
  const std::string utf8 = ansi::toUtf8(text);
#if VOZUREDA_HAVE_FLITE
  fliteSpeak(fliteVoices[(pick & 7) == 0], utf8);  // the voices share their text analysis; kal is quicker
#endif
#if VOZUREDA_HAVE_ESPEAK_NG
  espeak_SetVoiceByName(kEspeakVoices[(pick >> 1) % std::size(kEspeakVoices)]);
  espeak_SetParameter(espeakRATE, 80 + static_cast<int>(pick >> 4) * 25, 0);
  espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
#endif
  return 0;
}
