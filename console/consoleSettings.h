// The console's appearance and Braille settings from sections VIDEO and BRAILLE of ORIVEL.INI,
// the colour map and the palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/consolePlatform.h"

// Maps an attribute's colour number (0..15) to a palette entry.
using ColourMap = std::array<uint8_t, 16>;

ColourMap identityColourMap();

// The palette entry of a colour-map value; values above 15 paint black.
ConsoleRgb paletteColour(uint8_t entry);

// Fills `colourMap` from a TABCORES value: up to 16 comma-separated numbers for entries 0, 1,
// 2 ... Each cut is measured on the untrimmed rest, so a blank after a comma spoils the next
// entry; parsing stops at the first entry that is not a number, leaving the rest unchanged.
void parseColourMap(std::string_view value, ColourMap& colourMap);

struct ConsoleSettings {
  ColourMap colourMap = identityColourMap();
  bool scrollByCopy = false;  // LENTO
  uint8_t textAttr = 0x07;    // CORFUNDO * 16 + CORLETRA
  int brailleMode = 0;        // MODO
  int magnifyFactor = 2;      // AMPLIF
  bool hasFont = false;       // FONTE not empty
  ConsoleFontRequest font;    // FONTE, LARGURALETRA, ALTURALETRA, PESOLETRA
  bool maximise = false;      // CANTOTELA
};

// Reads every key with its default; a key present but empty leaves the setting at its
// initial value. A numeric key whose text is not a number takes its default, and the problem
// is told on standard error.
ConsoleSettings readConsoleSettings(const std::string& iniPath);
