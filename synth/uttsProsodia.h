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

struct TDuracao {
  std::string Phoneme;  // at most 2 characters, letter case as written
  int32_t Ms = 0;
};

struct TChave {
  std::string Word;  // upper-cased
  std::string Code;  // upper-cased, at most 2 characters
};

struct TProsodia {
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

// Process-wide, replaced by every load. Entry i of the design is element i - 1 here.
extern std::vector<TDuracao> DurationTable;
extern std::vector<TChave> KeyTable;  // sorted by Word in byte order
extern std::vector<TProsodia> SpecTable;  // in file order
extern int32_t BaseHertz;
extern std::array<int32_t, 10> HertzTable;  // percent of BaseHertz per pattern digit; kept across loads
// Pair names "a-b", sorted without regard to letter case; empty optional when none is loaded.
extern std::optional<StringList> DiphoneList;

// Reads the prosody file. Shows its message and returns false on a missing file, a missing section
// or a line without "=". Throws std::invalid_argument when a HERTZ= or TABHERTZ= value is not a
// number, and std::ios_base::failure on a read error after the file was opened.
bool LoadProsody(const std::string& path);

// Reads the diphone list file into a new DiphoneList; false when it cannot be read, and, with
// "path: ..." on standard error, when it lists no diphone or holds a 0 byte (not a text file).
bool LoadDiphones(const std::string& path);
void FreeDiphones();

// Sorts KeyTable in ascending byte order of Word.
void SortKeys();

// The code of the key word (upper-cased before the lookup), or "".
std::string FindKeyCode(const std::string& word);

// Milliseconds of the first DurationTable entry named exactly so; 100 when there is none.
int32_t PhonemeDuration(const std::string& name);

// Whether the pair name ("a-b") is in DiphoneList, without regard to letter case.
bool HasDiphone(const std::string& pair);

// ---- Segmentation and prosody generation ----

// Segment lines "[" + code + "]" + token, starting with the boundary "[--]".
StringList SegmentText(const std::string& text);

// Marked lines pattern + "|" + token; with apply false every pattern is "555".
StringList MarkSegments(const StringList& segments, bool apply);

// State of the phoneme-line generator. Every utterance resets it except CurPhoneme, which carries
// over from one utterance to the next.
struct TGeneratorState {
  std::string PrevPhoneme = "_";
  std::string CurPhoneme;
  std::string Pattern = "555";
  int StressState = 0;  // 0 before the first pitch target, 1 after it, 2 on the stress, 3 after it
  int LengthPercent = 100;
  size_t SegmentLength = 0;
  bool LastInWord = false;
  double PitchFactor = 1.0;
  std::string Line;  // the line being processed
  StringList* Output = nullptr;
};
// The state MakePhonemeLines works on.
extern TGeneratorState Generator;

// MBROLA phoneme lines from the transcription pass's output. Throws std::invalid_argument when a
// pause line "_ N" does not carry an integer.
StringList MakePhonemeLines(const StringList& phonemes, double durationFactor, double pitchFactor);

// The same lines made a piece at a time, one utterance per writer. Whether a line ends a word
// depends on the line after it, so the last line of each piece waits for the next piece or for
// finish: the pieces together give what MakePhonemeLines gives of the whole list.
class PhonemeLineWriter {
 public:
  PhonemeLineWriter(TGeneratorState& state, double durationFactor, double pitchFactor);
  void add(const StringList& phonemes, StringList& out);
  void finish(StringList& out);

 private:
  void write(std::string line, bool lastInWord, StringList& out);

  TGeneratorState& g_;
  double durationFactor_;
  std::optional<std::string> held_;
};

// Steps of the generator: the pitch target text ("50 207") of the current line, or "";
// and the bridge ("_ 50" or "y 50") appended to Output when the database lacks the diphone.
// Without a state they work on Generator.
std::string PitchPoint(TGeneratorState& state);
void CheckDiphone(TGeneratorState& state);
std::string PitchPoint();
void CheckDiphone();
