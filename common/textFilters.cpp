/*
 * Rewrites client lines held as byte strings: a number is cut off the front, or single bytes are
 * swapped for other text. Spelling takes two independent passes, one for ASCII punctuation and one
 * for quotes and typographic marks. Each asks a lookup for a word and copies the byte unchanged
 * when the answer is null. The words are Windows-1252 bytes, so the result must not be handled as
 * UTF-8.
 */
#include "common/textFilters.h"

#include "common/ansi.h"

// Text without digits gives 0, and a lone minus is still consumed. "-12 abc" returns -12 and
// leaves " abc", blank included.
int32_t parseLeadingInt(std::string& s) {
  s = ansi::trim(s);
  if (s.empty()) return 0;
  int32_t sign = 1;
  if (s[0] == '-') {
    sign = -1;
    s.erase(0, 1);
  }
  uint32_t value = 0;  // wraps on overflow, as the 32-bit arithmetic it stands for
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = value * 10u + static_cast<uint32_t>(s[i++] - '0');
  s.erase(0, i);
  // Multiplying by the unsigned form of -1 negates modulo 2^32: 5 becomes 0xFFFFFFFB, which reads
  // back as -5.
  return static_cast<int32_t>(value * static_cast<uint32_t>(sign));
}

const char* symbolName(char c) {
  switch (c) {
    case '!': return " exclama\xE7\xE3o ";
    case '#': return " sinal de n\xFAmero ";
    case '$': return " cifr\xE3o ";
    case '&': return " \xEA comercial ";
    case '-': return " tra\xE7o ";
    case '.': return " ponto ";
    case '/': return " barra ";
    case ':': return " dois pontos ";
    case ';': return " ponto e v\xEDrgula ";
    case '=': return " igual ";
    case '?': return " interroga\xE7\xE3o ";
    // The literal is split because a hex escape takes every hex digit that follows, and "ba" would
    // be read as part of it.
    case '@': return " arr\xF4" "ba ";
    case '\\': return " contrabarra ";
    case '_': return " sublinhado ";
    case '~': return " til ";
    default: return nullptr;
  }
}

std::string spellSymbols(const std::string& s) {
  std::string out;
  for (size_t i = 2; i < s.size(); ++i) {
    if (const char* word = symbolName(s[i])) out += word;
    else out += s[i];
  }
  return out;
}

std::string decodeUtf8Pairs(const std::string& s) {
  // The added blank gives a lead byte at the very end of the text a next byte to read.
  const std::string t = s + ' ';
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(t[i]);
    if (b >= 0x80 && (b & 0xE0) == 0xC0) {
      auto next = static_cast<unsigned char>(t[i + 1]);
      // C3 A7 gives (3 << 6) | 0x27 = 0xE7.
      out += static_cast<char>(((b & 0x03) << 6) | (next & 0x3F));
      i += 2;
    } else {
      out += static_cast<char>(b);
      ++i;
    }
  }
  return out;
}

const char* typographyName(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would match none of the cases
  // without the cast.
  switch (static_cast<unsigned char>(c)) {
    case '"': return " aspas ";
    case '\'': return " ap\xF3strofo ";
    case 0x82: return " aspa baixa ";
    case 0x84: return " aspas baixas ";
    case 0x85: return " retic\xEAncias ";
    case 0x8B: return " aspa angular esquerda ";
    case 0x91: return " abre aspas simples ";
    case 0x92: return " ap\xF3strofo ";
    case 0x93: return " abre aspas ";
    case 0x94: return " fecha aspas ";
    case 0x95: return " marcador ";
    case 0x96: return " tra\xE7o ";
    case 0x97: return " travess\xE3o ";
    case 0x9B: return " aspa angular direita ";
    case 0xAB: return " abre aspas angulares ";
    case 0xBB: return " fecha aspas angulares ";
    default: return nullptr;
  }
}

std::string spellTypography(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (const char* name = typographyName(c)) out += name;
    else out += c;
  }
  return out;
}
