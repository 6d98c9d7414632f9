/*
 * Keeps word-to-form pairs in a vector sorted by word and answers lookups by binary search.
 * Loading fills and sorts that vector, then derives from it the sorted list of words that have a
 * reading. The lookups rely on both orders, so loading must have finished before them. A reading
 * is an ordinary entry whose word holds a slash, so one search serves plain and tagged words
 * alike.
 */
#include "synth/exceptionDictionary.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "common/ansi.h"
#include "synth/ruleFileReader.h"

namespace {

// std::string compares bytes as unsigned values, a prefix first.
bool byWord(const ExceptionEntry& a, const ExceptionEntry& b) { return a.Word < b.Word; }

// A line "WORD=REPLACEMENT|remark", already upper-cased; without "=" the word gets a closing "|",
// so that no token matches it.
ExceptionEntry parseLine(const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return {line + '|', ""};
  // For CASA=KAZA|x the "=" is at 4 and the bar at 9, so 9 - 4 - 1 = 4 characters, KAZA, are
  // taken.
  const size_t bar = line.find('|', equals + 1);
  const size_t end = bar == std::string::npos ? line.size() : bar;
  return {line.substr(0, equals), line.substr(equals + 1, end - equals - 1)};
}

// The part of a line that makes the entry: up to the "|" of the remark.
size_t entryLength(const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return line.size();
  const size_t bar = line.find('|', equals + 1);
  return bar == std::string::npos ? line.size() : bar;
}

}  // namespace

bool loadExceptions(const std::string& path, ExceptionDictionary& dictionary) {
  std::vector<ExceptionEntry>& entries = dictionary.Entries;
  entries.clear();
  dictionary.WordsWithReadings.clear();
  RuleFileReader file(path);
  if (!file.isOpen()) return false;
  std::string line;
  while (file.readLine(line)) {
    // A blank line would otherwise become an entry "|" and count towards the limit.
    if (line.empty()) continue;
    if (entries.size() == kMaxExceptions) {
      std::cerr << path << ':' << file.lineNumber() << ": limite de " << kMaxExceptions
                << " entradas atingido; o resto do arquivo foi ignorado\n";
      // Leaves the loop only: the entries read so far must still be sorted below.
      break;
    }
    // A cut entry would replace the word by a wrong form, so a line that does not fit is dropped
    // whole; only a remark may run on beyond the limit.
    if (entryLength(line) > kMaxExceptionEntryLength) {
      std::cerr << path << ':' << file.lineNumber() << ": entrada com mais de " << kMaxExceptionEntryLength
                << " caracteres ignorada\n";
      continue;
    }
    entries.push_back(parseLine(ansi::upper(line)));
  }
  std::sort(entries.begin(), entries.end(), byWord);
  std::vector<std::string>& withReadings = dictionary.WordsWithReadings;
  withReadings.clear();
  for (const ExceptionEntry& e : entries)
    if (const size_t slash = e.Word.find('/'); slash != std::string::npos && slash > 0)
      withReadings.push_back(e.Word.substr(0, slash));
  // Cutting at the slash can upset the order: A-B/V sorts before A/V, yet A sorts before A-B. The
  // binary search needs the order, and unique drops only neighbouring duplicates.
  std::sort(withReadings.begin(), withReadings.end());
  withReadings.erase(std::unique(withReadings.begin(), withReadings.end()), withReadings.end());
  return true;
}

namespace {

const ExceptionEntry* find(const std::vector<ExceptionEntry>& entries, const std::string& word) {
  auto found = std::lower_bound(entries.begin(), entries.end(), word,
                                [](const ExceptionEntry& e, const std::string& w) { return e.Word < w; });
  // The search gives the first entry not below the word, which may be a different word, hence the
  // comparison. The pointer leads into the vector and holds only until that changes.
  return found != entries.end() && found->Word == word ? &*found : nullptr;
}

}  // namespace

const std::string* listedException(const ExceptionDictionary& dictionary, const std::string& word) {
  const ExceptionEntry* found = find(dictionary.Entries, word);
  // The size test keeps a lone S from being looked up as an empty word.
  if (!found && word.size() > 1 && word.back() == 'S') found = find(dictionary.Entries, word.substr(0, word.size() - 1));
  return found ? &found->Replacement : nullptr;
}

namespace {

const ExceptionEntry* findReading(const ExceptionDictionary& dictionary, const std::string& word,
                                  std::string_view tag) {
  // Words without a reading leave here, before a key is built.
  if (tag.empty() ||
      !std::binary_search(dictionary.WordsWithReadings.begin(), dictionary.WordsWithReadings.end(), word))
    return nullptr;
  std::string key = word;
  key += '/';
  key += tag;
  return find(dictionary.Entries, key);
}

}  // namespace

bool hasReading(const ExceptionDictionary& dictionary, const std::string& word, std::string_view tag) {
  std::string stem = word;
  // With JOGO/V listed, JOGOS fails first, loses its S and is then found as JOGO.
  while (!stem.empty()) {
    if (findReading(dictionary, stem, tag)) return true;
    if (stem.back() != 'S' && stem.back() != 'M') break;
    stem.pop_back();
  }
  return false;
}

void lookupException(const ExceptionDictionary& dictionary, std::string& word, std::string_view sense,
                     std::string_view part) {
  std::string ending;  // the final S and M letters set aside, in their order
  for (;;) {
    const ExceptionEntry* found = findReading(dictionary, word, sense);
    if (!found) found = findReading(dictionary, word, part);
    if (!found) found = find(dictionary.Entries, word);
    if (found) {
      word = found->Replacement + ending;
      return;
    }
    if (word.empty() || (word.back() != 'S' && word.back() != 'M')) break;
    // Letters come off from the back, so each goes in front: a final SM gives M, then SM.
    ending.insert(ending.begin(), word.back());
    word.pop_back();
    if (word.empty()) break;
  }
  // Nothing was listed: the letters set aside return and the word is unchanged.
  word += ending;
}
