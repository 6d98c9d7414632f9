#include "synth/derivedWords.h"

#include <string_view>

#include "synth/exceptionDictionary.h"
#include "synth/letterToSound.h"
#include "synth/stress.h"
#include "synth/stringList.h"
#include "synth/voiceData.h"

namespace {

constexpr char kOpenE = '\xC9', kOpenO = '\xD3', kClosedE = '\xCA', kClosedO = '\xD4', kCedilla = '\xC7';

bool endsWith(std::string_view s, std::string_view end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }

bool isVowel(char c) { return std::string_view("AEIOU").find(c) != std::string_view::npos; }

// The word a diminutive comes from, and how many of its first letters the diminutive shares;
// an empty base when the word is no diminutive.
struct Base {
  std::string Word;
  size_t Shared = 0;
};

Base baseOf(std::string_view word) {
  if (endsWith(word, "S")) word.remove_suffix(1);
  if (endsWith(word, "ZINHO") || endsWith(word, "ZINHA")) {
    // papelzinho, florzinha: the base is written whole before the z; one that ends in a glide
    // (chapeuzinho, from céu) or a stressed vowel has lost its accent
    std::string_view base = word.substr(0, word.size() - 5);
    if (base.empty() || base.back() == 'I' || base.back() == 'U') return {};
    return {std::string(base), base.size()};
  }
  if (!endsWith(word, "INHO") && !endsWith(word, "INHA")) return {};
  // bolinha, copinho: -inho takes the place of the base's final vowel, which agrees with it
  std::string stem(word.substr(0, word.size() - 4));
  size_t shared = stem.size();
  if (endsWith(stem, "QU") || endsWith(stem, "GU")) {  // boquinha, amiguinho
    stem.pop_back();
    if (stem.back() == 'Q') stem.back() = 'C';
    shared -= 2;
  } else if (stem.empty() || isVowel(stem.back())) {
    return {};  // moinho, rainha: no vowel was replaced
  } else if (stem.back() == 'C') {  // cabecinha: the c before i was a ç before a
    stem.back() = kCedilla;
    --shared;
  }
  return {stem + word.back(), shared};
}

// The phone the rules write for the base's stressed letter, without marks ("" when none).
std::string stressedPhone(const VoiceData& voice, const std::string& base, int stress) {
  StringList pieces;
  TranscribeWord(voice.rules, base, stress, pieces);
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece[0] != '>') continue;
    std::string phone = piece.substr(1);
    if (!phone.empty() && phone[0] == '\xA8') phone.erase(0, 1);
    return phone;
  }
  return {};
}

// The accented letter for the stressed E or O of `base` when it lies within the `shared` first
// letters of `word`, with its 0-based place; 0 when there is none.
char stressedVowelOf(const VoiceData& voice, std::string base, size_t shared, const std::string& word, size_t& at) {
  if (base.size() < 3) return 0;
  LookupException(voice.exceptions, base);
  int stress = FindStressPosition(base);
  if (stress < 1 || static_cast<size_t>(stress) > shared) return 0;
  at = static_cast<size_t>(stress) - 1;
  const char letter = word[at];
  const char listed = base[at];
  if (letter == 'E' && (listed == kOpenE || listed == kClosedE)) return listed;
  if (letter == 'O' && (listed == kOpenO || listed == kClosedO)) return listed;
  if (listed != letter || (letter != 'E' && letter != 'O')) return 0;
  const std::string phone = stressedPhone(voice, base, stress);
  const bool e = letter == 'E';
  if (phone == (e ? "ee" : "oo")) return e ? kOpenE : kOpenO;
  if (phone == (e ? "e" : "o")) return e ? kClosedE : kClosedO;
  return 0;
}

}  // namespace

std::string MarkBaseVowel(const VoiceData& voice, const std::string& word) {
  const Base base = baseOf(word);
  if (base.Word.empty()) return word;
  size_t at = 0;
  const char marked = stressedVowelOf(voice, base.Word, base.Shared, word, at);
  if (!marked) return word;
  // florinha comes from flor, horinha from hora: after r and l, both readings must agree
  if (base.Shared + 1 == base.Word.size() && (base.Word[base.Shared - 1] == 'R' || base.Word[base.Shared - 1] == 'L')) {
    size_t alsoAt = 0;
    if (stressedVowelOf(voice, base.Word.substr(0, base.Shared), base.Shared, word, alsoAt) != marked || alsoAt != at)
      return word;
  }
  std::string out = word;
  out[at] = marked;
  return out;
}
