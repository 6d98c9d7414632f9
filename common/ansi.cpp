/*
 * Converts Windows-1252 bytes to and from Unicode, maps their case, trims them and parses
 * integers. Both directions of the conversion share one table for bytes 0x80 to 0x9F; outside that
 * range byte and code point are equal. toUtf8 goes from byte to code point to UTF-8, while
 * codePageByte searches the table backwards.
 */
#include "common/ansi.h"

#include <array>

namespace ansi {

namespace {

// Upper and lower case lie 0x20 apart in these ranges. ß and ÿ have no partner at that distance
// and stay as they are, as do letters below 0xA0 such as Š.
bool isUpperLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool isLowerLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7); }

// Code points of bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Undefined bytes map to their own value, so 0x81 gives U+0081 and byteFor can turn it back.
uint32_t codePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) {
    uint16_t cp = kHighControls[b - 0x80];
    return cp ? cp : b;
  }
  return b;
}


char byteFor(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // Only 0x80 to 0x9F can get here below 0xA0, so the index stays inside the table.
  if (cp < 0xA0 && kHighControls[cp - 0x80] == 0) return static_cast<char>(cp);  // undefined bytes
  // U+2013 is found at index 22 and gives byte 0x96.
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

char toUpper(char c) {
  auto b = static_cast<unsigned char>(c);
  return isLowerLetter(b) ? static_cast<char>(b - 0x20) : c;
}

char toLower(char c) {
  auto b = static_cast<unsigned char>(c);
  return isUpperLetter(b) ? static_cast<char>(b + 0x20) : c;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = toUpper(c);
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = toLower(c);
  return r;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

std::optional<int32_t> strToInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Rejects texts without digits, such as "", "-" or "$".
  if (i >= s.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Checking the limit after each digit keeps the 64-bit value from overflowing, however long
    // the text is.
    value = value * base + digit;
    // Hexadecimal numbers may fill all 32 bits, as the conversion reads them as unsigned.
    if (value > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{0x80000000})) return std::nullopt;
  }
  // 2147483648 is accepted only with a minus sign.
  if (base == 10 && !negative && value > INT32_MAX) return std::nullopt;
  auto bits = static_cast<uint32_t>(value);
  // Negated as unsigned to avoid signed overflow: "-2147483648" keeps the bits 0x80000000, the
  // smallest int32_t. Without a sign, "$FFFFFFFF" becomes -1.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string toUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char c : cp1252) appendUtf8(out, codePoint(static_cast<unsigned char>(c)));
  return out;
}

std::optional<char> codePageByte(uint32_t cp) {
  const char byte = byteFor(cp);
  // byteFor also returns '?' for code points without a byte, so only a real question mark may
  // pass.
  if (byte == '?' && cp != '?') return std::nullopt;
  return byte;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace ansi
