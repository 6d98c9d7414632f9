#include "synth/exceptionDictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ios>

namespace {

std::string writeFixture(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + "exceptions_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string lookup(std::string word) {
  LookupException(word);
  return word;
}

}  // namespace

TEST(LookupException, FindsWordsAndSetsAsideFinalSAndM) {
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
  ASSERT_TRUE(LoadExceptions(path));
  EXPECT_EQ(ExceptionCount(), 11u);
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
  for (const auto& c : cases) EXPECT_EQ(lookup(c.word), c.result) << c.word;
}

TEST(LookupException, AListedPluralIsFoundBeforeItsSingular) {
  ASSERT_TRUE(LoadExceptions(writeFixture("plural.exc", "CASA=KAZA\nCASAS=KAZAIS\n")));
  EXPECT_EQ(lookup("CASAS"), "KAZAIS");
  EXPECT_EQ(lookup("CASASS"), "KAZAISS");
}

TEST(LoadExceptions, MissingEmptyAndUnreadableFiles) {
  ASSERT_TRUE(LoadExceptions(writeFixture("one.exc", "A=B\n")));
  ASSERT_EQ(ExceptionCount(), 1u);
  EXPECT_FALSE(LoadExceptions(::testing::TempDir() + "no_such_dir/portug.exc"));
  EXPECT_EQ(ExceptionCount(), 0u);  // the earlier entries are gone

  EXPECT_TRUE(LoadExceptions(writeFixture("empty.exc", "")));
  EXPECT_EQ(ExceptionCount(), 0u);
  EXPECT_TRUE(LoadExceptions(writeFixture("blank.exc", "\n\r\n\n")));
  EXPECT_EQ(ExceptionCount(), 0u);

  const std::string folder = ::testing::TempDir() + "exceptions_" + std::to_string(::getpid()) + "_folder.exc";
  std::filesystem::create_directories(folder);
  EXPECT_THROW(LoadExceptions(folder), std::ios_base::failure);

  ASSERT_TRUE(LoadExceptions(writeFixture("clear.exc", "A=B\n")));
  ClearExceptions();
  EXPECT_EQ(ExceptionCount(), 0u);
  EXPECT_EQ(lookup("A"), "A");
}

TEST(LoadExceptions, StopsAfterTheLastEntryThatFits) {
  std::string content;
  for (int i = 1; i <= 15005; ++i) content += "W" + std::to_string(i) + "=R" + std::to_string(i) + "\n";
  ASSERT_TRUE(LoadExceptions(writeFixture("full.exc", content)));
  EXPECT_EQ(ExceptionCount(), kMaxExceptions);
  EXPECT_EQ(lookup("W1"), "R1");
  EXPECT_EQ(lookup("W15000"), "R15000");
  EXPECT_EQ(lookup("W15001"), "W15001");
}

TEST(LoadExceptions, SkipsEntriesTooLongForALine) {
  const std::string word250(250, 'B');
  const std::string longRemark(600, 'x');
  const std::string content = word250 + "=C\n"                 // 252 characters: kept
                              + word250 + "=CD\n"              // 253: skipped whole, not cut
                              + "LONG=ALIAS|" + longRemark + "\n"  // only the remark runs on
                              + std::string(300, 'N') + "\n"   // no "=": skipped as well
                              + "NEXT=LINE\n";
  const std::string path = writeFixture("long.exc", content);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadExceptions(path));
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find(path + ":2: "), std::string::npos) << messages;
  EXPECT_NE(messages.find(path + ":4: "), std::string::npos) << messages;
  EXPECT_EQ(messages.find(path + ":3: "), std::string::npos) << messages;
  EXPECT_EQ(ExceptionCount(), 3u);
  EXPECT_EQ(lookup(word250), "C");
  EXPECT_EQ(lookup("LONG"), "ALIAS");
  EXPECT_EQ(lookup("NEXT"), "LINE");
}
