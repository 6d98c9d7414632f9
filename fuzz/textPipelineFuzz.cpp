// Arbitrary bytes as a line of text through every text stage of the built-in voice, on the small
// fixture voice: read running text, normalise, segment, mark, transcribe, phoneme lines. Nothing
// may crash, hang or read outside a buffer, and reading running text may not blow a line up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "synth/builtinConfig.h"
#include "synth/runningText.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"
#include "tests/synth/fixtureVoice.h"

namespace {
VoiceData gVoice;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = (std::filesystem::temp_directory_path() / "velisa-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  dir += '/';
  fixtureVoice::write(dir);
  // What running text consults: abbreviations it expands before punctuation or after a sign, and
  // acronyms the exception dictionary spells or keeps as words.
  std::ofstream(dir + "portug.abr", std::ios::app) << "ltda=limitada\nprofa=professora\nexmo=excelent\xEDssimo\n";
  std::ofstream(dir + "portug.exc", std::ios::app) << "CPF=C\xCAP\xCA\xC9" "FE\nUSP=\xDASPI\nUTI=UT\xCA\xCD\n";
  if (loadVoiceData(ruleFiles({"br4", dir, "portug"}), gVoice)) std::abort();
  std::filesystem::remove_all(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks rate and pitch on the protocol's scale, out-of-range values included.
  int rate = static_cast<int8_t>(data[0]) % 12;
  int pitch = static_cast<int8_t>(data[0]) / 12 % 12;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The longest reading of one byte is a few words ("marca comercial" for ™).
  if (readRunningText(gVoice, text).size() > 64 * text.size() + 256) __builtin_trap();
  normaliseText(gVoice, text);
  PhoneLineCarry carry;
  textToPhonemeLines(gVoice, carry, text, durationFactorOfRate(rate), pitchFactorOfPitch(pitch));
  return 0;
}
