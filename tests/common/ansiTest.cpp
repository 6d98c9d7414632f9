#include "common/ansi.h"
#include "common/speechText.h"

#include <gtest/gtest.h>

TEST(Ansi, CaseMappingOfCodePage1252) {
  EXPECT_EQ(ansi::upper("a\xE7\xE3o \xF7\xD7 z\xFE\xFF"), "A\xC7\xC3O \xF7\xD7 Z\xDE\xFF");
  EXPECT_EQ(ansi::lower("A\xC7\xC3O \xD7"), "a\xE7\xE3o \xD7");
}

TEST(Ansi, TrimRemovesBlanksAndControls) {
  EXPECT_EQ(ansi::trim(" \t\r\nabc d\x01 "), "abc d");
  EXPECT_EQ(ansi::trim("   "), "");
}

TEST(Ansi, StrToIntAcceptsWhatTheStandardConversionAccepts) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"12", 12},        {"-5", -5},          {"+7", 7},           {"$1F", 31},      {"0x10", 16},
      {"-$10", -16},     {" 3", 3},           {"abc", std::nullopt}, {"", std::nullopt}, {"1 ", std::nullopt},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
      {"$FFFFFFFF", -1}, {"-", std::nullopt},  {"$", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(ansi::strToInt(c.text), c.value) << c.text;
}

TEST(Ansi, Utf8RoundTripOfWindows1252) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string back = ansi::speechTextFromUtf8(ansi::toUtf8(all));
  EXPECT_EQ(back, all);
  EXPECT_EQ(ansi::toUtf8("\xE1\x80"), "\xC3\xA1\xE2\x82\xAC");
  EXPECT_EQ(ansi::speechTextFromUtf8("\xE1 x"), "\xE1 x");  // already a single byte: kept
}

// What the console shows of typed or received text is what is spoken of it: one decoder.
TEST(Ansi, CodePageBytes) {
  EXPECT_EQ(ansi::codePageByte(0x20AC), '\x80');  // the euro sign
  EXPECT_EQ(ansi::codePageByte(0xE9), '\xE9');
  EXPECT_EQ(ansi::codePageByte('?'), '?');
  EXPECT_EQ(ansi::codePageByte(0x011F), std::nullopt);  // g with breve: no byte, read as g
  EXPECT_EQ(ansi::speechTextFromUtf8("\xC4\x9F"), "g");
  EXPECT_EQ(ansi::codePageByte(0x4E2D), std::nullopt);
}
