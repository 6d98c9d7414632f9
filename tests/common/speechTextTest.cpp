#include "common/speechText.h"

#include <gtest/gtest.h>

#include "common/ansi.h"

TEST(SpeechTextFromUtf8, GivesEveryCharacterItsWindows1252ByteOrReading) {
  struct Case {
    std::string utf8, text;
  } cases[] = {
      {"a\xC3\xA7\xC3\xA3o", "a\xE7\xE3o"},
      {"", ""},
      {"plain", "plain"},
      // three-byte sequences of characters the code page holds
      {"\xE2\x82\xAC 5", "\x80 5"},
      {"\xE2\x80\x9Coi\xE2\x80\x9D", "\x93oi\x94"},
      {"a\xE2\x80\x94" "b\xE2\x80\xA6\xE2\x80\xA2\xE2\x84\xA2", "a\x97" "b\x85\x95\x99"},
      {"\xC5\x92uvre \xC5\xA0koda", "\x8Cuvre \x8Akoda"},
      // outside the code page: a reading, a base letter, or nothing
      {"a\xE2\x86\x92" "b", "a seta b"},
      {"\xE2\x89\xA5 5", " maior ou igual a  5"},
      {"30\xE2\x84\x83", "30\xB0" "C"},
      {"\xE2\x84\x96 3", "n\xBA 3"},
      {"\xE2\x88\x92" "5", "-5"},
      {"1\xE2\x80\x89" "000", "1 000"},
      {"Obrigado \xE2\x9D\xA4\xEF\xB8\x8F", "Obrigado  cora\xE7\xE3o "},
      {"Erdo\xC4\x9F" "an, \xC5\x81\xC3\xB3" "d\xC5\xBA", "Erdogan, L\xF3" "dz"},
      {"festa \xF0\x9F\x8E\x89\xF0\x9F\x8E\x82!", "festa !"},
      {"\xE4\xB8\xAD\xE6\x96\x87 ok", " ok"},
      {"\xEF\xBB\xBFin\xE2\x80\x8B" "cio", "incio"},  // a byte order mark and a zero-width space
      // combining accents on the letter before them
      {"Sa\xCC\x83o Jose\xCC\x81", "S\xE3o Jos\xE9"},
      {"x\xCC\x81 \xCC\x81", "x "},
      // two-byte C1 controls become the byte, as the two-byte decoding gave them
      {"\xC2\x85", "\x85"},
  };
  for (const Case& c : cases) EXPECT_EQ(ansi::speechTextFromUtf8(c.utf8), c.text) << c.utf8;
}

// A client that sends Windows-1252 keeps its text: what does not form UTF-8 passes as it is.
TEST(SpeechTextFromUtf8, KeepsBytesThatAreNotUtf8) {
  for (const std::string& text : {std::string("a\xE7\xE3o"), std::string("\xC3 b"), std::string("x\xC3"),
                                 std::string("\xE2\x82"), std::string("\xF0\x9F\x8E"), std::string("\xC0\xAF"),
                                 std::string("\xE0\x80\xAF"), std::string("\xED\xA0\x80"),
                                 std::string("\xF4\x90\x80\x80"), std::string("\x80\xBF"), std::string("\xFF\xFE")})
    EXPECT_EQ(ansi::speechTextFromUtf8(text), text) << testing::PrintToString(text);
}

TEST(SpeechTextFromUtf8, ReadsBackWhatTheProgramWritesAsUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ansi::speechTextFromUtf8(ansi::toUtf8(all)), all);
}
