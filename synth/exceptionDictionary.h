// The exception dictionary (default file "portug.exc"): words the letter-to-sound rules would get
// wrong, mapped to a written form that is transcribed in their place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ExceptionEntry {
  std::string Word;         // the listed word, upper case
  std::string Replacement;  // the form that replaces it, upper case
};

inline constexpr size_t kMaxExceptions = 15000;
// Longest "word=replacement" part of a line; longer entries are skipped (remarks may run on).
inline constexpr size_t kMaxExceptionEntryLength = 252;

// Sorted by Word once loaded.
struct ExceptionDictionary {
  std::vector<ExceptionEntry> Entries;
  // The words listed with a reading (JOGO of JOGO/V), sorted: most words have none, and are
  // looked up once.
  std::vector<std::string> WordsWithReadings;
};

// Lines "WORD=REPLACEMENT|remark", upper-cased when read. Empties the dictionary first; false when
// the file cannot be opened; a read error after opening raises std::ios_base::failure.
bool loadExceptions(const std::string& path, ExceptionDictionary& dictionary);

// Replaces an upper-case word in place by its listed form. An unlisted word ending in S or M is
// looked up again without that letter, which is then put back after the replacement
// (CASAS -> KAZAS with CASA=KAZA listed). A word said by its part or meaning is listed with a
// reading after a slash (JOGO/V=JÓGO beside JOGO=JÔGO): at each step the entry for `sense`, then
// the one for `part`, then the plain one is taken, the first that is listed.
void lookupException(const ExceptionDictionary& dictionary, std::string& word, std::string_view sense = {},
                     std::string_view part = {});

// Whether the upper-case word, or a form of it without final S and M letters, is listed with the
// reading `tag` (JOGO/V serves JOGO and JOGOS).
bool hasReading(const ExceptionDictionary& dictionary, const std::string& word, std::string_view tag);

// The form listed for the upper-case word itself, or for its singular without a final S (ONGs by
// ONG); nullptr when neither is listed. Unlike lookupException, no other ending is set aside.
const std::string* listedException(const ExceptionDictionary& dictionary, const std::string& word);
