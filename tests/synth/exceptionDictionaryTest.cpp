/*
 * Checks how a pronunciation dictionary is read from a text file and how words are then replaced
 * by their listed forms. The tests write their own files to the temporary folder, load them, and
 * then look words up or count the entries. A load has to come before the lookups, and it replaces
 * whatever the dictionary held. Text is handled as single bytes, so accented letters are written
 * as hex escapes.
 */
#include "synth/exceptionDictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ios>

namespace {

std::string writeFixture(const std::string& name, const std::string& content) {
  // The process id keeps test programs that run at the same time from overwriting each other's
  // files. Within one process, a repeated name overwrites the earlier fixture.
  const std::string path = ::testing::TempDir() + "exceptions_" + std::to_string(::getpid()) + "_" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller loads it.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Takes the word by value because lookupException rewrites its argument in place; a word without
// an entry comes back unchanged.
std::string lookup(const ExceptionDictionary& dictionary, std::string word) {
  lookupException(dictionary, word);
  return word;
}

}  // namespace

TEST(lookupException, FindsWordsAndSetsAsideFinalSAndM) {
  ExceptionDictionary dictionary;
  const std::string path = writeFixture("main.exc",
                                        "casa=kaza\n"
                                        "voc\xEA=vosse\r\n"   // lower case and CR LF
                                        "ABC=XYZ|note\n"
                                        "\n"
                                        " SP =ESSE PE\n"     // the blanks belong to the word
                                        "NOEQUALS\n"
                                        "EMPTY=\n"
                                        "\xC1GUA=AGWA\n"     // sorts after Z as an unsigned byte
                                        "ZZ=ZE\n"
                                        "A=AH\n"
                                        "AB=A|B=C\n"
                                        "LAST=LASTE");       // no final line break
  ASSERT_TRUE(loadExceptions(path, dictionary));
  // The blank line adds nothing, but NOEQUALS is counted, although looking it up just gives the
  // same word back.
  EXPECT_EQ(dictionary.Entries.size(), 11u);
  struct Case {
    std::string word, result;
  } cases[] = {
      {"CASA", "KAZA"},        {"CASAS", "KAZAS"},       {"CASAMS", "KAZAMS"},   {"VOC\xCA", "VOSSE"},
      {"VOC\xCAS", "VOSSES"},  {"ABC", "XYZ"},           {"SMS", "SMS"},         {"XYZ", "XYZ"},
      {"SP", "SP"},            {" SP ", "ESSE PE"},      {"NOEQUALS", "NOEQUALS"}, {"EMPTY", ""},
      {"EMPTYS", "S"},         {"\xC1GUA", "AGWA"},      {"ZZ", "ZE"},           {"A", "AH"},
      {"AB", "A"},             {"LAST", "LASTE"},        {"", ""},               {"M", "M"},
      {"casa", "casa"},  // tokens arrive upper-cased; the dictionary does not fold case itself
  };
  // What is set aside goes back behind the replacement: CASAMS loses S, then M, finds CASA and
  // ends as KAZA plus MS. SMS leads to no entry at all, so it returns whole. EMPTYS becomes a lone
  // S because EMPTY is replaced by nothing.
  for (const auto& c : cases) EXPECT_EQ(lookup(dictionary, c.word), c.result) << c.word;
}

TEST(lookupException, AListedPluralIsFoundBeforeItsSingular) {
  ExceptionDictionary dictionary;
  ASSERT_TRUE(loadExceptions(writeFixture("plural.exc", "CASA=KAZA\nCASAS=KAZAIS\n"), dictionary));
  EXPECT_EQ(lookup(dictionary, "CASAS"), "KAZAIS");
  // CASASS is not listed, so one S is set aside, CASAS matches and the S returns after KAZAIS. The
  // search stops at that longer match and does not go on to CASA.
  EXPECT_EQ(lookup(dictionary, "CASASS"), "KAZAISS");
}

TEST(lookupException, AReadingForTheMeaningOrPartComesBeforeThePlainEntry) {
  ExceptionDictionary dictionary;
  ASSERT_TRUE(loadExceptions(writeFixture("readings.exc",
                                          "JOGO=J\xD4GO\n"
                                          "jogo/v=J\xD3GO\n"  // the reading is upper-cased like the rest
                                          "SEDE=S\xCA" "DE\n"
                                          "SEDE/LOCAL=S\xC9" "DE\n"
                                          "FOR\xC7" "A/V=F\xD3R\xC7" "A\n"
                                          "PELO/N=P\xCALO\n"),
                             dictionary));
  struct Case {
    std::string word, sense, part, result;
  } cases[] = {
      {"JOGO", "", "", "J\xD4GO"},          {"JOGO", "", "V", "J\xD3GO"},
      {"JOGO", "", "N", "J\xD4GO"},         {"JOGOS", "", "V", "J\xD3GOS"},  // the reading serves the plural
      {"SEDE", "LOCAL", "N", "S\xC9" "DE"}, {"SEDE", "", "N", "S\xCA" "DE"},
      {"SEDE", "OUTRO", "", "S\xCA" "DE"},  // an unlisted sense falls back on the plain entry
      {"FOR\xC7" "AM", "", "V", "F\xD3R\xC7" "AM"}, {"FOR\xC7" "A", "", "N", "FOR\xC7" "A"},
      {"PELO", "", "V", "PELO"},  // only a noun reading is listed
      {"PELO", "", "N", "P\xCALO"},
  };
  for (const auto& c : cases) {
    std::string word = c.word;
    // Readings also work with the letters set aside: FORÇAM with part V has no entry of its own,
    // so M is set aside, FORÇA/V gives FÓRÇA and the M returns.
    lookupException(dictionary, word, c.sense, c.part);
    EXPECT_EQ(word, c.result) << c.word << '/' << c.sense << '/' << c.part;
  }
  EXPECT_TRUE(hasReading(dictionary, "JOGO", "V"));
  EXPECT_TRUE(hasReading(dictionary, "FOR\xC7" "AS", "V"));
  EXPECT_TRUE(hasReading(dictionary, "FOR\xC7" "AM", "V"));
  // SEDE has a plain entry and a reading for LOCAL, but neither counts as a reading for V.
  EXPECT_FALSE(hasReading(dictionary, "SEDE", "V"));
  EXPECT_FALSE(hasReading(dictionary, "JOGADOR", "V"));
  EXPECT_FALSE(hasReading(dictionary, "", "V"));
}

TEST(loadExceptions, MissingEmptyAndUnreadableFiles) {
  // The same dictionary goes through every load below, so entries left over from an earlier file
  // would show in the counts.
  ExceptionDictionary dictionary;
  ASSERT_TRUE(loadExceptions(writeFixture("one.exc", "A=B\n"), dictionary));
  ASSERT_EQ(dictionary.Entries.size(), 1u);
  EXPECT_FALSE(loadExceptions(::testing::TempDir() + "no_such_dir/portug.exc", dictionary));
  EXPECT_EQ(dictionary.Entries.size(), 0u);  // the earlier entries are gone

  // An empty file still counts as loaded; false is the answer for a file that is missing.
  EXPECT_TRUE(loadExceptions(writeFixture("empty.exc", ""), dictionary));
  EXPECT_EQ(dictionary.Entries.size(), 0u);
  EXPECT_TRUE(loadExceptions(writeFixture("blank.exc", "\n\r\n\n"), dictionary));
  EXPECT_EQ(dictionary.Entries.size(), 0u);

  const std::string folder = ::testing::TempDir() + "exceptions_" + std::to_string(::getpid()) + "_folder.exc";
  std::filesystem::create_directories(folder);
  // A folder exists but cannot be read as a file, so the load throws instead of returning false.
  EXPECT_THROW(loadExceptions(folder, dictionary), std::ios_base::failure);

}

TEST(loadExceptions, StopsAfterTheLastEntryThatFits) {
  ExceptionDictionary dictionary;
  std::string content;
  // Five entries more than fit: the load still succeeds, W15000 is the last one kept and W15001 is
  // looked up in vain.
  for (int i = 1; i <= 15005; ++i) content += "W" + std::to_string(i) + "=R" + std::to_string(i) + "\n";
  ASSERT_TRUE(loadExceptions(writeFixture("full.exc", content), dictionary));
  EXPECT_EQ(dictionary.Entries.size(), kMaxExceptions);
  EXPECT_EQ(lookup(dictionary, "W1"), "R1");
  EXPECT_EQ(lookup(dictionary, "W15000"), "R15000");
  EXPECT_EQ(lookup(dictionary, "W15001"), "W15001");
}

TEST(loadExceptions, SkipsEntriesTooLongForALine) {
  ExceptionDictionary dictionary;
  const std::string word250(250, 'B');
  const std::string longRemark(600, 'x');
  // The limit applies to word, equals sign and replacement together: 250 + 1 + 1 = 252 fits, one
  // more character does not. The remark after the bar is not counted.
  const std::string content = word250 + "=C\n"                 // 252 characters: kept
                              + word250 + "=CD\n"              // 253: skipped whole, not cut
                              + "LONG=ALIAS|" + longRemark + "\n"  // only the remark runs on
                              + std::string(300, 'N') + "\n"   // no "=": skipped as well
                              + "NEXT=LINE\n";
  const std::string path = writeFixture("long.exc", content);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loadExceptions(path, dictionary));
  const std::string messages = ::testing::internal::GetCapturedStderr();
  // Messages start with the path and the line number, counted from 1, so the test can tell which
  // lines were reported.
  EXPECT_NE(messages.find(path + ":2: "), std::string::npos) << messages;
  EXPECT_NE(messages.find(path + ":4: "), std::string::npos) << messages;
  EXPECT_EQ(messages.find(path + ":3: "), std::string::npos) << messages;
  EXPECT_EQ(dictionary.Entries.size(), 3u);
  EXPECT_EQ(lookup(dictionary, word250), "C");
  EXPECT_EQ(lookup(dictionary, "LONG"), "ALIAS");
  EXPECT_EQ(lookup(dictionary, "NEXT"), "LINE");
}
