/*
 * Checks the text steps a client's line passes through, with tables of inputs and expected
 * results. The first tests call one filter at a time: reading a leading number, spelling symbols,
 * decoding two-byte UTF-8 and naming typographic marks. The last test chains UTF-8 decoding and
 * line normalisation with the dictionaries from the data folder, so it needs the source tree at
 * run time. Expected texts are Windows-1252 bytes, which is why accented letters appear as single
 * hex escapes.
 */
#include "common/textFilters.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/speechText.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"

// The parser shortens its argument in place, so both the value and the remainder are checked. A
// lone minus is consumed and gives 0, while a plus is not accepted and stays in the text. Values
// wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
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
  // This call leaves " 2 9"; the next one skips the leading blank itself, so callers need not trim
  // between numbers.
  EXPECT_EQ(parseLeadingInt(s), 5);
  EXPECT_EQ(parseLeadingInt(s), 2);
  EXPECT_EQ(s, " 9");
}

TEST(SpellSymbols, SpellsPunctuationAfterTheCommand) {
  struct Case {
    // A literal is split after a hex escape when the next character is also a hex digit, as in
    // "\xF4" "ba"; joined, the escape would swallow that letter.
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
  // The two command characters are dropped, and a spelled mark gets a blank on both sides, so
  // neighbouring marks are separated by two. The last row holds characters that must pass
  // unchanged.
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
  // A lead byte takes the next byte without checking it: C3 gives C0, the low six bits of a blank
  // give 20, and together they make E0, so the blank is lost. A C3 at the end gives the same E0.
  for (auto& c : cases) EXPECT_EQ(decodeUtf8Pairs(c.input), c.output) << c.input;
}

TEST(SpellTypography, NamesTheMarksRunningTextKeepsSilent) {
  struct Case {
    std::string input, output;
  } cases[] = {
      {"\"a\" 'b'", " aspas a aspas   ap\xF3strofo b ap\xF3strofo "},
      {"\x93" "a\x94 \x91" "b\x92 \xAB" "c\xBB \x84" "d\x93",
       " abre aspas a fecha aspas   abre aspas simples b ap\xF3strofo   abre aspas angulares c fecha aspas angulares "
       "  aspas baixas d abre aspas "},
      {"a\x96" "b\x97" "c\x85\x95", "a tra\xE7o b travess\xE3o c retic\xEAncias  marcador "},
      {"", ""},
      {"sem marcas, a\xE7\xE3o!", "sem marcas, a\xE7\xE3o!"},
  };
  // The closing single quote \x92 is named as an apostrophe, unlike \x91, because it is also the
  // apostrophe of running text.
  for (auto& c : cases) EXPECT_EQ(spellTypography(c.input), c.output) << c.input;
}

// A client's UTF-8 line as the server decodes it, read by Velisa's text stages with its own
// dictionaries: the cases of each kind of writing, and characters outside Windows-1252.
TEST(ClientLinesThroughVelisa, ReadRunningTextFromUtf8) {
  const std::string data = std::string(VOZUREDA_SOURCE_DIR) + "/data/";
  VoiceData voice;
  ASSERT_TRUE(loadExceptions(data + "portug.exc", voice.exceptions));
  ASSERT_TRUE(loadAbbreviations(data + "portug.abr", voice.abbreviations));
  // Splits on whitespace and joins with single blanks, so the table need not follow the exact
  // spacing the stages leave. A blank before a comma still counts, as in "oito , limitada".
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
  };
  struct Case {
    std::string utf8, words;  // the line as UTF-8 bytes; the words in Windows-1252
  } cases[] = {
      {"R$ 12,90", "doze reais e noventa centavos"},
      {"22/04/2024", "vinte e dois de abril de dois mil e vinte e quatro"},
      {"\xC3\xA0s 9h15", "\xE0s nove e quinze"},
      {"s\xC3\xA9" "culo XIX, Henrique VIII", "s\xE9" "culo dezenove, Henrique oitavo"},
      {"\xE2\x80\x9C" "aspas\xE2\x80\x9D, \xE2\x80\x94 , \xE2\x80\xA6 , \xE2\x80\xA2", "aspas, , , ... , ,"},
      {"42 km, 3 kg, 35\xC2\xB0" "C, 60 m\xC2\xB2",
       "quarenta e dois quil\xF4metros, tr\xEAs quilos, trinta e cinco graus, sessenta metros quadrados"},
      {"UFMG, IPVA", "u \xE9" "fe \xEAme g\xEA, i p\xEA v\xEA \xE1"},
      {"n\xC2\xBA 48, Ltda., &", "n\xFAmero quarenta e oito , limitada, e"},
      {"2 mesas, 300 crian\xC3\xA7" "as, 1 semana", "duas mesas, trezentas crian\xE7" "as, uma semana"},
      {"(11) 3456-7890", "onze, tr\xEAs quatro cinco seis, sete oito nove zero"},
      {"Arquivo \xE2\x86\x92 Salvar \xF0\x9F\x8E\x89", "Arquivo seta Salvar"},
      {"30 \xE2\x84\x83 e \xE2\x84\x96 5", "trinta graus e n\xFAmero cinco"},
      {"Erdo\xC4\x9F" "an em Sa\xCC\x83o Paulo", "Erdogan em S\xE3o Paulo"},  // ã with a combining tilde
  };
  for (const Case& c : cases) EXPECT_EQ(words(normaliseLine(voice, ansi::speechTextFromUtf8(c.utf8))), c.words) << c.utf8;
}
