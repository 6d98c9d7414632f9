// Segmentation, pitch marking and phoneme-line generation over tables set up by each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/prosody.h"
#include "synth/utterance.h"
#include "synth/voiceData.h"

namespace fs = std::filesystem;

namespace {

// A segment: the token with its code; a marked one with its pattern as well.
Token seg(const std::string& code, const std::string& text) { return {text, code, ""}; }
Token marked(const std::string& pattern, const std::string& text, const std::string& code = "XX") {
  return {text, code, pattern};
}
const Token kBoundary = seg("--", "");

// A header of the transcription pass, and a phone as a rule's output writes it (">a" stressed).
PhoneLine W(const std::string& pattern, const std::string& text) { return PhoneLine::word(text, pattern); }
PhoneLine P(const std::string& output) { return phoneOfRuleOutput(output); }

class PhoneLinesTest : public ::testing::Test {
 protected:
  // The phones of the transcription pass's lines, in the MBROLA phoneme format.
  StringList phoLines(const PhoneLines& phonemes, double durationFactor, double pitchFactor) {
    return formatPhoneLines(makePhonemeLines(voice, carry, phonemes, durationFactor, pitchFactor));
  }

  void durations(std::initializer_list<DurationEntry> entries) { voice.prosody.DurationTable.assign(entries); }

  // Loads a diphone list that holds exactly these pairs.
  void diphones(std::initializer_list<const char*> pairs) {
    fs::path path = fs::path(::testing::TempDir()) / ("phoneLines_" + std::to_string(::getpid()) + ".dfn");
    {
      std::ofstream out(path, std::ios::binary);
      for (const char* pair : pairs) out << pair << "\n";
    }
    ASSERT_TRUE(loadDiphones(path.string(), voice.diphones));
    fs::remove(path);
  }

  VoiceData voice;  // empty tables, base pitch 230 Hz
  PhoneLineCarry carry;  // as at program start
};

TEST_F(PhoneLinesTest, SegmentsTheTextIntoWordsAndMarks) {
  voice.prosody.KeyTable = {{"DE", "PR"}, {"QUE", "QU"}};
  struct Case {
    std::string text;
    Tokens segments;
  } cases[] = {
      {"", {kBoundary}},
      {"   ", {kBoundary}},
      {"Ol\xE1, mundo.", {kBoundary, seg("XX", "Ol\xE1"), seg(",,", ","), seg("XX", "mundo"), seg("..", "."), kBoundary}},
      {"casa  de  pedra", {kBoundary, seg("XX", "casa"), seg("PR", "de"), seg("XX", "pedra")}},
      {"Que QUE que", {kBoundary, seg("QU", "Que"), seg("QU", "QUE"), seg("QU", "que")}},
      {"a\tb", {kBoundary, seg("XX", "a"), seg("\t\t", "\t"), seg("XX", "b")}},
      {"fim...", {kBoundary, seg("XX", "fim"), seg(".-", "."), kBoundary}},
      {"a...b..c", {kBoundary, seg("XX", "a"), seg(".-", "."), kBoundary, seg("XX", "b"), seg(".-", "."), kBoundary,
                    seg("XX", "c")}},
      {"Sim! N\xE3o?", {kBoundary, seg("XX", "Sim"), seg("!!", "!"), kBoundary, seg("XX", "N\xE3o"), seg("??", "?"), kBoundary}},
      // a hyphen's code is the boundary's, but it keeps its text
      {"guarda-chuva", {kBoundary, seg("XX", "guarda"), seg("--", "-"), seg("XX", "chuva")}},
      // Only the 84 word characters make words: \xDF (sharp s) and \xE8 (e grave) are marks.
      {"\xC7\xFC\xDF\xE8x", {kBoundary, seg("XX", "\xC7\xFC"), seg("\xDF\xDF", "\xDF"), seg("\xE8\xE8", "\xE8"), seg("XX", "x")}},
      {std::string("a\0b", 3), {kBoundary, seg("XX", "a"), seg(std::string(2, '\0'), std::string(1, '\0')), seg("XX", "b")}},
  };
  for (const Case& c : cases) EXPECT_EQ(segmentText(voice, c.text), c.segments) << c.text;
}

TEST_F(PhoneLinesTest, MarksEachSegmentByItsNeighbours) {
  const Tokens segments = {kBoundary, seg("XX", "ola"), seg("XX", "mundo"), seg("..", "."), kBoundary};
  EXPECT_EQ(markSegments(voice, segments),
            (Tokens{marked("555", "", "--"), marked("555", "ola"), marked("555", "mundo"), marked("555", ".", ".."),
                    marked("555", "", "--")}));

  voice.prosody.SpecTable = {
      {"--", "--", "", "999"},  // the first line has no previous code, the last has "..": never applies
      {"", "XX", "..", "?31"},
      {"--", "XX", "", "467"},
      {"", "XX", "", "?22"},
  };
  // ?31 follows a pattern that ended in 7.
  EXPECT_EQ(markSegments(voice, segments),
            (Tokens{marked("555", "", "--"), marked("467", "ola"), marked("731", "mundo"), marked("555", ".", ".."),
                    marked("555", "", "--")}));
  // A leading "?" on the first word takes the starting digit 5.
  EXPECT_EQ(markSegments(voice, {seg("XX", "a"), seg("XX", "b")}), (Tokens{marked("522", "a"), marked("222", "b")}));
  EXPECT_EQ(markSegments(voice, {}), Tokens{});
}

TEST_F(PhoneLinesTest, WorkedExampleOfThePhonemeLines) {
  durations({{"k", 80}, {"a", 100}, {"z", 90}});
  voice.prosody.HertzTable[4] = 90;
  voice.prosody.HertzTable[6] = 120;
  voice.prosody.HertzTable[8] = 80;
  diphones({"_-k", "k-a", "a-z", "z-a"});
  EXPECT_EQ(phoLines({W("468", "casa"), P("k"), P(">a"), P("z"), P("a"), P("")}, 1.0, 1.0),
            (StringList{";casa", "k 80 50 207", "a 145 80 276", "z 130", "a 145 50 184", ""}));
  carry = {};
  // The same phones as values: the stress stays with its phone, the pattern with its word.
  auto timed = [](const char* output, int64_t ms, std::vector<PitchTarget> pitch = {}) {
    PhoneLine phone = P(output);
    phone.DurationMs = ms;
    phone.Pitch = std::move(pitch);
    return phone;
  };
  EXPECT_EQ(makePhonemeLines(voice, carry, {W("468", "casa"), P("k"), P(">a"), P("z"), P("a"), P("")}, 1.0, 1.0),
            (PhoneLines{W("468", "casa"), timed("k", 80, {{50, 207}}), timed(">a", 145, {{80, 276}}), timed("z", 130),
                        timed("a", 145, {{50, 184}}), P("")}));


  // The factors scale durations and pitch targets alike: trunc(value x factor) div 100.
  EXPECT_EQ(phoLines({W("468", "casa"), P("k"), P(">a"), P("z"), P("a"), P("")}, 1.1, 0.5),
            (StringList{";casa", "k 88 50 103", "a 159 80 138", "z 143", "a 159 50 92", ""}));

  // A word stressed on its first phoneme gets no first-digit target; an unstressed one only that.
  EXPECT_EQ(phoLines({W("468", "ca"), P(">k"), P("a"), P(""), W("468", "za"), P("z"), P("a"), P("")}, 1.0, 1.0),
            (StringList{";ca", "k 116 80 276", "a 145 50 184", "", ";za", "z 90 50 207", "a 100", ""}));
}

TEST_F(PhoneLinesTest, LongWordsAreQuickerUpToTheirStress) {
  durations({{"x", 100}, {"k", 80}});
  diphones({"_-x", "x-x", "x-k"});
  struct Case {
    size_t letters;
    std::string before;
  } cases[] = {{8, "x 100"}, {9, "x 90"}, {12, "x 90"}, {13, "x 80"}, {19, "x 80"}};
  for (const Case& c : cases) {
    const PhoneLine header = W("555", std::string(c.letters, 'a'));
    EXPECT_EQ(phoLines({header, P("x"), P(">x"), P("k"), P("")}, 1.0, 1.0),
              (StringList{";" + std::string(c.letters, 'a'), c.before, "x 145", "k 116", ""}))
        << c.letters << " letters";
  }
}

TEST_F(PhoneLinesTest, StressAndDiaeresisMarks) {
  durations({{"a", 100}, {"k", 80}});
  diphones({"_-a", "a-k", "k-a", "a-a"});
  // ">" then an optional diaeresis; a diaeresis alone ends the lengthening before the word does.
  EXPECT_EQ(phoLines({W("555", "aka"), P(">\xA8" "a"), P("k"), P("\xA8" "a"), P("k"), P("")}, 1.0, 1.0),
            (StringList{";aka", "a 145", "k 116", "a 100", "k 80", ""}));
}

TEST_F(PhoneLinesTest, PauseLines) {
  durations({{"_,", 250}, {"a", 100}});
  voice.prosody.HertzTable[4] = 100;
  diphones({"_-_", "_-a", "a-_"});
  struct Case {
    PhoneLines lines;
    double factor;
    StringList out;
  } cases[] = {
      {{P("_ 1500")}, 1.0, {"_ 1500"}},
      {{P("_ 1500")}, 1.5, {"_ 2250"}},
      {{P("_  40 ")}, 1.0, {"_ 40"}},
      {{P("_,")}, 1.0, {"_ 250"}},
      {{P("_.")}, 1.0, {"_ 100"}},  // no entry for the pause kind
      {{P("_")}, 1.0, {"_ 100"}},
      {{P("__")}, 1.0, {"_ 100"}},
      // After a header the pause carries the segment's first-digit target.
      {{W("455", ","), P("_,")}, 1.0, {";,", "_ 250 50 230"}},
      // Within a stressed stretch a pause is lengthened too.
      {{P(">a"), P("_ 100")}, 1.0, {"a 145", "_ 145"}},
  };
  for (const Case& c : cases) {
    carry = {};
    EXPECT_EQ(phoLines(c.lines, c.factor, 1.0), c.out) << c.out.back();
  }
}

TEST_F(PhoneLinesTest, MissingPhonemesAndPercentagesFallBack) {
  diphones({"_-q", "q-w"});
  voice.prosody.BaseHertz = 200;
  // No duration entry: 100 ms; every percentage 0: no pitch targets at all.
  EXPECT_EQ(phoLines({W("999", "qw"), P("q"), P(">w"), P("")}, 1.0, 1.0), (StringList{";qw", "q 100", "w 145", ""}));
}

TEST_F(PhoneLinesTest, BridgesWhereTheDatabaseLacksTheDiphone) {
  durations({{"k", 80}, {"a", 100}, {"m", 70}, {"r2", 60}});
  const PhoneLines ka = {W("555", "ka"), P("k"), P("a"), P("")};

  diphones({"k-a", "_-y"});
  EXPECT_EQ(phoLines(ka, 2.0, 1.0), (StringList{";ka", "y 50", "k 160", "a 200", ""}));
  diphones({"k-a"});
  EXPECT_EQ(phoLines(ka, 2.0, 1.0), (StringList{";ka", "_ 50", "k 160", "a 200", ""}));

  // After r2 a pause is preferred when the database has r2-_; the empty line between the words
  // clears the current phoneme but keeps the previous one.
  const PhoneLines marKa = {W("555", "mar"), P("m"), P("a"), P("r2"), P(""), W("555", "ka"), P("k"), P("a"), P("")};
  const StringList marLines = {";mar", "m 70", "a 100", "r2 60", ""};
  auto with = [&](const char* bridge) {
    StringList out = marLines;
    out.push_back(";ka");
    out.push_back(bridge);
    for (const char* s : {"k 80", "a 100", ""}) out.push_back(s);
    return out;
  };
  diphones({"_-m", "m-a", "a-r2", "k-a", "r2-_", "r2-y"});
  EXPECT_EQ(phoLines(marKa, 1.0, 1.0), with("_ 50"));
  diphones({"_-m", "m-a", "a-r2", "k-a", "r2-y"});
  EXPECT_EQ(phoLines(marKa, 1.0, 1.0), with("y 50"));
  diphones({"_-m", "m-a", "a-r2", "k-a", "R2-K"});  // compared without regard to letter case
  StringList noBridge = marLines;
  for (const char* s : {";ka", "k 80", "a 100", ""}) noBridge.push_back(s);
  EXPECT_EQ(phoLines(marKa, 1.0, 1.0), noBridge);
}

TEST_F(PhoneLinesTest, APauseBeforeAHeaderIsPairedWithItself) {
  durations({{"_,", 250}, {"k", 80}});
  diphones({"_-k"});  // no _-_
  EXPECT_EQ(phoLines({W("555", ","), P("_,"), W("555", "k"), P("k"), P("")}, 1.0, 1.0),
            (StringList{";,", "_ 50", "_ 250", "_ 50", ";k", "k 80", ""}));
  // The current phoneme carries over into the next call: its first header is checked as well.
  EXPECT_EQ(phoLines({W("555", ","), P("_,")}, 1.0, 1.0), (StringList{";,", "_ 50", "_ 250"}));
  EXPECT_EQ(phoLines({W("555", ",")}, 1.0, 1.0), (StringList{"_ 50", ";,"}));
  // After a word the empty line has cleared it, and the header causes no check.
  phoLines({W("555", "k"), P("k"), P("")}, 1.0, 1.0);
  EXPECT_EQ(phoLines({W("555", ",")}, 1.0, 1.0), (StringList{";,"}));
}

TEST_F(PhoneLinesTest, OddLinesNeverReadPastTheirEnd) {
  voice.prosody.KeyTable = {{"A", "1"}, {"B", ""}, {"C", "ABC"}};
  voice.prosody.SpecTable = {{"", "", "", "?"}, {"", "", "", "1"}};
  voice.prosody.HertzTable.fill(50);
  durations({{"", 10}, {"a", 100}});
  // Short codes and patterns, headers cut short, marks with nothing after them.
  // A word keeps its text whatever the length of its code.
  EXPECT_EQ(segmentText(voice, "a b c"), (Tokens{kBoundary, seg("1", "a"), seg("XX", "b"), seg("AB", "c")}));
  EXPECT_EQ(markSegments(voice, {seg("1", "a"), seg("", ""), seg("X", ""), seg("", "x")}),
            (Tokens{marked("5", "a", "1"), marked("5", "", ""), marked("5", "", "X"), marked("5", "x", "")}));
  voice.prosody.SpecTable = {{"", "", "", "?"}};
  EXPECT_EQ(markSegments(voice, {seg("XX", "a")}), (Tokens{marked("5", "a")}));
  for (const PhoneLines& lines :
       {PhoneLines{W("", ""), W("1", ""), W("12", ""), W("123", ""), W("1234", ""), W("12345", "")}, PhoneLines{P(">")},
        PhoneLines{P("\xA8")}, PhoneLines{P(">\xA8")}, PhoneLines{W("abc", "x"), P("a"), P(">a"), P("a")},
        PhoneLines{P(std::string(300, 'a')), P(std::string(300, 'b'))}, PhoneLines{W("1", "a"), P("a"), P(">a"), P("a")}}) {
    EXPECT_NO_THROW(phoLines(lines, 1.0, 1.0));
  }
  // Names longer than 255 characters are cut to 255.
  StringList out = phoLines({P(std::string(300, 'a'))}, 1.0, 1.0);
  EXPECT_EQ(out.back(), std::string(255, 'a') + " 100 50 115");
  // A pattern character that is no digit gives no target.
  EXPECT_EQ(phoLines({W("x5y", "a"), P("a"), P(">a"), P("a")}, 1.0, 1.0).back(), "a 145");
  // Factors out of every range are clamped, not undefined.
  EXPECT_NO_THROW(phoLines({W("555", "a"), P("a"), P(">a"), P("a")}, 1e300, -1e300));
  EXPECT_NO_THROW(phoLines({W("555", "a"), P("a"), P(">a"), P("a")}, std::nan(""), std::nan("")));
  // The lowest pitch setting (factor 0) still gives targets the diphone synthesizer accepts.
  EXPECT_EQ(phoLines({W("555", "a"), P("a"), P(">a"), P("a")}, 1.0, 0.0).back(), "a 145 50 51");
}

// Every pitch setting is speech: from half the base pitch a factor counts fully, below it only a
// tenth, so the lowest setting is about half the base and each step down is still lower.
TEST_F(PhoneLinesTest, PitchTargetsStayAboutHalfTheBaseAtTheLowestSettings) {
  voice.prosody.HertzTable[5] = 100;
  durations({{"a", 100}});
  struct Case {
    double factor;
    const char* line;  // voice.prosody.BaseHertz 230
  } cases[] = {
      {2.0, "a 145 50 460"}, {1.0, "a 145 50 230"}, {0.75, "a 145 50 172"}, {0.5, "a 145 50 115"},
      {0.4, "a 145 50 112"}, {0.2, "a 145 50 108"}, {0.0, "a 145 50 103"}, {-3.0, "a 145 50 103"},
  };
  for (const Case& c : cases) {
    carry = {};
    EXPECT_EQ(phoLines({W("555", "a"), P("a"), P(">a"), P("a")}, 1.0, c.factor).back(), c.line) << c.factor;
  }
}

// A phoneme is never asked shorter than the diphone synthesizer can say (20 ms); pauses keep their
// own scaled length, and slower rates are untouched.
TEST_F(PhoneLinesTest, PhonemesAreNeverShorterThanTheSynthesizerCanSay) {
  durations({{"a", 100}, {"k", 40}, {"__", 400}});
  diphones({"_-_", "_-k", "k-a"});
  struct Case {
    double factor;
    StringList lines;
  } cases[] = {
      {1.0, {"_ 400", "k 40", "a 100"}},
      {0.5, {"_ 200", "k 20", "a 50"}},
      {0.25, {"_ 100", "k 20", "a 25"}},
      {0.125, {"_ 50", "k 20", "a 20"}},
      {0.0, {"_ 0", "k 20", "a 20"}},
  };
  for (const Case& c : cases) {
    carry = {};
    carry.Phoneme = "_";
    EXPECT_EQ(phoLines({P("__"), P("k"), P("a")}, c.factor, 1.0), c.lines) << c.factor;
  }
}

// Random bytes through the three stages: no crash, no overrun (under the sanitizers), and the
// shape of every list as the next stage expects it.
TEST_F(PhoneLinesTest, RandomBytesKeepTheShapeOfEveryList) {
  voice.prosody.KeyTable = {{"DE", "PR"}, {"E", "CJ"}};
  voice.prosody.SpecTable = {{"", "XX", "..", "?31"}, {"--", "", "", "46"}, {"", ",,", "", "?"}};
  voice.prosody.HertzTable = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  durations({{"a", 90}, {"_,", 200}});
  diphones({"_-a", "a-_"});
  std::mt19937 rng(1955);
  const std::string alphabet = std::string(" .,!?;|>_-\xA8\xE3\xC7\t\0aeDE", 19);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 40, ' ');
    for (char& c : text) c = rng() % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
    Tokens segments = segmentText(voice, text);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front(), kBoundary);
    for (const Token& t : segments) EXPECT_FALSE(t.Code.empty()) << t.Text;
    Tokens markedTokens = markSegments(voice, segments);
    ASSERT_EQ(markedTokens.size(), segments.size());
    for (const Token& t : markedTokens) EXPECT_FALSE(t.Pattern.empty()) << t.Text;

    try {
      // The transcription pass's shapes: headers, phones and pauses, ends of words.
      PhoneLines phonemes;
      for (const Token& m : markedTokens) {
        phonemes.push_back(W(m.Pattern, m.Text));
        phonemes.push_back(P(text.substr(0, rng() % 4)));
        if (rng() % 2) phonemes.push_back(PhoneLine::wordEnd());
      }
      phoLines(phonemes, 1.0, 1.0);
    } catch (const std::invalid_argument&) {
      // a pause line "_ x" without a number is reported to the caller
    }
  }
}

}  // namespace
