// Arbitrary bytes as a letter-to-sound rules file, then words and a text through it. The input is
// the rules file up to the first NUL byte, and after it the text. Whatever the rules write, the
// transcription and the later stages must neither crash nor hang; a pause line whose duration is
// no number is the one error the phoneme-line stage raises by design.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/ansi.h"
#include "synth/builtinConfig.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"
#include "tests/synth/fixtureVoice.h"

namespace {
std::string gDir;
VoiceData gVoice;  // the fixture voice; each input replaces its rules
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fuzzed rules are full of lines without a target; their warnings would only slow the run.
  std::cerr.rdbuf(nullptr);
  gDir = (std::filesystem::temp_directory_path() / "velisa-rulefuzz-XXXXXX").string();
  if (!mkdtemp(gDir.data())) std::abort();
  gDir += '/';
  fixtureVoice::write(gDir);
  if (loadVoiceData(ruleFiles({"br4", gDir, "portug"}), gVoice)) std::abort();
  std::atexit([] { std::filesystem::remove_all(gDir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string rules = input.substr(0, nul);
  std::string text = nul == std::string::npos ? "" : input.substr(nul + 1);

  std::ofstream(gDir + "fuzz.nrl", std::ios::binary) << rules;
  if (!loadRules(gDir + "fuzz.nrl", gVoice.rules)) return 0;  // no rule in it: refused

  std::string word = ansi::upper(text);
  for (int stress : {0, 1, static_cast<int>(word.size()), 300}) {
    StringList out;
    transcribeWord(gVoice.rules, word, stress, out);
    if (out.empty() || !out.back().empty()) std::abort();  // every word ends with one empty line
  }
  try {
    PhoneLineCarry carry;
    textToPhonemeLines(gVoice, carry, text, 1.0, 1.0);
  } catch (const std::invalid_argument&) {
    // a rule wrote "_ " and something that is no number
  }
  return 0;
}
