#include "common/speechText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "common/ansi.h"

namespace ansi {

namespace {

// Readings of characters outside the code page, in code point order; the text is Windows-1252.
// A word carries blanks around it, so that "a→b" does not glue it to its neighbours.
struct Reading {
  uint32_t codePoint;
  const char* text;
};
constexpr Reading kReadings[] = {
    {0x0394, " delta "}, {0x03A3, " sigma "}, {0x03A9, " \xF4mega "}, {0x03B1, " alfa "}, {0x03B2, " beta "},
    {0x03B3, " gama "}, {0x03B4, " delta "}, {0x03B5, " \xE9psilon "}, {0x03B8, " teta "}, {0x03BB, " lambda "},
    {0x03BC, "\xB5"}, {0x03C0, " pi "}, {0x03C3, " sigma "}, {0x03C9, " \xF4mega "},
    // spaces of every width are blanks
    {0x2000, " "}, {0x2001, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "}, {0x2006, " "},
    {0x2007, " "}, {0x2008, " "}, {0x2009, " "}, {0x200A, " "},
    // dashes, quotes, bullets and letter-like signs: the code page's own sign; arrows and signs of
    // mathematics: words
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "\x96"}, {0x2015, "\x97"}, {0x201B, "\x91"}, {0x201F, "\x93"},
    {0x2023, "\x95"}, {0x2024, "."}, {0x2027, "\xB7"}, {0x2028, " "}, {0x2029, " "}, {0x202F, " "}, {0x2032, "'"},
    {0x2033, "\""}, {0x2043, "\x95"}, {0x2044, "/"}, {0x205F, " "}, {0x2103, "\xB0" "C"}, {0x2109, "\xB0" "F"},
    {0x2113, "l"}, {0x2116, "n\xBA"}, {0x2126, " \xF4mega "}, {0x2153, " um ter\xE7o "}, {0x2154, " dois ter\xE7os "},
    {0x2155, " um quinto "}, {0x215B, " um oitavo "}, {0x2190, " seta para a esquerda "}, {0x2191, " seta para cima "},
    {0x2192, " seta "}, {0x2193, " seta para baixo "}, {0x2194, " seta dupla "}, {0x21D0, " seta para a esquerda "},
    {0x21D2, " implica "}, {0x21D4, " equivale a "}, {0x2206, " delta "}, {0x2211, " somat\xF3rio "}, {0x2212, "-"},
    {0x2215, "/"}, {0x2217, "*"}, {0x2219, "\x95"}, {0x221A, " raiz quadrada de "}, {0x221E, " infinito "},
    {0x2248, " aproximadamente "}, {0x2260, " diferente de "}, {0x2264, " menor ou igual a "},
    {0x2265, " maior ou igual a "}, {0x25A0, "\x95"}, {0x25A1, "\x95"}, {0x25AA, "\x95"}, {0x25AB, "\x95"},
    {0x25C6, "\x95"}, {0x25CF, "\x95"}, {0x25E6, "\x95"}, {0x2605, " estrela "}, {0x2606, " estrela "},
    {0x2665, " cora\xE7\xE3o "}, {0x2713, " visto "}, {0x2714, " visto "}, {0x2764, " cora\xE7\xE3o "},
    {0x2794, " seta "}, {0x279C, " seta "}, {0x27A1, " seta "}, {0x2B05, " seta para a esquerda "}, {0x3000, " "},
};

static_assert(std::is_sorted(std::begin(kReadings), std::end(kReadings),
                             [](const Reading& a, const Reading& b) { return a.codePoint < b.codePoint; }));

// Base letters of U+0100 to U+017F (Latin Extended-A); the few the code page holds never get here.
constexpr std::string_view kExtendedALetters =
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "IiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo" "OoOoRrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZzs";
static_assert(kExtendedALetters.size() == 0x80);

// Combining accents and the letters they make with the letter before them.
struct Composition {
  uint32_t mark;
  std::string_view bases, composed;
};
constexpr Composition kCompositions[] = {
    {0x0300, "AEIOUaeiou", "\xC0\xC8\xCC\xD2\xD9\xE0\xE8\xEC\xF2\xF9"},
    {0x0301, "AEIOUYaeiouy", "\xC1\xC9\xCD\xD3\xDA\xDD\xE1\xE9\xED\xF3\xFA\xFD"},
    {0x0302, "AEIOUaeiou", "\xC2\xCA\xCE\xD4\xDB\xE2\xEA\xEE\xF4\xFB"}, {0x0303, "ANOano", "\xC3\xD1\xD5\xE3\xF1\xF5"},
    {0x0308, "AEIOUaeiouy", "\xC4\xCB\xCF\xD6\xDC\xE4\xEB\xEF\xF6\xFC\xFF"}, {0x030A, "Aa", "\xC5\xE5"},
    {0x030C, "SZsz", "\x8A\x8E\x9A\x9E"}, {0x0327, "Cc", "\xC7\xE7"},
};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed sequence at s[i] and its length, or nothing (overlong forms,
// surrogates and sequences cut short are not UTF-8).
std::optional<std::pair<uint32_t, size_t>> sequenceAt(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  size_t length;
  uint32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, cp = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, cp = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (at(1) < low || at(1) > high) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if (!continuation(at(k))) return std::nullopt;
    cp = cp << 6 | (at(k) & 0x3F);
  }
  return std::pair{cp, length};
}

// Puts the accent on the letter just written, when the code page has that letter.
void compose(std::string& out, uint32_t mark) {
  if (out.empty()) return;
  for (const Composition& c : kCompositions) {
    if (c.mark != mark) continue;
    const size_t at = c.bases.find(out.back());
    if (at != std::string_view::npos) out.back() = c.composed[at];
    return;
  }
}

void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x100) {
    out += static_cast<char>(cp);  // U+0080..U+009F included, as the two-byte decoding always gave them
    return;
  }
  if (const auto byte = codePageByte(cp)) {
    out += *byte;
    return;
  }
  if (cp >= 0x0300 && cp <= 0x036F) {
    compose(out, cp);
    return;
  }
  if (cp >= 0x0100 && cp <= 0x017F) {
    out += kExtendedALetters[cp - 0x0100];
    return;
  }
  const auto found = std::lower_bound(std::begin(kReadings), std::end(kReadings), cp,
                                      [](const Reading& r, uint32_t c) { return r.codePoint < c; });
  if (found != std::end(kReadings) && found->codePoint == cp) out += found->text;
  // Anything else has no reading a listener would want: it is left out.
}

}  // namespace

std::string speechTextFromUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const auto sequence = b < 0x80 ? std::nullopt : sequenceAt(s, i);
    if (!sequence) {
      out += s[i++];  // ASCII, or a byte that is not UTF-8: Windows-1252 already
      continue;
    }
    const auto [cp, length] = *sequence;
    appendCodePoint(out, cp);
    i += length;
  }
  return out;
}

}  // namespace ansi
