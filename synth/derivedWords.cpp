#include "synth/derivedWords.h"

#include <string_view>

#include "synth/exceptionDictionary.h"
#include "synth/letterToSound.h"
#include "synth/stress.h"
#include "synth/stringList.h"
#include "synth/voiceData.h"

namespace {

constexpr char kOpenE = '\xC9', kOpenO = '\xD3', kClosedE = '\xCA', kClosedO = '\xD4', kCedilla = '\xC7';

bool isVowel(char c) { return std::string_view("AEIOU").find(c) != std::string_view::npos; }

// The word a diminutive comes from, and how many of its first letters the diminutive shares;
// an empty base when the word is no diminutive.
struct Base {
  std::string Word;
  size_t Shared = 0;
  bool MayBeStem = false;  // florinha from flor or flora: the stem alone may be the base
};

Base baseOf(std::string_view word) {
  if (word.ends_with("S")) word.remove_suffix(1);
  if (word.ends_with("ZINHO") || word.ends_with("ZINHA")) {
    // papelzinho, florzinha: the base is written whole before the z; one that ends in a glide
    // (chapeuzinho, from céu) or a stressed vowel has lost its accent
    std::string_view base = word.substr(0, word.size() - 5);
    if (base.empty() || base.back() == 'I' || base.back() == 'U') return {};
    return {std::string(base), base.size()};
  }
  if (!word.ends_with("INHO") && !word.ends_with("INHA")) return {};
  // bolinha, copinho: -inho takes the place of the base's final vowel, which agrees with it
  std::string stem(word.substr(0, word.size() - 4));
  size_t shared = stem.size();
  if (stem.ends_with("QU") || stem.ends_with("GU")) {  // boquinha, amiguinho
    stem.pop_back();
    if (stem.back() == 'Q') stem.back() = 'C';
    shared -= 2;
  } else if (stem.empty() || isVowel(stem.back())) {
    return {};  // moinho, rainha: no vowel was replaced
  } else if (stem.back() == 'C') {  // cabecinha: the c before i was a ç before a
    stem.back() = kCedilla;
    --shared;
  }
  const bool mayBeStem = shared == stem.size() && (stem.back() == 'R' || stem.back() == 'L');
  return {stem + word.back(), shared, mayBeStem};
}

// The phone the rules write for the base's stressed letter, without marks ("" when none).
std::string stressedPhone(const VoiceData& voice, const std::string& base, int stress) {
  StringList pieces;
  transcribeWord(voice.rules, base, stress, pieces);
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece[0] != '>') continue;
    std::string phone = piece.substr(1);
    if (!phone.empty() && phone[0] == '\xA8') phone.erase(0, 1);
    return phone;
  }
  return {};
}

// The phone of the base's stressed E or O when it lies within the `shared` first letters of `word`
// as the same letter; no choice when there is none.
MidVowelChoice stressedVowelOf(const VoiceData& voice, std::string base, size_t shared, const std::string& word) {
  if (base.size() < 3) return {};
  const size_t written = base.size();
  lookupException(voice.exceptions, base);
  if (base.size() != written) return {};  // a respelt base (SHOW=XÔU) no longer lines up with the word
  const int stress = findStressPosition(base);
  if (stress < 1 || static_cast<size_t>(stress) > shared) return {};
  const size_t at = static_cast<size_t>(stress) - 1;
  const char letter = word[at];
  if (letter != 'E' && letter != 'O') return {};
  const char listed = base[at];
  const bool e = letter == 'E';
  std::string phone;
  if (listed == (e ? kOpenE : kOpenO)) phone = e ? "ee" : "oo";
  else if (listed == (e ? kClosedE : kClosedO)) phone = e ? "e" : "o";
  else if (listed == letter) phone = stressedPhone(voice, base, stress);
  if (phone != (e ? "ee" : "oo") && phone != (e ? "e" : "o")) return {};
  return {stress, phone};
}

// leva, levas, levam; deve, deves, devem: the -s and -m forms keep the stressed vowel of the form
// without them. Not so a plural -es after a vowel and r, or after s, z (flores is no flore + s), the
// -erem of the inflected infinitive (comerem is no comere + m), nor -os, whose plurals open a closed
// o (ovo, ovos), nor the -eram of the past, which its own endings tell (comeram, tiveram; comera).
Base inflectionBaseOf(std::string_view word) {
  if (word.size() < 4 || word.ends_with("ERAM")) return {};
  const char last = word.back(), vowel = word[word.size() - 2], before = word[word.size() - 3];
  if ((last != 'S' && last != 'M') || (vowel != 'A' && vowel != 'E')) return {};
  const bool vowelAndR = before == 'R' && isVowel(word[word.size() - 4]);
  if (vowel == 'E' && (vowelAndR || (last == 'S' && (before == 'S' || before == 'Z')))) return {};
  return {std::string(word.substr(0, word.size() - 1)), word.size() - 2};
}

// Prefixes that leave the stress and the vowels of the word they come before as they are
// (antigota, autofoco, subsolo); short ones like re-, in- and des- begin too many other words
// (despesa is no des- + pesa).
constexpr std::string_view kPrefixes[] = {"ANTI",  "AUTO",  "CONTRA", "ENTRE",  "EXTRA", "HIPER", "INFRA",
                                          "INTER", "MACRO", "MEGA",   "MICRO",  "MINI",  "MULTI", "PSEUDO",
                                          "SEMI",  "SOBRE", "SUB",    "SUPER",  "ULTRA", "VICE"};

// The mid vowel that the dictionary's entry for the word after a prefix writes with an accent; the
// word must begin with a consonant, a vowel would join other words by chance.
MidVowelChoice prefixedVowelOf(const VoiceData& voice, const std::string& word) {
  for (std::string_view prefix : kPrefixes) {
    if (word.size() < prefix.size() + 3 || word.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = word.substr(prefix.size());
    if (isVowel(rest[0])) continue;  // interessem is no inter- + essem
    std::string listed = rest;
    lookupException(voice.exceptions, listed);
    if (listed == rest || listed.size() != rest.size()) continue;
    for (size_t i = 0; i < rest.size(); ++i) {
      const char plain = rest[i], accented = listed[i];
      if (plain == 'E' && (accented == kOpenE || accented == kClosedE))
        return {static_cast<int>(prefix.size() + i + 1), accented == kOpenE ? "ee" : "e"};
      if (plain == 'O' && (accented == kOpenO || accented == kClosedO))
        return {static_cast<int>(prefix.size() + i + 1), accented == kOpenO ? "oo" : "o"};
    }
  }
  return {};
}

}  // namespace

MidVowelChoice baseMidVowel(const VoiceData& voice, const std::string& word) {
  if (MidVowelChoice prefixed = prefixedVowelOf(voice, word); prefixed.Position != 0) return prefixed;
  Base base = baseOf(word);
  const bool inflected = base.Word.empty();
  if (inflected) base = inflectionBaseOf(word);
  if (base.Word.empty()) return {};
  MidVowelChoice choice = stressedVowelOf(voice, base.Word, base.Shared, word);
  // The rules read the inflected word's own ending, at times more closely than the base's
  // (gostem, goste): only the open vowel they could not see is taken from the base.
  if (inflected && choice.Phone != "ee" && choice.Phone != "oo") return {};
  // after r and l, both readings must agree
  if (choice.Position != 0 && base.MayBeStem) {
    const MidVowelChoice stem = stressedVowelOf(voice, base.Word.substr(0, base.Shared), base.Shared, word);
    if (stem.Position != choice.Position || stem.Phone != choice.Phone) return {};
  }
  return choice;
}
