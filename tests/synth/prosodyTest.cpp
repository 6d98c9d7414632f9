// Prosody file and diphone list loaders, segmentation, pitch marking and phoneme-line generation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "common/ansi.h"
#include "synth/prosody.h"

namespace fs = std::filesystem;

namespace {

// Windows-1252 spellings of the section headers and messages.
const std::string kDur = "[DURA\xC7\xC3O]";
// The literal is cut in two after \xD3 because a hex escape takes in each hex digit that follows,
// and the D of "DIA" is one. Other texts below are split for the same reason; joining the halves
// would change the character or fail to compile.
const std::string kPro = "[PROS\xD3" "DIA]";
const std::string kMsgNotFound = "Configura\xE7\xE3o da pros\xF3" "dia n\xE3o foi achada";
const std::string kMsgNoDurations = "Dura\xE7\xE3o dos difones errada ou ausente";
const std::string kMsgBadPhoneme = "Configura\xE7\xE3o da pros\xF3" "dia: fonema errado: ";
const std::string kMsgNoKeys = "Pros\xF3" "dia: palavras chaves ausentes";
const std::string kMsgBadKey = "Configura\xE7\xE3o da pros\xF3" "dia: chave errada: ";
const std::string kMsgNoSpecs = "Pros\xF3" "dia: especifica\xE7\xF5" "es ausentes";

// Every test starts from empty tables and writes its own fixture files.
class ProsodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so test processes running side by
    // side do not delete each other's fixtures.
    dir_ = fs::path(::testing::TempDir()) / ("prosody_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, as a stale file could
    // otherwise be read as a fixture.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a loader opens it. Binary mode keeps "\r\n" and the Windows-1252 bytes as given on
    // every platform.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Loads the text as a prosody file and returns what was shown to the user.
  std::string load(const std::string& text, bool* result = nullptr) {
    std::string path = write("t.pro", text);
    ::testing::internal::CaptureStderr();
    bool ok = false;
    // GoogleTest allows one standard error capture at a time, so it must end on the error path
    // too, or the next load in the same test would abort. The error is then thrown on for
    // EXPECT_THROW to see.
    try {
      ok = loadProsody(path, tables);
    } catch (...) {
      ::testing::internal::GetCapturedStderr();  // end the capture before the error moves on
      throw;
    }
    std::string shown = ::testing::internal::GetCapturedStderr();
    if (result) *result = ok;
    return shown;
  }

  fs::path dir_;
  // Shared by the loads of one test and new for the next test. Tests that load twice rely on this
  // to see what a load resets and what it leaves.
  ProsodyTables tables;
  DiphoneSet diphones;
};

// What reportMessage puts on standard error for a Windows-1252 text.
std::string shownAs(const std::string& text) { return ansi::toUtf8(text) + "\n"; }

// A small valid file with 4 durations, 3 keys given out of order, a base pitch and 2 pattern
// entries. The comment line and the blank line must add no entry. Several tests load it first to
// fill the tables.
const std::string kUsual =
    "; prosody of the test voice\n" + kDur + "\n" +
    "a=100\n"
    "k=80\n"
    "z=90\n"
    "_,=250\n"
    "\n"
    "[CHAVES]\n"
    "que=QU\n"
    "e=cj\n"
    "de=pr\n" + kPro + "\n" +
    "HERTZ=200\n"
    "TABHERTZ=10,20,30,40,50,60,70,80,90,100\n"
    "--|XX|=?31\n"
    "|PR|=468\n";

TEST_F(ProsodyTest, LoadsTheThreeSectionsInAnyOrder) {
  // The same sections with [PROSÓDIA] first and [DURAÇÃO] last.
  const std::string reversed = kPro + "\nHERTZ=200\nTABHERTZ=10,20,30,40,50,60,70,80,90,100\n--|XX|=?31\n|PR|=468\n" +
                               "[CHAVES]\nque=QU\ne=cj\nde=pr\n" + kDur + "\na=100\nk=80\nz=90\n_,=250\n";
  // Both texts go into the same tables, so the exact sizes on the second pass also show that a
  // load replaces the entries instead of adding to them.
  for (const std::string& text : {kUsual, reversed}) {
    bool ok = false;
    EXPECT_EQ(load(text, &ok), "");
    ASSERT_TRUE(ok);
    ASSERT_EQ(tables.DurationTable.size(), 4u);
    EXPECT_EQ(tables.DurationTable[3].Phoneme, "_,");
    EXPECT_EQ(tables.DurationTable[3].Ms, 250);
    ASSERT_EQ(tables.KeyTable.size(), 3u);
    // The file gives que, e, de; the table holds them upper-cased and sorted, which the lookup
    // test further down also expects.
    EXPECT_EQ(tables.KeyTable[0].Word, "DE");
    EXPECT_EQ(tables.KeyTable[1].Word, "E");
    EXPECT_EQ(tables.KeyTable[2].Word, "QUE");
    EXPECT_EQ(tables.KeyTable[1].Code, "CJ");
    EXPECT_EQ(tables.BaseHertz, 200);
    EXPECT_EQ(tables.HertzTable[0], 10);
    EXPECT_EQ(tables.HertzTable[9], 100);
    ASSERT_EQ(tables.SpecTable.size(), 2u);
    // The bars split "--|XX|" into three codes: "--" before the first, "XX" between them, and an
    // empty one after the last.
    EXPECT_EQ(tables.SpecTable[0].PrevCode, "--");
    EXPECT_EQ(tables.SpecTable[0].CurCode, "XX");
    EXPECT_EQ(tables.SpecTable[0].NextCode, "");
    EXPECT_EQ(tables.SpecTable[0].Pattern, "?31");
  }
}

TEST_F(ProsodyTest, EntryLinesAreReadAsTheyStand) {
  // Every line ends in "\r\n" and the first header has blanks around it; neither may reach a name,
  // a code or a pattern.
  const std::string text = "  [CHAVES]  \r\n"
                           "a\xE7\xE3o = nc\r\n"
                           "x=abc\r\n" +
                           kDur + "\r\n" +
                           "a = 90\r\n"
                           "aa b=90\r\n"
                           "* comment\r\n"
                           "Ee=70\r\n" +
                           kPro + "\r\n" +
                           "hertz=180\r\n"
                           "HERTZ = 200\r\n"
                           "|xx|=529\r\n"
                           "a b|c=1 2 3\r\n"
                           "[END]\r\n"
                           "ignored=1\r\n";
  bool ok = false;
  EXPECT_EQ(load(text, &ok), "");
  ASSERT_TRUE(ok);

  ASSERT_EQ(tables.DurationTable.size(), 3u);
  EXPECT_EQ(tables.DurationTable[0].Phoneme, "a");
  EXPECT_EQ(tables.DurationTable[0].Ms, 90);
  // From "aa b=90": the name keeps its first two characters and the rest is dropped.
  EXPECT_EQ(tables.DurationTable[1].Phoneme, "aa");
  EXPECT_EQ(tables.DurationTable[2].Phoneme, "Ee");  // letter case kept

  ASSERT_EQ(tables.KeyTable.size(), 2u);
  // Upper-casing covers the accented Windows-1252 letters as well: \xE7\xE3 becomes \xC7\xC3.
  EXPECT_EQ(tables.KeyTable[0].Word, "A\xC7\xC3O");
  EXPECT_EQ(tables.KeyTable[0].Code, "NC");
  EXPECT_EQ(tables.KeyTable[1].Code, "AB");  // cut to two characters

  EXPECT_EQ(tables.BaseHertz, 180);  // the line is upper-cased first
  // The three entries come from "HERTZ = 200", "|xx|=529" and "a b|c=1 2 3". The line after [END]
  // adds none.
  ASSERT_EQ(tables.SpecTable.size(), 3u);
  // The text before "=" is "HERTZ " with its blank, so it does not count as the pitch keyword. It
  // is read as a previous code and cut to three characters, and the base pitch stays at 180.
  EXPECT_EQ(tables.SpecTable[0].PrevCode, "HER");  // a blank before "=" makes a pattern entry
  EXPECT_EQ(tables.SpecTable[0].CurCode, "");
  EXPECT_EQ(tables.SpecTable[0].Pattern, "200");
  EXPECT_EQ(tables.SpecTable[1].PrevCode, "");
  EXPECT_EQ(tables.SpecTable[1].CurCode, "XX");
  EXPECT_EQ(tables.SpecTable[1].NextCode, "");
  EXPECT_EQ(tables.SpecTable[1].Pattern, "529");
  EXPECT_EQ(tables.SpecTable[2].PrevCode, "A B");  // codes are not trimmed one by one
  EXPECT_EQ(tables.SpecTable[2].CurCode, "C");
  EXPECT_EQ(tables.SpecTable[2].Pattern, "1 2 3");
}

TEST_F(ProsodyTest, LoadingErrorsShowTheirMessage) {
  // One valid entry for each section, so that a case below has a fault only in the section it
  // names.
  const std::string keys = "[CHAVES]\nque=QU\n";
  const std::string specs = kPro + "\n|XX|=555\n";
  struct Case {
    std::string name, text;
    bool ok;
    std::string shown;
  } cases[] = {
      {"no durations", keys + specs, false, kMsgNoDurations},
      {"duration without =", kDur + "\na=90\nb 90\n" + keys + specs, false, kMsgBadPhoneme + "b 90"},
      {"blank then semicolon", kDur + "\n ;not a comment\n" + keys + specs, false,
       kMsgBadPhoneme + " ;not a comment"},
      {"no keys", kDur + "\na=90\n" + specs, false, kMsgNoKeys},
      {"key without =", kDur + "\na=90\n[CHAVES]\nque\n" + specs, false, kMsgBadKey + "que"},
      {"no specifications", kDur + "\na=90\n" + keys, false, kMsgNoSpecs},
      {"pattern entry without =", kDur + "\na=90\n" + keys + kPro + "\n|xx|\n", false, kMsgBadKey + "|XX|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected result, so the check cannot pass on a value that was
    // never set.
    bool ok = !c.ok;
    // The whole captured text is compared, so a second message after the expected one would fail
    // the case too.
    EXPECT_EQ(load(c.text, &ok), shownAs(c.shown));
    EXPECT_EQ(ok, c.ok);
  }
  // A bad number is shown once, becomes 100, and the next line is still read.
  bool ok = false;
  EXPECT_EQ(load(kDur + "\na=abc\nb=70\n" + keys + specs, &ok), shownAs(kMsgBadPhoneme + "a=abc"));
  EXPECT_TRUE(ok);
  EXPECT_EQ(PhonemeDuration(tables, "a"), 100);
  EXPECT_EQ(PhonemeDuration(tables, "b"), 70);

  ::testing::internal::CaptureStderr();
  // Calls the loader directly, because load() would first write the file that has to be absent.
  EXPECT_FALSE(loadProsody((dir_ / "absent.pro").string(), tables));
  EXPECT_FALSE(loadProsody(dir_.string(), tables));  // a folder is no prosody file
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), shownAs(kMsgNotFound) + shownAs(kMsgNotFound));
}

TEST_F(ProsodyTest, AFailedLoadKeepsWhatWasFilled) {
  bool ok = true;
  // The line "de" has no "=", so the load stops there: the duration and the key before it stay,
  // and the pattern section after it is never reached.
  load(kDur + "\na=90\n[CHAVES]\nque=QU\nde\n" + kPro + "\n|XX|=555\n", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tables.DurationTable.size(), 1u);
  EXPECT_EQ(tables.KeyTable.size(), 1u);
  EXPECT_TRUE(tables.SpecTable.empty());
  // The next load starts again from empty tables and the default base pitch.
  load(kUsual);
  // Headers with no entries under them. The load before left 4 durations, 3 keys and 200 Hz, so
  // empty tables and 230 can only come from the reset.
  load(kDur + "\n[CHAVES]\n" + kPro + "\n");
  EXPECT_TRUE(tables.DurationTable.empty());
  EXPECT_TRUE(tables.KeyTable.empty());
  EXPECT_EQ(tables.BaseHertz, 230);
}

TEST_F(ProsodyTest, HertzTableIsKeptUntilTheNextTabHertz) {
  const std::string bare = kDur + "\n[CHAVES]\n" + kPro + "\n";
  load(bare);
  // Before any TABHERTZ line has been read, the ten values are zero.
  EXPECT_EQ(tables.HertzTable, (std::array<int32_t, 10>{}));
  load(kUsual);
  load(bare);
  // The sixth value of kUsual, still there after a file without TABHERTZ. The base pitch differs:
  // it returns to its default on each load.
  EXPECT_EQ(tables.HertzTable[5], 60);
  // Values beyond the tenth are ignored; blanks around each value are not.
  load(bare + "TABHERTZ= 1 , 2,3,4,5,6,7,8,9,10,11\n");
  EXPECT_EQ(tables.HertzTable[0], 1);
  EXPECT_EQ(tables.HertzTable[1], 2);
  EXPECT_EQ(tables.HertzTable[9], 10);
}

TEST_F(ProsodyTest, BadHertzValuesRaiseAConversionError) {
  const std::string bare = kDur + "\n[CHAVES]\n" + kPro + "\n";
  // In turn: no number, an empty value, nine values where ten are needed, and a bad value inside
  // the list.
  for (const char* line : {"HERTZ=abc", "HERTZ=", "TABHERTZ=1,2,3,4,5,6,7,8,9", "TABHERTZ=1,2,x,4,5,6,7,8,9,10"}) {
    SCOPED_TRACE(line);
    // A bad pitch value throws, while a bad duration is only reported and replaced by 100.
    EXPECT_THROW(load(bare + line + "\n"), std::invalid_argument);
  }
}

TEST_F(ProsodyTest, SectionsBeyondCapacityAreCutWithOneMessage) {
  std::string durations, keys, specs;
  // The letter is i / 10 and the digit i % 10, so entry 99 is J9 and entry 100 is K0. With room
  // for 100, the five from K0 to K4 are dropped.
  for (int i = 0; i < 105; ++i)  // two-character names A0 to K4
    durations += std::string{char('A' + i / 10), char('0' + i % 10)} + "=" + std::to_string(i) + "\n";
  for (int i = 0; i < 1003; ++i) keys += "w" + std::to_string(i) + "=k\n";
  for (int i = 0; i < 302; ++i) specs += "|S" + std::to_string(i % 10) + "|=555\n";
  specs += "HERTZ=150\n";  // still read after the table is full
  bool ok = false;
  std::string shown = load(kDur + "\n" + durations + "[CHAVES]\n" + keys + kPro + "\n" + specs, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(tables.DurationTable.size(), kDurationCapacity);
  EXPECT_EQ(tables.KeyTable.size(), kKeyCapacity);
  EXPECT_EQ(tables.SpecTable.size(), kSpecCapacity);
  EXPECT_EQ(tables.BaseHertz, 150);
  EXPECT_EQ(PhonemeDuration(tables, "J9"), 99);
  // K1 was written as 101, so reading 100 proves it is gone. K0 would prove nothing, as its own
  // value equals the default.
  EXPECT_EQ(PhonemeDuration(tables, "K1"), 100);  // dropped: the default
  // One message for each section, however many entries it lost, in the order of the sections. Each
  // quotes the first dropped line: the 301st pattern entry has i = 300, and 300 % 10 gives |S0|.
  EXPECT_EQ(shown, shownAs("Configura\xE7\xE3o da pros\xF3" "dia: " + kDur + " tem mais de 100 entradas; 5 ignoradas a partir de: K0=100") +
                       shownAs("Configura\xE7\xE3o da pros\xF3" "dia: [CHAVES] tem mais de 1000 entradas; 3 ignoradas a partir de: w1000=k") +
                       shownAs("Configura\xE7\xE3o da pros\xF3" "dia: " + kPro + " tem mais de 300 entradas; 2 ignoradas a partir de: |S0|=555"));
}

TEST_F(ProsodyTest, KeyLookupFindsEveryWordOfTheSortedTable) {
  EXPECT_EQ(findKeyCode(tables, "que"), "");  // empty table

  // Listed in the byte order the sorted table must have, so the index i serves for both.
  std::vector<std::string> words = {"A", "AS", "COM", "DE", "E", "EM", "N\xC3O", "O", "OS", "POR", "QUE", "\xC0"};
  std::string keys;
  std::vector<std::string> shuffled = words;
  // The fixed seed repeats the same file order on each run, so a failure can be reproduced.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const std::string& w : shuffled) keys += ansi::lower(w) + "=" + w.substr(0, 1) + "x\n";
  load(kDur + "\n[CHAVES]\n" + keys + kPro + "\n");
  ASSERT_EQ(tables.KeyTable.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(tables.KeyTable[i].Word, words[i]);  // byte order: À after the ASCII letters
    // The words are looked up in lower case though the table holds them in upper case. For "as"
    // the file has "as=Ax", and the code comes back as "AX".
    EXPECT_EQ(findKeyCode(tables, ansi::lower(words[i])), ansi::upper(words[i].substr(0, 1)) + "X") << words[i];
  }
  // These include words that sort before the first entry ("" and "0"), one between two neighbours
  // ("AA" between A and AS) and one that only begins an entry ("n\xE3" of N\xC3O).
  for (const char* absent : {"", "0", "AA", "ZZZ", "\xFF", "n\xE3"}) EXPECT_EQ(findKeyCode(tables, absent), "") << absent;
}

TEST_F(ProsodyTest, PhonemeDurationTakesTheFirstExactEntry) {
  // "a" appears twice and the first value, 90, wins over 70. "A" is a separate entry, as letter
  // case counts here.
  load(kDur + "\na=90\nA=50\na=70\n_,=250\n[CHAVES]\n" + kPro + "\n");
  EXPECT_EQ(PhonemeDuration(tables, "a"), 90);
  EXPECT_EQ(PhonemeDuration(tables, "A"), 50);
  EXPECT_EQ(PhonemeDuration(tables, "_,"), 250);
  EXPECT_EQ(PhonemeDuration(tables, "x"), 100);
  EXPECT_EQ(PhonemeDuration(tables, ""), 100);
}

TEST_F(ProsodyTest, DiphoneListNamesEachPair) {
  EXPECT_FALSE(hasDiphone(diphones, "a-b"));  // nothing loaded
  // Five lines are skipped and nine give pairs. A blank, a tab or a hyphen parts the two names,
  // and a third field such as 120 is ignored. "e~" loses its tilde, "--" becomes an empty name,
  // and "m" alone gets an empty second name.
  const std::string list = "! comment\n"
                           "\n"
                           "   \n"
                           "* another\n"
                           "; and another\n"
                           "a b 120\r\n"
                           "  k-a  \n"
                           "r2 _\n"
                           "e~ x\n"
                           "o\ti\n"
                           "m\n"
                           "@ w\n"
                           "-- n\n"
                           "Lh A\n";
  ASSERT_TRUE(loadDiphones(write("t.dfn", list), diphones));
  ASSERT_TRUE(diphones.List.has_value());
  // Sorted without regard to letter case.
  StringList expected = {"-n", "@-w", "a-b", "e-x", "k-a", "Lh-A", "m-", "o-i", "r2-_"};
  EXPECT_EQ(*diphones.List, expected);
  for (const std::string& pair : expected) EXPECT_TRUE(hasDiphone(diphones, pair)) << pair;
  for (const char* pair : {"A-B", "LH-a", "R2-_", "K-A"}) EXPECT_TRUE(hasDiphone(diphones, pair)) << pair;
  // "a-", "r2-" and "-" only begin listed pairs, and "e~-x" is the file's spelling rather than the
  // stored one, so none may match.
  for (const char* pair : {"b-a", "a-", "r2-", "e~-x", "", "-"}) EXPECT_FALSE(hasDiphone(diphones, pair)) << pair;

  EXPECT_FALSE(loadDiphones((dir_ / "absent.dfn").string(), diphones));
  // "a-b" was found before the failed load, so a failure leaves no old list behind.
  EXPECT_FALSE(hasDiphone(diphones, "a-b"));
}

}  // namespace
