// Byte-string helpers for texts in the Windows-1252 code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ansi {

// Case mapping of code page 1252 as the ANSI functions do it: A-Z/a-z and À-Þ/à-þ except ×/÷.
char toUpper(char c);
char toLower(char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// Removes every leading and trailing byte whose code is 32 or less.
std::string trim(std::string_view s);

// The standard integer conversion: optional blanks, optional sign, decimal digits or a
// hexadecimal number after "$" or "0x". The whole text must be used and fit in 32 bits.
std::optional<int32_t> strToInt(std::string_view s);

// Conversions at the edges of the program (terminal, fonts, foreign libraries). UTF-8 coming in
// is decoded in one way only, as it will be spoken: speechTextFromUtf8 (common/speechText.h).
std::string toUtf8(std::string_view cp1252);
// The Windows-1252 byte of a code point, if the code page has one.
std::optional<char> codePageByte(uint32_t codePoint);
// One Unicode code point as UTF-8.
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace ansi
