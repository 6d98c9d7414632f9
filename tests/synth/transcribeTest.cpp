#include "synth/transcribe.h"

#include <gtest/gtest.h>

#include "synth/voiceData.h"
#include "tests/synth/fixtureDir.h"

namespace {

// Each letter writes itself in lower case; a final R or S is the coda r2 or s2, Ã is the nasal @,
// Ó the open oo, Á plain a, Q an upper-case E, and a hyphen has no rule.
const char* const kRules =
    "; fixture rules\n"
    "(R)%=r2\n(S)%=s2\n(\xC3)=@\n(\xD3)=oo\n(\xC1)=a\n(E)=e\n"
    "(A)=a\n(B)=b\n(C)=k\n(D)=d\n(I)=i\n(K)=k\n(L)=l\n(M)=m\n(N)=n\n(O)=o\n(P)=p\n(R)=r\n(S)=s\n"
    "(T)=t\n(U)=u\n(Z)=z\n(W)=w\n(Y)=y\n(Q)=E\n";

class TranscriptionPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadRules(dir.write("portug.nrl", kRules), voice.rules));
    ASSERT_TRUE(LoadExceptions(dir.write("portug.exc", "kasa=kaza\n"), voice.exceptions));
  }

  FixtureDir dir;
  VoiceData voice;
};

TEST_F(TranscriptionPass, EmptyListGivesOnlyTheClosingBoundary) {
  EXPECT_EQ(TranscribeTokens(voice, {}), StringList{"__"});
}

TEST_F(TranscriptionPass, HeadersPhraseMarkersAndWords) {
  EXPECT_EQ(TranscribeTokens(voice, {"555|", "468|Casa"}),
            (StringList{";555|", "__", "", ";468|Casa", "k", ">a", "s", "a", "", "__"}));
  // a line too short to hold a token is a phrase marker as well
  EXPECT_EQ(TranscribeTokens(voice, {"55"}), (StringList{";55", "__", "", "__"}));
}

TEST_F(TranscriptionPass, PunctuationTokensWriteOnePauseLine) {
  struct Case {
    const char* line;
    StringList expected;
  } cases[] = {
      {"555|!", {";555|!", "_!", "__"}},  {"555|(", {";555|(", "_(", "__"}}, {"555|)", {";555|)", "_)", "__"}},
      {"555|,", {";555|,", "_,", "__"}},  {"555|.", {";555|.", "_.", "__"}}, {"555|:", {";555|:", "_:", "__"}},
      {"555|;", {";555|;", "_;", "__"}},  {"555|?", {";555|?", "_?", "__"}}, {"555| ", {";555| ", "__"}},
      {"555|, ", {";555|, ", "_,", "__"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TranscribeTokens(voice, {c.line}), c.expected) << c.line;
}

TEST_F(TranscriptionPass, HyphenTakesTheWordPath) {
  EXPECT_EQ(TranscribeTokens(voice, {"555|-"}), (StringList{";555|-", "", "__"}));
}

// Whether the word's transcription carries a stress mark.
bool stressed(const VoiceData& voice, const char* word) {
  StringList out = TranscribeTokens(voice, {std::string("555|") + word});
  for (const auto& line : out)
    if (!line.empty() && line[0] == '>') return true;
  return false;
}

TEST_F(TranscriptionPass, ShortAndListedWordsAreUnstressed) {
  for (const char* word : {"de", "O", "por", "das", "dos", "com", "n\xE3o", "N\xC3O", "sim"})
    EXPECT_FALSE(stressed(voice, word)) << word;
  for (const char* word : {"n\xF3s", "casa", "sins", "poros"}) EXPECT_TRUE(stressed(voice, word)) << word;
  EXPECT_TRUE(IsUnstressedWord(""));
  EXPECT_FALSE(IsUnstressedWord("MAR"));
}

TEST_F(TranscriptionPass, ExceptionReplacesTheWordBeforeStressAndRules) {
  EXPECT_EQ(TranscribeTokens(voice, {"555|kasas"}),
            (StringList{";555|kasas", "k", ">a", "z", "a", "s2", "", "__"}));
  StringList out;
  TranscribeWordToken(voice, "KASA", out);
  EXPECT_EQ(out, (StringList{"k", ">a", "z", "a", ""}));
}

TEST_F(TranscriptionPass, TokenIsCutTo999Characters) {
  StringList out = TranscribeTokens(voice, {"555|" + std::string(1200, 'b')});
  EXPECT_EQ(out.size(), 1u + 999 + 1 + 1);
}

TEST_F(TranscriptionPass, FinalR2AndS2BeforeAVowelSound) {
  struct Case {
    StringList tokens;
    const char* expectedLast;  // the last phoneme of the first word
  } cases[] = {
      {{"555|mar", "555|azul"}, "r"},
      {{"555|mas", "555|ovo"}, "z"},
      {{"555|mar", "555|ilha"}, "r"},
      {{"555|mar", "555|uva"}, "r"},
      {{"555|mas", "555|waffle"}, "z"},
      {{"555|mas", "555|ypsilon"}, "z"},
      {{"555|por", "555|\xE1gua"}, "r"},  // ÁGUA begins with the stressed >a
      {{"555|mar", "555|beira"}, "r2"},
      {{"555|mar", "555|,", "555|azul"}, "r2"},  // a pause breaks the liaison
      {{"555|mar", "555|", "555|azul"}, "r2"},   // so does a phrase marker
      {{"555|mas", "555|qual"}, "s2"},           // Q writes an upper-case E: only lower case counts
      {{"555|mal", "555|azul"}, "l"},
  };
  for (const auto& c : cases) {
    StringList out = TranscribeTokens(voice, c.tokens);
    // ;555|first, phonemes..., "", ;555|second
    size_t header = 1;
    while (out[header][0] != ';') ++header;
    EXPECT_EQ(out[header - 2], c.expectedLast) << c.tokens[0] << " " << c.tokens.back();
  }
}

TEST_F(TranscriptionPass, ListEndingOnAPhraseMarkerIsNotReadPastItsEnd) {
  StringList out = TranscribeTokens(voice, {"555|mar", "555|"});
  EXPECT_EQ(out, (StringList{";555|mar", "m", ">a", "r2", "", ";555|", "__", "", "__"}));
}

}  // namespace
