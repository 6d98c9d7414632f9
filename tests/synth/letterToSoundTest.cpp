#include "synth/letterToSound.h"

#include <gtest/gtest.h>

#include "tests/synth/fixtureDir.h"

namespace {

class RuleBase : public ::testing::Test {
 protected:
  void load(std::string_view text) { ASSERT_TRUE(loadRules(dir.write("portug.nrl", text), rules)); }

  // The phoneme lines of a word, the closing empty line included.
  StringList transcribe(std::string_view word, int stress = 0) {
    StringList out;
    transcribeWord(rules, word, stress, out);
    return out;
  }

  FixtureDir dir;
  LetterToSoundRules rules;
};

// Every single letter has a plain rule, so a context rule shows by writing its own output.
const char* const kPlainLetters =
    "(A)=a\n(B)=b\n(C)=c\n(E)=e\n(H)=h\n(L)=l\n(N)=n\n(O)=o\n(R)=r\n(S)=s\n(T)=t\n(U)=u\n(\xC1)=A\n";

struct PatternCase {
  const char* rule;  // tried before the plain letters
  const char* word;
  StringList expected;
};

TEST_F(RuleBase, ContextPatternCharacters) {
  const PatternCase cases[] = {
      // left "%": start of the word only
      {"%(A)=x", "AA", {"x", "a", ""}},
      // right "%": end of the word only
      {"(A)%=x", "AA", {"a", "x", ""}},
      // left "#" and right "#": vowels; they fail outside the word
      {"#(B)#=x", "ABE", {"a", "x", "e", ""}},
      {"#(B)#=x", "ABT", {"a", "b", "t", ""}},
      {"#(B)=x", "B", {"b", ""}},
      {"(B)#=x", "AB", {"a", "b", ""}},
      {"#(B)=x", "\xC1" "B", {"A", "x", ""}},
      // left "]" a back vowel; "]#" is read from its end: vowel before the target, back vowel before that
      {"]#(B)=x", "OEB", {"o", "e", "x", ""}},
      {"]#(B)=x", "EOB", {"e", "o", "b", ""}},
      {"](B)=x", "EB", {"e", "b", ""}},
      // left "_": a vowel, or the start of the word
      {"_(B)=x", "B", {"x", ""}},
      {"_(B)=x", "AB", {"a", "x", ""}},
      {"_(B)=x", "TB", {"t", "b", ""}},
      {"%_(B)=x", "AB", {"a", "x", ""}},
      // left "|": one of N R S
      {"|(A)=x", "NA", {"n", "x", ""}},
      {"|(A)=x", "RA", {"r", "x", ""}},
      {"|(A)=x", "SA", {"s", "x", ""}},
      {"|(A)=x", "TA", {"t", "a", ""}},
      // right "+": a front vowel
      {"(C)+=x", "CE", {"x", "e", ""}},
      {"(C)+=x", "CA", {"c", "a", ""}},
      // right "&": one of L M N R Z
      {"(A)&=x", "AN", {"x", "n", ""}},
      {"(A)&=x", "AT", {"a", "t", ""}},
      // right "\": an S if there is one, never failing; "\#" is S + vowel or a vowel
      {"(A)\\#=x", "ASE", {"x", "s", "e", ""}},
      {"(A)\\#=x", "AE", {"x", "e", ""}},
      {"(A)\\#=x", "AST", {"a", "s", "t", ""}},
      {"(A)\\=x", "A", {"x", ""}},
      // right "[": end of the word or a consonant other than H, looking ahead only
      {"(A)[=x", "A", {"x", ""}},
      {"(A)[=x", "AT", {"x", "t", ""}},
      {"(A)[=x", "AH", {"a", "h", ""}},
      {"(A)[=x", "AE", {"a", "e", ""}},
      {"(A)[T=x", "AT", {"x", "t", ""}},
      // right "*": a consonant other than L and R, looking ahead only; fails at the end
      {"(A)*=x", "A", {"a", ""}},
      {"(A)*=x", "AT", {"x", "t", ""}},
      {"(A)*=x", "AL", {"a", "l", ""}},
      {"(A)*=x", "AR", {"a", "r", ""}},
      {"(A)*T=x", "AT", {"x", "t", ""}},
      // any other character stands for itself, on both sides
      {"L(A)N=x", "LAN", {"l", "x", "n", ""}},
      {"L(A)N=x", "LAT", {"l", "a", "t", ""}},
      // "_" and "|" are only special on the left, "+" and "&" only on the right
      {"(A)_=x", "A_", {"x", ""}},
      {"+(A)=x", "EA", {"e", "a", ""}},
      // a target runs inside the word only, and is compared literally (case included)
      {"(AB)=x", "A", {"a", ""}},
      {"(a)=x", "A", {"a", ""}},
      // an accented letter in a context stands for itself only, not for its plain vowel
      {"\xCA(B)=x", "EB", {"e", "b", ""}},
      {"\xCA(B)=x", "\xCA" "B", {"x", ""}},
      {"(B)\xCA=x", "BE", {"b", "e", ""}},
      {"(B)\xCA=x", "B\xCA", {"x", ""}},
      {"(B)\xC9=x", "B\xCA", {"b", ""}},
  };
  for (const auto& c : cases) {
    load(std::string(c.rule) + "\n" + kPlainLetters);
    EXPECT_EQ(transcribe(c.word), c.expected) << c.rule << " on " << c.word;
  }
}

TEST_F(RuleBase, MultiLetterTargetMovesPastAllItsLetters) {
  load(std::string("(QU)=k\n") + kPlainLetters);
  // At position 3 QU matches and the scan goes on at 5: no rule of U is tried at 4.
  EXPECT_EQ(transcribe("AQUE"), (StringList{"a", "k", "e", ""}));
}

TEST_F(RuleBase, FirstMatchingRuleOfTheListWins) {
  load("(A)=first\n(A)=second\n(AB)=ab\n");
  EXPECT_EQ(transcribe("AB"), (StringList{"first", ""}));
  load("(AB)=ab\n(A)=first\n");
  EXPECT_EQ(transcribe("AB"), (StringList{"ab", ""}));
}

TEST_F(RuleBase, StressMarkGoesInFrontOfTheFirstOutputFromTheStressedLetterOn) {
  load("(C)=k\n(A)=a\n(S)=z\n(H)=\n(QU)=k\n(E)=e\n");
  EXPECT_EQ(transcribe("CASA", 2), (StringList{"k", ">a", "z", "a", ""}));
  EXPECT_EQ(transcribe("CASA", 1), (StringList{">k", "a", "z", "a", ""}));
  EXPECT_EQ(transcribe("CASA", 0), (StringList{"k", "a", "z", "a", ""}));
  EXPECT_EQ(transcribe("CASA", -3), (StringList{"k", "a", "z", "a", ""}));
  // the stressed letter is silent: the next output carries the mark
  EXPECT_EQ(transcribe("AHA", 2), (StringList{"a", ">a", ""}));
  // the stressed letter sits inside a target that began before it
  EXPECT_EQ(transcribe("AQUE", 3), (StringList{"a", "k", ">e", ""}));
  // past the end of the word: no mark at all
  EXPECT_EQ(transcribe("CASA", 9), (StringList{"k", "a", "z", "a", ""}));
}

TEST_F(RuleBase, StressMarkIsWrittenOnceEvenInVeryLongWords) {
  load("(A)=a\n");
  StringList out = transcribe(std::string(300, 'A'), 1);
  int marks = 0;
  for (const auto& line : out) marks += line[0] == '>';
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(out.size(), 301u);
}

TEST_F(RuleBase, AmpersandSplitsAnOutputIntoLines) {
  load("(A)=a&b\n(B)=c&\n(C)=&\n");
  EXPECT_EQ(transcribe("A"), (StringList{"a", "b", ""}));
  EXPECT_EQ(transcribe("B"), (StringList{"c", "", ""}));
  EXPECT_EQ(transcribe("C"), (StringList{"", "", ""}));
}

TEST_F(RuleBase, ChosenMidVowelReplacesOnlyTheSameFamilyAtItsLetter) {
  load("(EU)=\xA8" "e&w\n(OR)=oo&r\n(A)=a\n(B)=b\n(E)=ee\n(O)=o\n");
  struct Case {
    const char* word;
    MidVowelChoice choice;
    StringList expected;
  } cases[] = {
      {"BEBO", {2, "e"}, {"b", ">e", "b", "o", ""}},
      {"BEBO", {4, "oo"}, {"b", ">ee", "b", "oo", ""}},
      // the first phoneme of a longer output, its bridge mark kept
      {"BEUB", {2, "ee"}, {"b", ">\xA8" "ee", "w", "b", ""}},
      {"BORA", {2, "o"}, {"b", ">o", "r", "a", ""}},
      // another family, another letter, or a letter inside a target: the rules' own output
      {"BEBO", {2, "o"}, {"b", ">ee", "b", "o", ""}},
      {"BABA", {2, "ee"}, {"b", ">a", "b", "a", ""}},
      {"BORA", {3, "o"}, {"b", ">oo", "r", "a", ""}},
      {"BEBO", {0, "e"}, {"b", ">ee", "b", "o", ""}},
  };
  for (const auto& c : cases) {
    StringList out;
    transcribeWord(rules, c.word, 2, out, c.choice);
    EXPECT_EQ(out, c.expected) << c.word << " at " << c.choice.Position;
  }
}

TEST_F(RuleBase, OnlyElevenCharactersOfAnOutputTakeEffect) {
  load("(A)=abcdefghijklmnopqrstuvwxyz\n");
  EXPECT_EQ(rules.of('A').at(0).Output, "abcdefghijklmnopqrst");
  EXPECT_EQ(transcribe("A"), (StringList{"abcdefghijk", ""}));
}

TEST_F(RuleBase, WordsWithoutRulesGiveOneEmptyLine) {
  rules = {};
  EXPECT_EQ(transcribe("CASA", 2), StringList{""});
  EXPECT_EQ(transcribe("", 0), StringList{""});
  load("(A)=a\n");
  EXPECT_EQ(transcribe("XYZ", 2), StringList{""});
  // a control byte has no list and is passed over
  EXPECT_EQ(transcribe("A\x01" "A"), (StringList{"a", "a", ""}));
  EXPECT_EQ(transcribe("\xFF\x80"), StringList{""});
}

struct ParseCase {
  const char* line;
  unsigned char list;
  SoundRule rule;
};

TEST_F(RuleBase, LinesAreSplitIntoFourFieldsCutToTheirCapacity) {
  const ParseCase cases[] = {
      {"#(S)#=z", 'S', {"#", "S", "#", "z"}},
      {"ABCDEFG(HIJKLMN)OPQRSTU=abcdefghijklmnopqrstuvwxyz", 'H',
       {"ABCDE", "HIJKL", "OPQRS", "abcdefghijklmnopqrst"}},
      {"(A)=a|remark = (x)", 'A', {"", "A", "", "a"}},
      {"(A)B", 'A', {"", "A", "B", ""}},
      {"(AB", 'A', {"", "AB", "", ""}},
      {"(A)==x", 'A', {"", "A", "", "=x"}},
      {" ;(A)=x", 'A', {" ;", "A", "", "x"}},
      {"(A) = x ", 'A', {"", "A", " ", " x "}},
      {"(\xC7)=s", 0xC7, {"", "\xC7", "", "s"}},
      {"(AB)=", 'A', {"", "AB", "", ""}},
  };
  for (const auto& c : cases) {
    load(std::string(c.line) + "\n");
    ASSERT_EQ(rules.of(c.list).size(), 1u) << c.line;
    const SoundRule& r = rules.of(c.list)[0];
    EXPECT_EQ(r.Left, c.rule.Left) << c.line;
    EXPECT_EQ(r.Target, c.rule.Target) << c.line;
    EXPECT_EQ(r.Right, c.rule.Right) << c.line;
    EXPECT_EQ(r.Output, c.rule.Output) << c.line;
  }
}

TEST_F(RuleBase, CommentsBlankLinesAndLinesWithoutTarget) {
  ::testing::internal::CaptureStderr();
  load(";(A)=comment\n"
       "\n"
       "   \n"
       "(A)=a\n"
       "ABC\n"
       "()=x\n"
       "(\t)=tab\n"
       "(B)=b\n");
  size_t total = 0;
  for (const auto& list : rules.ByFirstLetter) total += list.size();
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(transcribe("AB"), (StringList{"a", "b", ""}));
  // the comment and the blank lines are not worth a warning; the three unusable rules are
  EXPECT_EQ(rules.SkippedLines, (std::vector<int>{5, 6, 7}));
  std::string path = dir.path("portug.nrl");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            path + ":5: regra sem alvo ignorada\n" + path + ":6: regra sem alvo ignorada\n" + path +
                ":7: regra sem alvo ignorada\n");
}

TEST_F(RuleBase, LineEnds) {
  // CR LF ends a line; a CR elsewhere is dropped; the last line needs no line end
  load("(A)=a\r\n(B)=b\rc\r\n(C)=c");
  EXPECT_EQ(transcribe("ABC"), (StringList{"a", "bc", "c", ""}));
}

TEST_F(RuleBase, LoadingReplacesTheRulesAndAMissingFileLeavesNone) {
  load("(A)=first\n");
  load("(A)=second\n");
  EXPECT_EQ(transcribe("A"), (StringList{"second", ""}));
  EXPECT_FALSE(loadRules(dir.path("absent.nrl"), rules));
  EXPECT_EQ(transcribe("A"), StringList{""});
  load("(A)=a\n");
  rules = {};
  EXPECT_EQ(transcribe("A"), StringList{""});
}

TEST_F(RuleBase, AFolderCannotBeReadAsRules) {
  EXPECT_THROW(loadRules(dir.path(), rules), std::ios_base::failure);
}

}  // namespace
