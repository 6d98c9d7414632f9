#include "server/textFilters.h"

#include <gtest/gtest.h>

TEST(ParseLeadingInt, TakesOneNumberAndLeavesTheRest) {
  struct Case {
    std::string input;
    int32_t value;
    std::string rest;
  } cases[] = {
      {"  -12ab", -12, "ab"}, {"-", 0, ""},          {"+5", 0, "+5"},        {"", 0, ""},
      {"3 1 0", 3, " 1 0"},   {"abc", 0, "abc"},     {" \t7\r\n", 7, ""},    {"-x", 0, "x"},
      {"4294967297", 1, ""},  {"2147483648", INT32_MIN, ""},
  };
  for (auto& c : cases) {
    std::string s = c.input;
    EXPECT_EQ(parseLeadingInt(s), c.value) << c.input;
    EXPECT_EQ(s, c.rest) << c.input;
  }
}

TEST(ParseLeadingInt, SuccessiveCallsReadSuccessiveNumbers) {
  std::string s = "5 2 9";
  EXPECT_EQ(parseLeadingInt(s), 5);
  EXPECT_EQ(parseLeadingInt(s), 2);
  EXPECT_EQ(s, " 9");
}

TEST(SpellSymbols, SpellsPunctuationAfterTheCommand) {
  struct Case {
    std::string input, output;
  } cases[] = {
      {"~Da.b", "a ponto b"},
      {"~D", ""},
      {"~", ""},
      {"~D(a)", "(a)"},
      {"~Dx/y", "x barra y"},
      {"~D!#$&-.:;=?@\\_~", " exclama\xE7\xE3o  sinal de n\xFAmero  cifr\xE3o  \xEA comercial  tra\xE7o  ponto "
                            " dois pontos  ponto e v\xEDrgula  igual  interroga\xE7\xE3o  arr\xF4" "ba  contrabarra "
                            " sublinhado  til "},
      {"~D\"%'()*+,<>[]^`{|}\xE1", "\"%'()*+,<>[]^`{|}\xE1"},
  };
  for (auto& c : cases) EXPECT_EQ(spellSymbols(c.input), c.output) << c.input;
}

TEST(DecodeUtf8Pairs, DecodesTwoByteSequencesOnly) {
  struct Case {
    std::string input, output;
  } cases[] = {
      {"a\xC3\xA7\xC3\xA3o", "a\xE7\xE3o"},
      {"\xC3 b", "\xE0" "b"},
      {"x\xC3", "x\xE0"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"", ""},
      {"\xC4\x80", std::string(1, '\0')},  // U+0100 keeps its low eight bits
      {"plain", "plain"},
  };
  for (auto& c : cases) EXPECT_EQ(decodeUtf8Pairs(c.input), c.output) << c.input;
}
