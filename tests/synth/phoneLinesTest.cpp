// Segmentation, pitch marking and phoneme-line generation over tables set up by each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "synth/prosody.h"
#include "synth/voiceData.h"

namespace fs = std::filesystem;

namespace {

class PhoneLinesTest : public ::testing::Test {
 protected:
  void durations(std::initializer_list<DurationEntry> entries) { voice.prosody.DurationTable.assign(entries); }

  // Loads a diphone list that holds exactly these pairs.
  void diphones(std::initializer_list<const char*> pairs) {
    fs::path path = fs::path(::testing::TempDir()) / ("phoneLines_" + std::to_string(::getpid()) + ".dfn");
    {
      std::ofstream out(path, std::ios::binary);
      for (const char* pair : pairs) out << pair << "\n";
    }
    ASSERT_TRUE(LoadDiphones(path.string(), voice.diphones));
    fs::remove(path);
  }

  VoiceData voice;  // empty tables, base pitch 230 Hz
  PhoneLineCarry carry;  // as at program start
};

TEST_F(PhoneLinesTest, SegmentsTheTextIntoWordsAndMarks) {
  voice.prosody.KeyTable = {{"DE", "PR"}, {"QUE", "QU"}};
  struct Case {
    std::string text;
    StringList segments;
  } cases[] = {
      {"", {"[--]"}},
      {"   ", {"[--]"}},
      {"Ol\xE1, mundo.", {"[--]", "[XX]Ol\xE1", "[,,],", "[XX]mundo", "[..].", "[--]"}},
      {"casa  de  pedra", {"[--]", "[XX]casa", "[PR]de", "[XX]pedra"}},
      {"Que QUE que", {"[--]", "[QU]Que", "[QU]QUE", "[QU]que"}},
      {"a\tb", {"[--]", "[XX]a", "[\t\t]\t", "[XX]b"}},
      {"fim...", {"[--]", "[XX]fim", "[.-].", "[--]"}},
      {"a...b..c", {"[--]", "[XX]a", "[.-].", "[--]", "[XX]b", "[.-].", "[--]", "[XX]c"}},
      {"Sim! N\xE3o?", {"[--]", "[XX]Sim", "[!!]!", "[--]", "[XX]N\xE3o", "[??]?", "[--]"}},
      {"guarda-chuva", {"[--]", "[XX]guarda", "[--]-", "[XX]chuva"}},
      // Only the 84 word characters make words: \xDF (sharp s) and \xE8 (e grave) are marks.
      {"\xC7\xFC\xDF\xE8x", {"[--]", "[XX]\xC7\xFC", "[\xDF\xDF]\xDF", "[\xE8\xE8]\xE8", "[XX]x"}},
      {std::string("a\0b", 3), {"[--]", "[XX]a", std::string("[\0\0]\0", 5), "[XX]b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SegmentText(voice, c.text), c.segments) << c.text;
}

TEST_F(PhoneLinesTest, MarksEachSegmentByItsNeighbours) {
  const StringList segments = {"[--]", "[XX]ola", "", "[XX]mundo", "[..].", "[--]"};
  EXPECT_EQ(MarkSegments(voice, segments), (StringList{"555|", "555|ola", "555|mundo", "555|.", "555|"}));

  voice.prosody.SpecTable = {
      {"--", "--", "", "999"},  // the first line has no previous code, the last has "..": never applies
      {"", "XX", "..", "?31"},
      {"--", "XX", "", "467"},
      {"", "XX", "", "?22"},
  };
  // ?31 follows a pattern that ended in 7; the empty line is passed over as if absent.
  EXPECT_EQ(MarkSegments(voice, segments), (StringList{"555|", "467|ola", "731|mundo", "555|.", "555|"}));
  // A leading "?" on the first word takes the starting digit 5.
  EXPECT_EQ(MarkSegments(voice, {"[XX]a", "[XX]b"}), (StringList{"522|a", "222|b"}));
  EXPECT_EQ(MarkSegments(voice, {}), StringList{});
}

TEST_F(PhoneLinesTest, WorkedExampleOfThePhonemeLines) {
  durations({{"k", 80}, {"a", 100}, {"z", 90}});
  voice.prosody.HertzTable[4] = 90;
  voice.prosody.HertzTable[6] = 120;
  voice.prosody.HertzTable[8] = 80;
  diphones({"_-k", "k-a", "a-z", "z-a"});
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";468|casa", "k", ">a", "z", "a", ""}, 1.0, 1.0),
            (StringList{";casa", "k 80 50 207", "a 145 80 276", "z 130", "a 145 50 184", ""}));

  // The factors scale durations and pitch targets alike: trunc(value x factor) div 100.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";468|casa", "k", ">a", "z", "a", ""}, 1.1, 0.5),
            (StringList{";casa", "k 88 50 103", "a 159 80 138", "z 143", "a 159 50 92", ""}));

  // A word stressed on its first phoneme gets no first-digit target; an unstressed one only that.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";468|ca", ">k", "a", "", ";468|za", "z", "a", ""}, 1.0, 1.0),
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
    const std::string header = ";555|" + std::string(c.letters, 'a');
    EXPECT_EQ(MakePhonemeLines(voice, carry, {header, "x", ">x", "k", ""}, 1.0, 1.0),
              (StringList{";" + std::string(c.letters, 'a'), c.before, "x 145", "k 116", ""}))
        << c.letters << " letters";
  }
}

TEST_F(PhoneLinesTest, StressAndDiaeresisMarks) {
  durations({{"a", 100}, {"k", 80}});
  diphones({"_-a", "a-k", "k-a", "a-a"});
  // ">" then an optional diaeresis; a diaeresis alone ends the lengthening before the word does.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|aka", ">\xA8" "a", "k", "\xA8" "a", "k", ""}, 1.0, 1.0),
            (StringList{";aka", "a 145", "k 116", "a 100", "k 80", ""}));
}

TEST_F(PhoneLinesTest, PauseLines) {
  durations({{"_,", 250}, {"a", 100}});
  voice.prosody.HertzTable[4] = 100;
  diphones({"_-_", "_-a", "a-_"});
  struct Case {
    StringList lines;
    double factor;
    StringList out;
  } cases[] = {
      {{"_ 1500"}, 1.0, {"_ 1500"}},
      {{"_ 1500"}, 1.5, {"_ 2250"}},
      {{"_  40 "}, 1.0, {"_ 40"}},
      {{"_,"}, 1.0, {"_ 250"}},
      {{"_."}, 1.0, {"_ 100"}},  // no entry for the pause kind
      {{"_"}, 1.0, {"_ 100"}},
      {{"__"}, 1.0, {"_ 100"}},
      // After a header the pause carries the segment's first-digit target.
      {{";455|,", "_,"}, 1.0, {";,", "_ 250 50 230"}},
      // Within a stressed stretch a pause is lengthened too.
      {{">a", "_ 100"}, 1.0, {"a 145", "_ 145"}},
  };
  for (const Case& c : cases) {
    carry = {};
    EXPECT_EQ(MakePhonemeLines(voice, carry, c.lines, c.factor, 1.0), c.out) << c.lines.back();
  }
  for (const char* bad : {"_ abc", "_ ", "_ 12x", "_ 99999999999"}) {
    EXPECT_THROW(MakePhonemeLines(voice, carry, {bad}, 1.0, 1.0), std::invalid_argument) << bad;
  }
}

TEST_F(PhoneLinesTest, MissingPhonemesAndPercentagesFallBack) {
  diphones({"_-q", "q-w"});
  voice.prosody.BaseHertz = 200;
  // No duration entry: 100 ms; every percentage 0: no pitch targets at all.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";999|qw", "q", ">w", ""}, 1.0, 1.0), (StringList{";qw", "q 100", "w 145", ""}));
}

TEST_F(PhoneLinesTest, BridgesWhereTheDatabaseLacksTheDiphone) {
  durations({{"k", 80}, {"a", 100}, {"m", 70}, {"r2", 60}});
  const StringList ka = {";555|ka", "k", "a", ""};

  diphones({"k-a", "_-y"});
  EXPECT_EQ(MakePhonemeLines(voice, carry, ka, 2.0, 1.0), (StringList{";ka", "y 50", "k 160", "a 200", ""}));
  diphones({"k-a"});
  EXPECT_EQ(MakePhonemeLines(voice, carry, ka, 2.0, 1.0), (StringList{";ka", "_ 50", "k 160", "a 200", ""}));

  // After r2 a pause is preferred when the database has r2-_; the empty line between the words
  // clears the current phoneme but keeps the previous one.
  const StringList marKa = {";555|mar", "m", "a", "r2", "", ";555|ka", "k", "a", ""};
  const StringList marLines = {";mar", "m 70", "a 100", "r2 60", ""};
  auto with = [&](const char* bridge) {
    StringList out = marLines;
    out.push_back(";ka");
    out.push_back(bridge);
    for (const char* s : {"k 80", "a 100", ""}) out.push_back(s);
    return out;
  };
  diphones({"_-m", "m-a", "a-r2", "k-a", "r2-_", "r2-y"});
  EXPECT_EQ(MakePhonemeLines(voice, carry, marKa, 1.0, 1.0), with("_ 50"));
  diphones({"_-m", "m-a", "a-r2", "k-a", "r2-y"});
  EXPECT_EQ(MakePhonemeLines(voice, carry, marKa, 1.0, 1.0), with("y 50"));
  diphones({"_-m", "m-a", "a-r2", "k-a", "R2-K"});  // compared without regard to letter case
  StringList noBridge = marLines;
  for (const char* s : {";ka", "k 80", "a 100", ""}) noBridge.push_back(s);
  EXPECT_EQ(MakePhonemeLines(voice, carry, marKa, 1.0, 1.0), noBridge);
}

TEST_F(PhoneLinesTest, APauseBeforeAHeaderIsPairedWithItself) {
  durations({{"_,", 250}, {"k", 80}});
  diphones({"_-k"});  // no _-_
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|,", "_,", ";555|k", "k", ""}, 1.0, 1.0),
            (StringList{";,", "_ 50", "_ 250", "_ 50", ";k", "k 80", ""}));
  // The current phoneme carries over into the next call: its first header is checked as well.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|,", "_,"}, 1.0, 1.0), (StringList{";,", "_ 50", "_ 250"}));
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|,"}, 1.0, 1.0), (StringList{"_ 50", ";,"}));
  // After a word the empty line has cleared it, and the header causes no check.
  MakePhonemeLines(voice, carry, {";555|k", "k", ""}, 1.0, 1.0);
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|,"}, 1.0, 1.0), (StringList{";,"}));
}

TEST_F(PhoneLinesTest, OddLinesNeverReadPastTheirEnd) {
  voice.prosody.KeyTable = {{"A", "1"}, {"B", ""}, {"C", "ABC"}};
  voice.prosody.SpecTable = {{"", "", "", "?"}, {"", "", "", "1"}};
  voice.prosody.HertzTable.fill(50);
  durations({{"", 10}, {"a", 100}});
  // Short codes and patterns, headers cut short, marks with nothing after them.
  EXPECT_EQ(SegmentText(voice, "a b c"), (StringList{"[--]", "[1]a", "[XX]b", "[AB]c"}));
  EXPECT_EQ(MarkSegments(voice, {"[1]a", "[", "[X", "x"}), (StringList{"5|", "5|", "5|", "5|"}));
  voice.prosody.SpecTable = {{"", "", "", "?"}};
  EXPECT_EQ(MarkSegments(voice, {"[XX]a"}), (StringList{"5|a"}));
  for (const StringList& lines : {StringList{";", ";1", ";12|", ";123", ";1234", ";12345"}, StringList{">"},
                                  StringList{"\xA8"}, StringList{">\xA8"}, StringList{";abc|x", "a", ">a", "a"},
                                  StringList{std::string(300, 'a'), std::string(300, 'b')}}) {
    EXPECT_NO_THROW(MakePhonemeLines(voice, carry, lines, 1.0, 1.0));
  }
  // Names longer than 255 characters are cut to 255.
  StringList out = MakePhonemeLines(voice, carry, {std::string(300, 'a')}, 1.0, 1.0);
  EXPECT_EQ(out.back(), std::string(255, 'a') + " 100 50 115");
  // A pattern character that is no digit gives no target.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";x5y|a", "a", ">a", "a"}, 1.0, 1.0).back(), "a 145");
  // Factors out of every range are clamped, not undefined.
  EXPECT_NO_THROW(MakePhonemeLines(voice, carry, {";555|a", "a", ">a", "a"}, 1e300, -1e300));
  EXPECT_NO_THROW(MakePhonemeLines(voice, carry, {";555|a", "a", ">a", "a"}, std::nan(""), std::nan("")));
  // The lowest pitch setting (factor 0) still gives targets the diphone synthesizer accepts.
  EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|a", "a", ">a", "a"}, 1.0, 0.0).back(), "a 145 50 51");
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
    EXPECT_EQ(MakePhonemeLines(voice, carry, {";555|a", "a", ">a", "a"}, 1.0, c.factor).back(), c.line) << c.factor;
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
    EXPECT_EQ(MakePhonemeLines(voice, carry, {"__", "k", "a"}, c.factor, 1.0), c.lines) << c.factor;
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
    StringList segments = SegmentText(voice, text);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front(), "[--]");
    for (const std::string& s : segments) EXPECT_EQ(s.front(), '[');
    StringList marked = MarkSegments(voice, segments);
    EXPECT_EQ(marked.size(), segments.size());

    // The transcription pass's shapes: headers, phoneme and pause lines, empty lines.
    StringList phonemes;
    for (const std::string& m : marked) {
      phonemes.push_back(";" + m);
      phonemes.push_back(text.substr(0, rng() % 4));
      if (rng() % 2) phonemes.push_back("");
    }
    try {
      MakePhonemeLines(voice, carry, phonemes, 1.0, 1.0);
    } catch (const std::invalid_argument&) {
      // a pause line "_ x" without a number is reported to the caller
    }
  }
}

}  // namespace
