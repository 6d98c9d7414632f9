// Filters the command loop applies to client lines.
#pragma once

#include <cstdint>
#include <string>

// Takes one signed decimal integer off the front of `s` (trimmed first) and leaves the rest.
int32_t parseLeadingInt(std::string& s);

// Drops the first two bytes (the "~D") and spells punctuation out as Portuguese words.
std::string spellSymbols(const std::string& s);

// The Portuguese name a spelled line gives a punctuation byte, between blanks (" barra "); null
// for a byte that is not spelled.
const char* symbolName(char c);

// Turns two-byte UTF-8 sequences into one byte; every other byte passes through. Spoken lines
// are decoded whole instead (ansi::speechTextFromUtf8).
std::string decodeUtf8Pairs(const std::string& s);

// Names the typographic marks that spoken text keeps silent or reads as pauses (quotes,
// apostrophes, dashes, ellipsis, bullets), for a "~D" line once it is Windows-1252.
std::string spellTypography(const std::string& s);

// The name spellTypography gives a Windows-1252 byte, between blanks; null for other bytes.
const char* typographyName(char c);
