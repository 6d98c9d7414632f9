// Letter-to-sound rule base: rules read from a text file, indexed by the first letter of their
// target, and the left-to-right transcription of one upper-case word into phoneme strings.
// The module knows no phoneme symbols; it only splits outputs at "&" and writes the stress mark ">".
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "synth/stringList.h"
#include "synth/utterance.h"

// Field capacities of a rule; longer values are cut when the file is read.
constexpr size_t kRuleLeftCapacity = 5;
constexpr size_t kRuleTargetCapacity = 5;
constexpr size_t kRuleRightCapacity = 5;
constexpr size_t kRuleOutputCapacity = 20;
// Only this many characters of an output take effect when a rule is applied.
constexpr size_t kRuleOutputApplied = 11;

// One rule: Left(Target)Right=Output. The list a rule sits in plays the part of its Next link.
struct SoundRule {
  std::string Left;
  std::string Target;
  std::string Right;
  std::string Output;
};

using SoundRuleList = std::vector<SoundRule>;

// One list per byte value 32..255, each in file order.
constexpr int kFirstRuleByte = 32;
using RuleTable = std::array<SoundRuleList, 256 - kFirstRuleByte>;

// The rules of one rules file, and the lines of it that were skipped.
struct LetterToSoundRules {
  RuleTable ByFirstLetter;
  std::vector<int> SkippedLines;  // 1-based, the lines the loader warned about

  // The rules whose target begins with the byte; none below 32.
  const SoundRuleList& of(unsigned char firstLetter) const;
};

// Reads the rules file into `rules`. False when the file cannot be opened, and, with
// "path: ..." on standard error and no rule kept, when it yields no rule (empty, only
// comments) or holds a 0 byte (not a text file); a read error after opening raises
// std::ios_base::failure. Lines whose target is empty or begins with a byte below 32 are skipped,
// they could never be filed under a letter: "path:line: ..." on standard error for each one that
// holds more than blanks.
bool loadRules(const std::string& path, LetterToSoundRules& rules);

// The quality of one mid vowel decided outside the rules: the rule applied at the 1-based letter
// `Position` has its first phoneme replaced by `Phone` when both are e or ee, or both o or oo.
struct MidVowelChoice {
  int Position = 0;  // 0: none
  std::string Phone;
};

// Appends the phoneme strings of an upper-case word to `out`, ">" in front of the first one written
// at or after the 1-based `stressPosition` (0: no mark), and ends with exactly one empty line.
void transcribeWord(const LetterToSoundRules& rules, std::string_view word, int stressPosition, StringList& out,
                    const MidVowelChoice& choice = {});
// The same outputs read as phones (phoneOfRuleOutput); the empty line is the end of the word.
void transcribeWord(const LetterToSoundRules& rules, std::string_view word, int stressPosition, PhoneLines& out,
                    const MidVowelChoice& choice = {});
