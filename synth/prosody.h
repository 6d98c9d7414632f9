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
bool LoadProsody(const std::string& path, ProsodyTables& tables);

// Reads the diphone list file into a new list; false when it cannot be read, and, with
// "path: ..." on standard error, when it lists no diphone or holds a 0 byte (not a text file).
bool LoadDiphones(const std::string& path, DiphoneSet& diphones);

// The code of the key word (upper-cased before the lookup), or "".
std::string FindKeyCode(const ProsodyTables& tables, const std::string& word);

// Milliseconds of the first DurationTable entry named exactly so; 100 when there is none.
int32_t PhonemeDuration(const ProsodyTables& tables, const std::string& name);

// Whether the pair name ("a-b") is in the list, without regard to letter case.
bool HasDiphone(const DiphoneSet& diphones, const std::string& pair);

// ---- Segmentation and prosody generation ----

struct VoiceData;

// Segment lines "[" + code + "]" + token, starting with the boundary "[--]".
StringList SegmentText(const VoiceData& voice, const std::string& text);

// Marked lines pattern + "|" + token: the pattern of the first pattern rule that matches the codes
// around the segment, "555" when none does.
StringList MarkSegments(const VoiceData& voice, const StringList& segments);

// What the phoneme-line generator carries from one utterance to the next: the phoneme it wrote
// last, which decides whether the next utterance's first line needs a bridge.
struct PhoneLineCarry {
  std::string Phoneme;
};

// MBROLA phoneme lines from the transcription pass's output. Throws std::invalid_argument when a
// pause line "_ N" does not carry an integer.
StringList MakePhonemeLines(const VoiceData& voice, PhoneLineCarry& carry, const StringList& phonemes,
                            double durationFactor, double pitchFactor);

// The same lines made a piece at a time, one utterance per writer. Whether a line ends a word
// depends on the line after it, so the last line of each piece waits for the next piece or for
// finish: the pieces together give what MakePhonemeLines gives of the whole list.
class PhonemeLineWriter {
 public:
  PhonemeLineWriter(const VoiceData& voice, PhoneLineCarry& carry, double durationFactor, double pitchFactor);
  void add(const StringList& phonemes, StringList& out);
  void finish(StringList& out);

 private:
  void write(std::string line, bool lastInWord, StringList& out);
  // The pitch target text ("50 207") of the current line, or "".
  std::string pitchPoint();
  // Appends the bridge ("_ 50" or "y 50") when the database lacks the diphone.
  void checkDiphone(const std::string& line, StringList& out);

  const VoiceData& voice_;
  PhoneLineCarry& carry_;  // its Phoneme is the current phoneme
  double durationFactor_;
  double pitchFactor_;
  std::string prevPhoneme_ = "_";
  std::string pattern_ = "555";
  int stressState_ = 0;  // 0 before the first pitch target, 1 after it, 2 on the stress, 3 after it
  int lengthPercent_ = 100;
  size_t segmentLength_ = 0;
  bool lastInWord_ = false;
  std::optional<std::string> held_;
};
