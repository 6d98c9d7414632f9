/*
 * Turns the VIDEO and BRAILLE keys of an INI file into a ConsoleSettings value and looks up
 * palette colours. readConsoleSettings passes each key through an IniKeys helper, which supplies
 * the default text and converts what it finds. Missing, empty and malformed values take different
 * paths, so a key's default text and the initial value of its setting are separate things and may
 * differ.
 */
#include "console/consoleSettings.h"

#include <iostream>

#include "common/ansi.h"
#include "common/iniFile.h"

namespace {

constexpr ConsoleRgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},   {255, 0, 0},     {142, 0, 142},
    {68, 34, 34},    {192, 192, 192}, {128, 128, 128}, {128, 128, 255}, {128, 255, 128}, {128, 255, 255},
    {255, 128, 128}, {255, 128, 255}, {255, 255, 0},   {255, 255, 255},
};

class IniKeys {
 public:
  explicit IniKeys(const std::string& path) : path_(path) {}

  // The key's text, or its default when it is missing; empty when present but empty.
  std::string text(std::string_view section, std::string_view key, std::string_view defaultText) const {
    return iniReadString(path_, section, key, defaultText);
  }

  // A number key: unchanged when empty; the default when the text is not a number.
  void number(std::string_view section, std::string_view key, std::string_view defaultText, int& setting) const {
    std::string t = text(section, key, defaultText);
    if (t.empty()) return;
    if (auto n = ansi::strToInt(t)) {
      setting = *n;
      return;
    }
    // The result is dereferenced without a test, so callers must pass a default text that is
    // itself a number.
    setting = *ansi::strToInt(defaultText);
    std::cerr << ansi::toUtf8(path_ + ": [" + std::string(section) + "] " + std::string(key) + "=" + t +
                              " n\xE3o \xE9 um n\xFAmero; usado " + std::string(defaultText))
              << std::endl;
  }

  // A key whose first letter, upper-cased, is tested for S.
  bool startsWithS(std::string_view section, std::string_view key, std::string_view defaultText, bool initial) const {
    std::string t = text(section, key, defaultText);
    if (t.empty()) return initial;
    return ansi::toUpper(t[0]) == 'S';
  }

  // The low bits of the first character's code.
  void firstCharBits(std::string_view section, std::string_view key, std::string_view defaultText, int mask,
                     int& setting) const {
    // ASCII digits carry their value in the low bits: '2' is 0x32, and 0x32 & 0x7 gives 2. Later
    // characters are ignored, so "12" reads as 1.
    std::string t = text(section, key, defaultText);
    if (!t.empty()) setting = static_cast<unsigned char>(t[0]) & mask;
  }

 private:
  std::string path_;
};

}  // namespace

ColourMap identityColourMap() {
  ColourMap map{};
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
  return map;
}

ConsoleRgb paletteColour(uint8_t entry) { return entry < 16 ? kPalette[entry] : ConsoleRgb{0, 0, 0}; }

void parseColourMap(std::string_view value, ColourMap& colourMap) {
  std::string rest(value);
  // The added comma ends the last entry too: "3,5" becomes "3,5," and yields 3, then 5, then an
  // empty rest without a comma, which ends the loop.
  rest += ',';
  for (size_t entry = 0; entry < colourMap.size(); ++entry) {
    size_t comma = rest.find(',');
    if (comma == std::string::npos) return;
    // The cut length comes from the untrimmed text but applies to the trimmed one.
    auto n = ansi::strToInt(ansi::trim(rest).substr(0, comma));
    if (!n) return;
    // The cast keeps the low eight bits: 300 is stored as 44, which paletteColour turns into
    // black.
    colourMap[entry] = static_cast<uint8_t>(*n);
    rest.erase(0, comma + 1);
  }
}

ConsoleSettings readConsoleSettings(const std::string& iniPath) {
  const IniKeys ini(iniPath);
  ConsoleSettings s;

  parseColourMap(ini.text("VIDEO", "TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"), s.colourMap);
  s.scrollByCopy = ini.startsWithS("VIDEO", "LENTO", "N", false);

  // These starting values survive only when a key is empty. With both keys missing the attribute
  // is 0 * 16 + 15 = 0x0F; background 1 with letter 15 gives 0x1F.
  int background = 0, foreground = 7;
  ini.number("VIDEO", "CORFUNDO", "0", background);
  ini.number("VIDEO", "CORLETRA", "15", foreground);
  s.textAttr = static_cast<uint8_t>(background * 16 + foreground);

  ini.firstCharBits("BRAILLE", "MODO", "0", 0x3, s.brailleMode);
  ini.firstCharBits("VIDEO", "AMPLIF", "2", 0x7, s.magnifyFactor);

  s.font.face = ini.text("VIDEO", "FONTE", "Lucida Console");
  s.hasFont = !s.font.face.empty();
  if (s.hasFont) {
    // Sizes for keys that are present but empty; missing keys give 9 by 22 instead.
    s.font.width = 12;
    s.font.height = 18;
    s.font.weight = 700;
    ini.number("VIDEO", "LARGURALETRA", "9", s.font.width);
    ini.number("VIDEO", "ALTURALETRA", "22", s.font.height);
    ini.number("VIDEO", "PESOLETRA", "700", s.font.weight);
  }

  // The answer is inverted: a missing key reads as SIM and an empty one as true, and both leave
  // maximise false.
  s.maximise = !ini.startsWithS("VIDEO", "CANTOTELA", "SIM", true);
  return s;
}
