#include "synth/stress.h"

#include "common/ansi.h"

namespace {

// à á â ã é ê í ó ô õ ú: a written accent marks the stressed vowel. ü only marks a spoken u.
bool isAccentedVowel(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE9: case 0xEA:
    case 0xED: case 0xF3: case 0xF4: case 0xF5: case 0xFA:
      return true;
    default:
      return false;
  }
}

bool isPlainVowel(char c) {
  switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'w': case 'y': case '\xFC':
      return true;
    default:
      return false;
  }
}

bool isAEO(char c) { return c == 'a' || c == 'e' || c == 'o'; }
bool isGQ(char c) { return c == 'g' || c == 'q'; }

// ã and õ mark a nasal vowel; they mark the stress only when no acute or circumflex does (órgão).
bool isTilde(char c) { return c == '\xE3' || c == '\xF5'; }

bool isConsonantLetter(char c) { return c >= 'a' && c <= 'z' && !isPlainVowel(c); }

}  // namespace

int findStressPosition(const std::string& word) {
  const std::string w = ansi::lower(word);
  const int length = static_cast<int>(w.size());
  auto at = [&w](int p) { return w[static_cast<size_t>(p - 1)]; };  // p counts from 1

  bool anyVowel = false;
  int tilde = 0;
  for (int p = length; p >= 1; --p) {
    if (isTilde(at(p))) {
      if (tilde == 0) tilde = p;
    } else if (isAccentedVowel(at(p))) {
      return p;
    }
    if (isPlainVowel(at(p))) anyVowel = true;
  }
  if (tilde != 0) return tilde;
  if (!anyVowel) return 0;

  // An i or u before nh, or before m or n and a consonant, is a syllable of its own and keeps
  // the stress from the vowel before it (rainha, caindo, incluindo, ainda).
  auto hiatusAfter = [&](int p) {
    if (p + 2 > length) return false;
    const char next = at(p + 1), after = at(p + 2);
    if (next == 'n' && after == 'h') return true;
    return (next == 'm' || next == 'n') && isConsonantLetter(after) && after != 'h';
  };

  // The ending automaton, read from the last letter leftwards. States are named after what has
  // been seen at the end of the word so far.
  int state = 0;
  int result = 0;
  for (int p = length; p >= 1; --p) {
    const char c = at(p);
    bool stop = false;
    switch (state) {
      case 0:  // only final s's seen
        if (isAEO(c)) { result = p; state = 1; }
        else if (c == 'u') { result = p; state = 10; }
        else if (c == 'i') { result = p; state = 20; }
        else if (c == 's') {}
        else if (c == 'm') state = 40;
        else if (c == 'n' && p < length && p > 1 && at(p - 1) == 'e') state = 40;  // -ens as -em
        else state = 30;
        break;
      case 1:  // a final a, e or o (or a, e before a final m)
        if (c == 'u') {
          state = 4;
        } else if (isPlainVowel(c)) {
          // An i or y between two vowels is a glide: the vowel before it is stressed (praia, meio,
          // cuia); the silent u of gu and qu is no vowel (guia, seguia).
          const bool afterVowel = p > 1 && (isAEO(at(p - 1)) || (at(p - 1) == 'u' && !(p > 2 && isGQ(at(p - 2)))));
          const bool glide = (c == 'i' || c == 'y') && afterVowel;
          result = glide ? p - 1 : p;
          stop = true;
        }
        else state = 2;
        break;
      case 2:  // looking for the vowel of the syllable before the last
        if (isAEO(c)) { result = p; stop = true; }
        else if (c == 'i' || c == 'u') {
          result = p;
          if (hiatusAfter(p)) stop = true;
          else state = 3;
        }
        break;
      case 3:  // an i or u found there: it may be a glide after a, e, o
        if (isAEO(c)) { result = p; stop = true; }
        else if (c == 'u') state = 5;
        else stop = true;
        break;
      case 4:  // a u before the final vowel: silent after g and q
        if (isGQ(c)) { result = p + 2; state = 2; }
        else { result = p + 1; stop = true; }
        break;
      case 5:  // a u before that i or u
        result = isGQ(c) ? p + 2 : p + 1;
        stop = true;
        break;
      case 10:  // final u
        if (isAEO(c) || c == 'i') result = p;
        stop = true;
        break;
      case 20:  // final i
        if (isAEO(c)) result = p;
        else if (c == 'u') state = 21;
        else stop = true;
        break;
      case 21:  // a u before the final i
        result = isGQ(c) ? p + 2 : p + 1;
        stop = true;
        break;
      case 30:  // a final consonant other than s and m
        if (isPlainVowel(c)) { result = p; stop = true; }
        break;
      case 40:  // final m
        if (c == 'i' || c == 'o' || c == 'u') { result = p; stop = true; }
        else if (c == 'a' || c == 'e') { result = p; state = 1; }
        else state = 0;
        break;
    }
    if (stop) break;
  }
  return result;
}
