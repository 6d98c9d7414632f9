#include "synth/transcribe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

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

// A token marked with a pattern, and the lines the pass writes: a header, a phone as a rule's
// output writes it (">a" stressed), the end of a word.
Token token(const std::string& text, const char* pattern = "555") { return {text, "XX", pattern}; }
PhoneLine header(const std::string& text, const char* pattern = "555") { return PhoneLine::word(text, pattern); }
PhoneLine phone(const char* output) { return phoneOfRuleOutput(output); }
const PhoneLine kEnd = PhoneLine::wordEnd();
const PhoneLine kBoundaryPause = PhoneLine::phone("__");

class TranscriptionPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadRules(dir.write("portug.nrl", kRules), voice.rules));
    ASSERT_TRUE(loadExceptions(dir.write("portug.exc", "kasa=kaza\n"), voice.exceptions));
  }

  FixtureDir dir;
  VoiceData voice;
};

TEST_F(TranscriptionPass, EmptyListGivesOnlyTheClosingBoundary) {
  EXPECT_EQ(transcribeTokens(voice, {}), PhoneLines{kBoundaryPause});
}

TEST_F(TranscriptionPass, HeadersPhraseMarkersAndWords) {
  EXPECT_EQ(transcribeTokens(voice, {token(""), token("Casa", "468")}),
            (PhoneLines{header(""), kBoundaryPause, kEnd, header("Casa", "468"), phone("k"), phone(">a"), phone("s"),
                        phone("a"), kEnd, kBoundaryPause}));
  // a token whose pattern was cut short is a phrase marker as well when it has no text
  EXPECT_EQ(transcribeTokens(voice, {token("", "55")}), (PhoneLines{header("", "55"), kBoundaryPause, kEnd, kBoundaryPause}));
}

TEST_F(TranscriptionPass, PunctuationTokensWriteOnePause) {
  struct Case {
    const char* text;
    const char* pause;  // "" for none
  } cases[] = {
      {"!", "_!"}, {"(", "_("}, {")", "_)"}, {",", "_,"}, {".", "_."}, {":", "_:"},
      {";", "_;"}, {"?", "_?"}, {" ", ""},   {", ", "_,"},
  };
  for (const auto& c : cases) {
    PhoneLines expected{header(c.text)};
    if (*c.pause) expected.push_back(PhoneLine::phone(c.pause));
    expected.push_back(kBoundaryPause);
    EXPECT_EQ(transcribeTokens(voice, {token(c.text)}), expected) << c.text;
  }
}

TEST_F(TranscriptionPass, HyphenTakesTheWordPath) {
  EXPECT_EQ(transcribeTokens(voice, {token("-")}), (PhoneLines{header("-"), kEnd, kBoundaryPause}));
}

// Whether the word's transcription carries a stress mark.
bool stressed(const VoiceData& voice, const char* word) {
  for (const PhoneLine& line : transcribeTokens(voice, {token(word)}))
    if (line.Stressed) return true;
  return false;
}

TEST_F(TranscriptionPass, ShortAndListedWordsAreUnstressed) {
  for (const char* word : {"de", "O", "por", "das", "dos", "com", "n\xE3o", "N\xC3O", "sim"})
    EXPECT_FALSE(stressed(voice, word)) << word;
  for (const char* word : {"n\xF3s", "casa", "sins", "poros"}) EXPECT_TRUE(stressed(voice, word)) << word;
  EXPECT_TRUE(isUnstressedWord(""));
  EXPECT_FALSE(isUnstressedWord("MAR"));
}

TEST_F(TranscriptionPass, ExceptionReplacesTheWordBeforeStressAndRules) {
  EXPECT_EQ(transcribeTokens(voice, {token("kasas")}),
            (PhoneLines{header("kasas"), phone("k"), phone(">a"), phone("z"), phone("a"), phone("s2"), kEnd,
                        kBoundaryPause}));
  PhoneLines out;
  transcribeWordToken(voice, "KASA", out);
  EXPECT_EQ(out, (PhoneLines{phone("k"), phone(">a"), phone("z"), phone("a"), kEnd}));
}

TEST_F(TranscriptionPass, TokenIsCutTo999Characters) {
  PhoneLines out = transcribeTokens(voice, {token(std::string(1200, 'b'))});
  EXPECT_EQ(out.size(), 1u + 999 + 1 + 1);
}

TEST_F(TranscriptionPass, FinalR2AndS2BeforeAVowelSound) {
  struct Case {
    std::vector<std::string> words;
    const char* expectedLast;  // the last phoneme of the first word
  } cases[] = {
      {{"mar", "azul"}, "r"},
      {{"mas", "ovo"}, "z"},
      {{"mar", "ilha"}, "r"},
      {{"mar", "uva"}, "r"},
      {{"mas", "waffle"}, "z"},
      {{"mas", "ypsilon"}, "z"},
      {{"por", "\xE1gua"}, "r"},  // ÁGUA begins with the stressed a
      {{"mar", "beira"}, "r2"},
      {{"mar", ",", "azul"}, "r2"},  // a pause breaks the liaison
      {{"mar", "", "azul"}, "r2"},   // so does a phrase marker
      {{"mas", "qual"}, "s2"},       // Q writes an upper-case E: only lower case counts
      {{"mal", "azul"}, "l"},
  };
  for (const auto& c : cases) {
    Tokens tokens;
    for (const std::string& word : c.words) tokens.push_back(token(word));
    PhoneLines out = transcribeTokens(voice, tokens);
    // the first word's header, its phones, the end of the word, the second header
    size_t second = 1;
    while (out[second].Type != PhoneLine::Kind::Word) ++second;
    EXPECT_EQ(out[second - 2].Name, c.expectedLast) << c.words[0] << " " << c.words.back();
  }
}

// A vowel carrying the mark that ends the lengthening is no vowel sound to link to.
TEST_F(TranscriptionPass, MarkedPhonesDoNotLink) {
  ASSERT_TRUE(loadRules(dir.write("portug.nrl", "(R)%=r2\n(A)=\xA8" "a\n(M)=m\n(Z)=z\n(U)=u\n(L)=l\n"), voice.rules));
  PhoneLines out = transcribeTokens(voice, {token("mar"), token("azul")});
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[3], phone("r2"));
  EXPECT_TRUE(out[6].EndsLengthening);
}

TEST_F(TranscriptionPass, ListEndingOnAPhraseMarkerIsNotReadPastItsEnd) {
  PhoneLines out = transcribeTokens(voice, {token("mar"), token("")});
  EXPECT_EQ(out, (PhoneLines{header("mar"), phone("m"), phone(">a"), phone("r2"), kEnd, header(""), kBoundaryPause,
                             kEnd, kBoundaryPause}));
}

// The rules' own notation for a phone: marks in front, a pause with its length.
TEST(phoneOfRuleOutput, ReadsTheMarksAndPauses) {
  struct Case {
    const char* output;
    PhoneLine::Kind type;
    const char* name;
    bool stressed, endsLengthening, timed;
    int64_t ms;
  } cases[] = {
      {"", PhoneLine::Kind::WordEnd, "", false, false, false, 0},
      {"a", PhoneLine::Kind::Phone, "a", false, false, false, 0},
      {">a", PhoneLine::Kind::Phone, "a", true, false, false, 0},
      {">\xA8" "a", PhoneLine::Kind::Phone, "a", true, true, false, 0},
      {"\xA8" "a", PhoneLine::Kind::Phone, "a", false, true, false, 0},
      {"\xA8>a", PhoneLine::Kind::Phone, ">a", false, true, false, 0},
      {">", PhoneLine::Kind::Phone, "", true, false, false, 0},
      {"_", PhoneLine::Kind::Phone, "_", false, false, false, 0},
      {"_,", PhoneLine::Kind::Phone, "_,", false, false, false, 0},
      {"_ 1500", PhoneLine::Kind::Phone, "_", false, false, true, 1500},
      {"_  40 ", PhoneLine::Kind::Phone, "_", false, false, true, 40},
      {">_ 100", PhoneLine::Kind::Phone, "_", true, false, true, 100},
  };
  for (const Case& c : cases) {
    const PhoneLine p = phoneOfRuleOutput(c.output);
    EXPECT_EQ(p.Type, c.type) << c.output;
    EXPECT_EQ(p.Name, c.name) << c.output;
    EXPECT_EQ(p.Stressed, c.stressed) << c.output;
    EXPECT_EQ(p.EndsLengthening, c.endsLengthening) << c.output;
    EXPECT_EQ(p.Timed, c.timed) << c.output;
    EXPECT_EQ(p.DurationMs, c.ms) << c.output;
  }
  for (const char* bad : {"_ abc", "_ ", "_ 12x", "_ 99999999999"})
    EXPECT_THROW(phoneOfRuleOutput(bad), std::invalid_argument) << bad;
}

}  // namespace
