/*
 * Pins down how settings text becomes console settings. Colour lists go straight to the parser,
 * while the other keys travel through a small INI file that a test writes and then reads back as a
 * whole settings object. Two base states matter throughout: a key that is missing and a key that
 * is present but empty can give different defaults. Expected colour maps are built from the
 * identity map, so an entry that a list does not set is expected to keep its own index.
 */
#include "console/consoleSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The process id keeps test programs that run side by side out of each other's files. Within one
// process the same name means the same file, and opening it again empties it first. The unnamed
// stream is closed at the end of its statement, so the text is on disk before the path is
// returned. Binary mode leaves the line ends as given.
std::string writeIni(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Overwrites the leading entries of an identity map: mapOf({15, 14}) has 15 and 14 in front and
// index 2 still holding 2. The index is not checked, so the list must not be longer than the map.
ColourMap mapOf(std::initializer_list<int> head) {
  ColourMap map = identityColourMap();
  size_t i = 0;
  for (int v : head) map[i++] = static_cast<uint8_t>(v);
  return map;
}

// The list is parsed over a fresh identity map, so an entry that fails keeps its index. In "3,x,5"
// the 5 after the bad entry has no effect either, and entry 2 stays 2. Values past the sixteenth
// are ignored. Hexadecimal is accepted as $F or 0x0E, and 300 becomes 300 - 256 = 44.
TEST(ColourMap, TabcoresParsing) {
  struct Case {
    const char* value;
    ColourMap expected;
  } cases[] = {
      {"15,14,13", mapOf({15, 14, 13})},
      {"0, 1, 2", mapOf({0})},  // the blank after a comma shifts the cut: entry 1 fails
      {" 7,6", identityColourMap()},  // a leading blank spoils the first cut as well
      {"3,x,5", mapOf({3})},
      {"", identityColourMap()},
      {"15,15,15,15,15,15,15,15,15,15,15,15,15,15,15,15,1,2", mapOf({15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15})},
      {"$F,0x0E", mapOf({15, 14})},
      {"300,-1", mapOf({44, 255})},  // kept to a byte
  };
  for (const auto& c : cases) {
    ColourMap map = identityColourMap();
    parseColourMap(c.value, map);
    EXPECT_EQ(map, c.expected) << '"' << c.value << '"';
  }
}

// Probes both sides of the upper edge: 15 is the last real colour, and 16 as well as 255 fall back
// to black.
TEST(ColourMap, PaletteAndBlackAbove15) {
  EXPECT_EQ(paletteColour(0), (ConsoleRgb{0, 0, 0}));
  EXPECT_EQ(paletteColour(5), (ConsoleRgb{142, 0, 142}));
  EXPECT_EQ(paletteColour(6), (ConsoleRgb{68, 34, 34}));
  EXPECT_EQ(paletteColour(7), (ConsoleRgb{192, 192, 192}));
  EXPECT_EQ(paletteColour(9), (ConsoleRgb{128, 128, 255}));
  EXPECT_EQ(paletteColour(14), (ConsoleRgb{255, 255, 0}));
  EXPECT_EQ(paletteColour(15), (ConsoleRgb{255, 255, 255}));
  EXPECT_EQ(paletteColour(16), (ConsoleRgb{0, 0, 0}));
  EXPECT_EQ(paletteColour(255), (ConsoleRgb{0, 0, 0}));
}

TEST(ConsoleSettings, DefaultsWhenTheFileOrTheKeysAreMissing) {
  // The first path cannot be opened because its directory does not exist; the second file has both
  // sections but none of the known keys. Both must end in the same defaults.
  for (const std::string& path :
       {testing::TempDir() + "no-such-dir/ORIVEL.INI", writeIni("other.ini", "[VIDEO]\r\nX=1\r\n[BRAILLE]\r\n")}) {
    ConsoleSettings s = readConsoleSettings(path);
    EXPECT_EQ(s.colourMap, identityColourMap());
    EXPECT_FALSE(s.scrollByCopy);
    EXPECT_EQ(s.textAttr, 0x0F);
    EXPECT_EQ(s.brailleMode, 0);
    EXPECT_EQ(s.magnifyFactor, 2);
    EXPECT_TRUE(s.hasFont);
    EXPECT_EQ(s.font.face, "Lucida Console");
    EXPECT_EQ(s.font.width, 9);
    EXPECT_EQ(s.font.height, 22);
    EXPECT_EQ(s.font.weight, 700);
    EXPECT_FALSE(s.maximise);
  }
}

// An empty value is not treated like a missing key: the attribute becomes 0x07 instead of 0x0F,
// the width 12 instead of 9 and the height 18 instead of 22. FONTE needs a name here, or the font
// keys would not be read.
TEST(ConsoleSettings, KeysPresentButEmpty) {
  ConsoleSettings s = readConsoleSettings(writeIni("empty.ini",
                                                    "[VIDEO]\nTABCORES=\nLENTO=\nCORFUNDO=\nCORLETRA=\nAMPLIF=\n"
                                                    "FONTE=Courier\nLARGURALETRA=\nALTURALETRA=\nPESOLETRA=\n"
                                                    "CANTOTELA=\n[BRAILLE]\nMODO=\n"));
  EXPECT_EQ(s.colourMap, identityColourMap());
  EXPECT_FALSE(s.scrollByCopy);
  EXPECT_EQ(s.textAttr, 0x07);  // background 0, foreground 7
  EXPECT_EQ(s.brailleMode, 0);
  EXPECT_EQ(s.magnifyFactor, 2);
  EXPECT_EQ(s.font.width, 12);
  EXPECT_EQ(s.font.height, 18);
  EXPECT_EQ(s.font.weight, 700);
  EXPECT_FALSE(s.maximise);
}

TEST(ConsoleSettings, EmptyFontNameMakesNoFontAndReadsNoFontKeys) {
  // The width of 30 is bait: if the font keys were still read, the width would not stay 0.
  ConsoleSettings s = readConsoleSettings(writeIni("nofont.ini", "[VIDEO]\nFONTE=\nLARGURALETRA=30\n"));
  EXPECT_FALSE(s.hasFont);
  EXPECT_EQ(s.font.width, 0);
}

// Section and key names match whatever their case, as [video], tabcores and Modo show. The
// attribute is background * 16 + foreground, here 1 * 16 + 14 = 0x1E.
TEST(ConsoleSettings, ValuesAsTheyAreRead) {
  ConsoleSettings s = readConsoleSettings(writeIni("values.ini",
                                                    "[video]\ntabcores=15,14,13\nLENTO=sim\nCORFUNDO=1\nCORLETRA=14\n"
                                                    "AMPLIF=3x\nFONTE=DejaVu Sans Mono\nLARGURALETRA=10\n"
                                                    "ALTURALETRA=20\nPESOLETRA=400\nCANTOTELA=NAO\n"
                                                    "[Braille]\nModo=2\n"));
  EXPECT_EQ(s.colourMap, mapOf({15, 14, 13}));
  EXPECT_TRUE(s.scrollByCopy);
  EXPECT_EQ(s.textAttr, 0x1E);
  EXPECT_EQ(s.brailleMode, 2);
  EXPECT_EQ(s.magnifyFactor, 3);
  EXPECT_EQ(s.font.face, "DejaVu Sans Mono");
  EXPECT_EQ(s.font.width, 10);
  EXPECT_EQ(s.font.height, 20);
  EXPECT_EQ(s.font.weight, 400);
  EXPECT_TRUE(s.maximise);
}

// Columns that a line does not touch expect the defaults 0, 2, false, false. A digit works through
// its character code: '7' is 0x37, whose low three bits give 7. CANTOTELA is inverted, so "sim"
// gives false and other text gives true.
TEST(ConsoleSettings, FirstCharacterBitsAndFirstLetters) {
  struct Case {
    const char* line;
    int brailleMode, magnifyFactor;
    bool scrollByCopy, maximise;
  } cases[] = {
      {"[BRAILLE]\nMODO=3\n", 3, 2, false, false},      // counts as 1 when applied
      {"[BRAILLE]\nMODO=A\n", 1, 2, false, false},      // 0x41: low two bits
      {"[VIDEO]\nAMPLIF=8\n", 0, 0, false, false},      // 0x38: low three bits
      {"[VIDEO]\nAMPLIF=7\n", 0, 7, false, false},
      {"[VIDEO]\nLENTO=Sim\n", 0, 2, true, false},
      {"[VIDEO]\nLENTO=N\n", 0, 2, false, false},
      {"[VIDEO]\nCANTOTELA=sim\n", 0, 2, false, false},
      {"[VIDEO]\nCANTOTELA=x\n", 0, 2, false, true},
  };
  for (const auto& c : cases) {
    ConsoleSettings s = readConsoleSettings(writeIni("bits.ini", c.line));
    EXPECT_EQ(s.brailleMode, c.brailleMode) << c.line;
    EXPECT_EQ(s.magnifyFactor, c.magnifyFactor) << c.line;
    EXPECT_EQ(s.scrollByCopy, c.scrollByCopy) << c.line;
    EXPECT_EQ(s.maximise, c.maximise) << c.line;
  }
}

TEST(ConsoleSettings, ANumberKeyThatIsNoNumberTakesItsDefault) {
  // Capture has to start before the read, since the complaints are written while the file is being
  // read.
  testing::internal::CaptureStderr();
  ConsoleSettings s =
      readConsoleSettings(writeIni("bad.ini", "[VIDEO]\nCORFUNDO=azul\nCORLETRA=14\nALTURALETRA=grande\n"));
  std::string err = testing::internal::GetCapturedStderr();
  // A bad number costs its own key alone: the background falls back to 0, while the foreground 14
  // beside it is still taken.
  EXPECT_EQ(s.textAttr, 0x0E);
  EXPECT_EQ(s.font.height, 22);
  EXPECT_NE(err.find("CORFUNDO=azul"), std::string::npos) << err;
  EXPECT_NE(err.find("ALTURALETRA=grande"), std::string::npos) << err;
}

TEST(ConsoleSettings, TextAttrIsKeptToEightBits) {
  // 17 * 16 + 2 is 274, or 0x112; dropping the ninth bit leaves 0x12.
  ConsoleSettings s = readConsoleSettings(writeIni("attr.ini", "[VIDEO]\nCORFUNDO=17\nCORLETRA=2\n"));
  EXPECT_EQ(s.textAttr, static_cast<uint8_t>(17 * 16 + 2));
}

}  // namespace
