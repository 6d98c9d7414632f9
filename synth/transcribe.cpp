#include "synth/transcribe.h"

#include <array>
#include <string_view>

#include "common/ansi.h"
#include "synth/exceptionDictionary.h"
#include "synth/letterToSound.h"
#include "synth/stress.h"
#include "synth/voiceData.h"

namespace {

constexpr size_t kTokenStart = 5;  // 1-based: after the three pattern characters and "|"
constexpr size_t kMaxToken = 999;

// The pause line of a token's first character; "" for a blank, which writes none.
bool isPauseToken(char first, std::string& pause) {
  switch (first) {
    case ' ':
      pause.clear();
      return true;
    case '!': case '(': case ')': case ',': case '.': case ':': case ';': case '?':
      pause = std::string("_") + first;
      return true;
    default:
      return false;
  }
}

// A stressed first vowel carries the mark in front of it: por >isso links as well as por acaso.
bool beginsWithVowelSound(std::string_view line) {
  if (!line.empty() && line[0] == '>') line.remove_prefix(1);
  return !line.empty() && std::string_view("aeiouwy").find(line[0]) != std::string_view::npos;
}

// A word-final r2 or s2 meets a vowel sound across the word boundary: mar azul, as aves.
void adjustLiaisons(StringList& lines) {
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != ';') continue;
    if (beginsWithVowelSound(lines[i + 1])) {
      // i - 1 is the empty line that closed the previous word, i - 2 its last phoneme.
      std::string& last = lines[i - 2];
      if (last == "r2") last.assign(1, 'r');
      else if (last == "s2") last.assign(1, 'z');
    }
    ++i;  // the line after a header is the next word's first phoneme, never a header of interest
  }
}

}  // namespace

bool IsUnstressedWord(const std::string& word) {
  static constexpr std::array<std::string_view, 6> kUnstressed = {"POR", "DAS", "DOS", "COM", "N\xC3O", "SIM"};
  if (word.size() < 3) return true;
  for (auto w : kUnstressed)
    if (word == w) return true;
  return false;
}

void TranscribeWordToken(const VoiceData& voice, std::string word, StringList& out) {
  LookupException(voice.exceptions, word);
  int stress = IsUnstressedWord(word) ? 0 : FindStressPosition(word);
  TranscribeWord(voice.rules, word, stress, out);
}

StringList TranscribeTokens(const VoiceData& voice, const StringList& tokens, bool closing) {
  StringList out;
  for (const std::string& line : tokens) {
    out.push_back(std::string(1, ';').append(line));
    std::string token = line.size() >= kTokenStart ? ansi::upper(line.substr(kTokenStart - 1, kMaxToken)) : "";
    std::string pause;
    if (token.empty()) {
      out.push_back("__");
      out.push_back("");
    } else if (isPauseToken(token[0], pause)) {
      if (!pause.empty()) out.push_back(pause);
    } else {
      TranscribeWordToken(voice, std::move(token), out);
    }
  }
  if (closing) out.push_back("__");
  adjustLiaisons(out);
  return out;
}
