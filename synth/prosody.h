// Prosody of the built-in voice: the tables of the prosody file and the diphone list, and the
// stages that cut a text into segments, give them pitch patterns and write the MBROLA phoneme lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "synth/stringList.h"
#include "synth/utterance.h"

// ---- Configuration: the prosody file and the diphone list ----

struct DurationEntry {
  std::string Phoneme;  // at most 2 characters, letter case as written
  int32_t Ms = 0;
};

struct KeyEntry {
  std::string Word;  // upper-cased
  std::string Code;  // upper-cased, at most 2 characters
};

struct PatternRule {
  std::string PrevCode;  // each at most 3 characters; empty matches any code
  std::string CurCode;
  std::string NextCode;
  std::string Pattern;  // normally three digits, or "?" and two digits
};

// The tables never hold more than these; extra lines of a section are skipped with one message.
constexpr size_t kDurationCapacity = 100;
constexpr size_t kKeyCapacity = 1000;
constexpr size_t kSpecCapacity = 300;
constexpr int32_t kDefaultBaseHertz = 230;

// The tables of the prosody file.
struct ProsodyTables {
  std::vector<DurationEntry> DurationTable;
  std::vector<KeyEntry> KeyTable;     // sorted by Word in byte order
  std::vector<PatternRule> SpecTable;  // in file order
  int32_t BaseHertz = kDefaultBaseHertz;
  // Percent of BaseHertz per pattern digit; a load of a file without TABHERTZ leaves it as it was.
  std::array<int32_t, 10> HertzTable{};
};

// The pairs of phonemes the database holds.
struct DiphoneSet {
  // Pair names "a-b", sorted without regard to letter case; empty optional when none is loaded.
  std::optional<StringList> List;
};

// Reads the prosody file into `tables`. Shows its message and returns false on a missing file, a
// missing section or a line without "=". Throws std::invalid_argument when a HERTZ= or TABHERTZ=
// value is not a number, and std::ios_base::failure on a read error after the file was opened.
bool loadProsody(const std::string& path, ProsodyTables& tables);

// Reads the diphone list file into a new list; false when it cannot be read, and, with
// "path: ..." on standard error, when it lists no diphone or holds a 0 byte (not a text file).
bool loadDiphones(const std::string& path, DiphoneSet& diphones);

// The code of the key word (upper-cased before the lookup), or "".
std::string findKeyCode(const ProsodyTables& tables, const std::string& word);

// Milliseconds of the first DurationTable entry named exactly so; 100 when there is none.
int32_t PhonemeDuration(const ProsodyTables& tables, const std::string& name);

// Whether the pair name ("a-b") is in the list, without regard to letter case.
bool hasDiphone(const DiphoneSet& diphones, const std::string& pair);

// ---- Segmentation and prosody generation ----

struct VoiceData;

// The tokens of the text with their key-word codes, starting with a sentence boundary and with
// one after every sentence end.
Tokens segmentText(const VoiceData& voice, const std::string& text);

// The tokens with their pitch patterns: the pattern of the first pattern rule that matches the
// codes around the token, "555" when none does.
Tokens markSegments(const VoiceData& voice, Tokens tokens);

// What the phoneme-line generator carries from one utterance to the next: the phoneme it wrote
// last, which decides whether the next utterance's first line needs a bridge.
struct PhoneLineCarry {
  std::string Phoneme;
};

// The phones of the transcription pass with their durations and pitch targets, and the bridges
// the database needs.
PhoneLines makePhonemeLines(const VoiceData& voice, PhoneLineCarry& carry, PhoneLines phonemes,
                            double durationFactor, double pitchFactor);

// The same lines made a piece at a time, one utterance per writer. Whether a line ends a word
// depends on the line after it, so the last line of each piece waits for the next piece or for
// finish: the pieces together give what makePhonemeLines gives of the whole list.
class PhonemeLineWriter {
 public:
  PhonemeLineWriter(const VoiceData& voice, PhoneLineCarry& carry, double durationFactor, double pitchFactor);
  void add(PhoneLines phonemes, PhoneLines& out);
  void finish(PhoneLines& out);

 private:
  void write(PhoneLine line, bool lastInWord, PhoneLines& out);
  // The pitch target of the current phone, if it has one.
  std::optional<PitchTarget> pitchPoint();
  // Appends the bridge (a 50 ms "_" or "y") when the database lacks the diphone.
  void checkDiphone(PhoneLines& out);

  const VoiceData& voice_;
  PhoneLineCarry& carry_;  // its Phoneme is the current phoneme
  double durationFactor_;
  double pitchFactor_;
  std::string prevPhoneme_ = "_";
  std::array<char, 3> pattern_ = {'5', '5', '5'};
  int stressState_ = 0;  // 0 before the first pitch target, 1 after it, 2 on the stress, 3 after it
  int lengthPercent_ = 100;
  size_t tokenLength_ = 0;  // of the current header's token
  bool lastInWord_ = false;
  std::optional<PhoneLine> held_;
};
