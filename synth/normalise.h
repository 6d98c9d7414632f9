// Text normalisation: rewrites a line so that everything in it reads as Portuguese words
// (numbers, ordinals, symbols, letters spelled out, abbreviations expanded).
// Byte strings are Windows-1252; positions count bytes from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VoiceData;

enum class Gender { Masculine, Feminine };

// Rewrites one line of text, expanding the abbreviations of the voice. Never fails: every byte has
// a reading.
std::string normaliseText(const VoiceData& voice, const std::string& text);

// Cardinal words of n, 0 to 999 999 999 999 999 (a final scale word keeps its trailing blank:
// 1000 gives "mil "). Negative numbers are read with "menos", larger ones in 15-digit pieces.
std::string numberToWords(int64_t n);

// Ordinal words of n (2000 and above: the cardinal words, without gender).
std::string ordinalToWords(Gender gender, int64_t n);

// The spoken name of one byte.
std::string spellCharacter(char c);

// Read the number or the word that starts at `position` (1-based, must point into `text`),
// return its words and move `position` past what they consumed (it may end at size + 1).
std::string readNumber(const std::string& text, size_t& position);
std::string readWord(const VoiceData& voice, const std::string& text, size_t& position);

struct AbbreviationEntry {
  std::string Abbreviation;  // trimmed, upper case, without its point
  std::string Expansion;     // trimmed, as written
};

// In file order: the first of two equal abbreviations wins.
struct AbbreviationDictionary {
  std::vector<AbbreviationEntry> Entries;
};

// The abbreviation dictionary (default file "portug.abr"): lines "abbreviation=expansion",
// ";" starts a comment line. Returns false when the file does not exist; a file that exists but
// cannot be read raises std::ios_base::failure. Holds at most kMaxAbbreviations entries.
inline constexpr size_t kMaxAbbreviations = 2000;
bool loadAbbreviations(const std::string& path, AbbreviationDictionary& dictionary);

// The expansion of `word` (any case, without its point), or "" when it is not listed.
std::string lookupAbbreviation(const AbbreviationDictionary& dictionary, const std::string& word);
