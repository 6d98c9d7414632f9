// What the speech libraries are given of a client's text: bounded, and otherwise left alone.
#include "engines/engineText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace {

std::string times(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(EngineText, BoundsRunsTokensChainsAndControlBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // Ordinary text passes as it is.
      {"Hello, world. How are you?", "Hello, world. How are you?"},
      {"Ol\xE1, S\xE3o Paulo! R$ 10,00 \x80 5 \x96 12:30...", "Ol\xE1, S\xE3o Paulo! R$ 10,00 \x80 5 \x96 12:30..."},
      {"U.S.A. e.g. i.e. (\"quoted\").", "U.S.A. e.g. i.e. (\"quoted\")."},
      {"", ""},
      // Control bytes and the bytes the code page leaves undefined become blanks.
      {std::string("a\tb\nc\rd\0e\x01" "f\x7Fg", 13), "a b c d e f g"},
      {"\x81\x8D\x8F\x90\x9D", "     "},
      // Runs of symbols keep their first three.
      {times("!", 1000), "!!!"},
      {times("...", 20000), "..."},
      {times("?!", 25000), "?!?"},
      {"Wow!!!!!! Really?!?!", "Wow!!! Really?!?"},
      {"((((((x))))))", "(((x)))"},
      {"$\x80$\x80$\x80", "$\x80$"},
      {"!!!! !!!!", "!!! !!!"},
      {"a!!!!b!!!!c", "a!!!b!!!c"},
      // Tokens longer than 128 UTF-8 bytes are split; a byte above 0x7F counts as it will be sent.
      {times("a", 128), times("a", 128)},
      {times("a", 300), times("a", 128) + " " + times("a", 128) + " " + times("a", 44)},
      {times("\xE9", 100), times("\xE9", 64) + " " + times("\xE9", 36)},
      {times("ab1", 50) + " x", times("ab1", 42) + "ab " + "1" + times("ab1", 7) + " x"},
      // A chain of initials loses the point after every sixteenth, across blanks and punctuation.
      {times("a.", 20), times("a.", 15) + "a " + times("a.", 4)},
      {times("x.x. ", 10), times("x.x. ", 7) + "x.x  " + "x.x. x.x. "},
      {times("x.x.; ", 9), times("x.x.; ", 7) + "x.x ; " + "x.x.; "},
      // Letters that send eSpeak NG to two languages within a word are parted; one language's stay.
      {"\xD0\xDF \xDE\xDF \xDF\xF0\xDF \xFE\xDF \xDF\x83 x\xF0\xDFy", "\xD0 \xDF \xDE \xDF \xDF \xF0 \xDF \xFE \xDF \xDF \x83 x\xF0 \xDFy"},
      {"\xB5\xF1 \xD1\x83 \xD1\xD0 \xF1\xDF", "\xB5 \xF1 \xD1 \x83 \xD1 \xD0 \xF1 \xDF"},
      {"Stra\xDF" "e \xDEing \xF0" "a \x83oo a\xF1o \xF0\xFE\xD0 \xDF\xDF \xD1\xF1 \xB5\xB5",
       "Stra\xDF" "e \xDEing \xF0" "a \x83oo a\xF1o \xF0\xFE\xD0 \xDF\xDF \xD1\xF1 \xB5\xB5"},
      // Words between initials end the chain; so do numbers.
      {times("a. b. c. word ", 10), times("a. b. c. word ", 10)},
      {times("x.1.", 30), times("x.1.", 30)},
      {times("ab.", 30), times("ab.", 30)},
  };
  for (const Case& c : cases) EXPECT_EQ(engineText(c.in), c.out) << c.in.substr(0, 60);
}

// Whatever comes in, what goes out keeps every bound, and a second pass changes nothing.
TEST(EngineText, AnyBytesComeOutWithinTheBounds) {
  std::mt19937 random(11);
  const std::string pieces[] = {"a", "x.", "!", "...", " ", "\xE9", "\x80", "1", "?!", "\t", "Z.", "-",
                                "\xDF", "\xF0", std::string(40, 'a'), std::string(20, '\xFF'), times("x.", 10)};
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    int length = std::uniform_int_distribution<int>(0, 300)(random);
    for (int i = 0; i < length; ++i) {
      if (random() % 3 == 0) in += static_cast<char>(random() % 256);
      else in += pieces[random() % std::size(pieces)];
    }
    const std::string out = engineText(in);
    size_t symbols = 0, bytes = 0;
    for (char ch : out) {
      auto c = static_cast<unsigned char>(ch);
      ASSERT_FALSE(c < 0x20 || c == 0x7F) << "control byte left in round " << round;
      bool blank = c == ' ' || c == 0xA0;
      bool letterOrDigit = std::isalnum(c) || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
      bool surelySymbol = !blank && !letterOrDigit && (c < 0x80 || c == 0x80 || c == 0x96);
      symbols = surelySymbol ? symbols + 1 : 0;
      bytes = blank ? 0 : bytes + (c < 0x80 ? 1 : c < 0xA0 ? 3 : 2);
      ASSERT_LE(symbols, kEngineSymbolRun) << "round " << round;
      ASSERT_LE(bytes, kEngineTokenBytes) << "round " << round;
    }
    ASSERT_EQ(engineText(out), out) << "round " << round;
  }
}

}  // namespace
