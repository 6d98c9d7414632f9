/*
 * Writes small INI files under /tmp and reads them back, first with the plain key reader and its
 * default and length limit, then through the lookup that finds ORIVEL.INI and expands @ markers.
 * The fixture steers that lookup with ORIVEL_WINDIR, which is process-wide and is therefore unset
 * after each test. Paths carry the process id so that test processes running side by side do not
 * share files.
 */
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/iniFile.h"
#include "common/iniLookup.h"

namespace {

std::string writeFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the caller gets the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(IniFile, PrivateProfileSemantics) {
  const std::string path = writeFile("/tmp/vozureda-ini-" + std::to_string(getpid()) + ".ini",
                                     "; comment\n"
                                     "[Video]\n"
                                     "  fonte =  Lucida Console  \r\n"
                                     "LENTO=\n"
                                     "fonte=second\n"
                                     "[BRAILLE]\n"
                                     "MODO=1\n"
                                     "[video]\n"
                                     "CORLETRA=14\n"
                                     "novalue\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"VIDEO", "FONTE", "Lucida Console"},  // case-insensitive, trimmed, first match wins
      {"VIDEO", "LENTO", ""},                // present but empty: not the default
      {"braille", "modo", "1"},
      {"VIDEO", "CORLETRA", "14"},           // a section may appear twice
      {"VIDEO", "MISSING", "dflt"},
      {"NOSECTION", "FONTE", "dflt"},
  };
  for (auto& c : cases) EXPECT_EQ(iniReadString(path, c.section, c.key, "dflt"), c.value) << c.key;
  // The size counts the terminating zero: 6 leaves room for the five characters of "Lucid".
  EXPECT_EQ(iniReadString(path, "VIDEO", "FONTE", "", 6), "Lucid") << "cut to the buffer";
  EXPECT_EQ(iniReadString("/nonexistent/x.ini", "A", "B", "d"), "d");
  unlink(path.c_str());
}

class OrivelIni : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = "/tmp/vozureda-windir-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    setenv("ORIVEL_WINDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    // The INI file has to go first, because rmdir removes only an empty folder.
    unlink((dir + "/ORIVEL.INI").c_str());
    rmdir(dir.c_str());
    unsetenv("ORIVEL_WINDIR");
  }
  std::string dir;
};

TEST_F(OrivelIni, TheSystemFolderComesFirst) {
  writeFile(dir + "/ORIVEL.INI", "[VELISATTS]\nDIR=x\n");
  EXPECT_EQ(orivelIniPath(), dir + "/ORIVEL.INI");
  unlink((dir + "/ORIVEL.INI").c_str());
  EXPECT_EQ(orivelIniPath(), startupDir() + "/ORIVEL.INI");
}

TEST_F(OrivelIni, AtSignMarkersBecomeTheProgramFolder) {
  // An @ counts at the start of the value or after a semicolon, so "a@b" stays as it is. Only the
  // @ itself is replaced, which is why "@data" gives "d:\suitedata" with no separator. A program
  // folder that is empty or itself starts with @ gives way to the startup folder.
  struct Case {
    std::string programDir, value, expanded;
  } cases[] = {
      {"d:\\suite", "@\\velisatts", "d:\\suite\\velisatts"},
      {"d:\\suite", "x;@\\a;@\\b", "x;d:\\suite\\a;d:\\suite\\b"},
      {"d:\\suite", "a@b", "a@b"},
      {"d:\\suite", "@data", "d:\\suitedata"},
      {"", "@\\data\\", startupDir() + "\\data\\"},
      {"@elsewhere", "@\\data\\", startupDir() + "\\data\\"},
      {"d:\\suite", "plain", "plain"},
  };
  for (auto& c : cases) {
    // Each case rewrites the same file, so the lookup must read the current contents and not those
    // of an earlier case.
    writeFile(dir + "/ORIVEL.INI", "[ORIVEL]\nPGMORIVEL=" + c.programDir + "\n[VELISATTS]\nDIR=" + c.value + "\n");
    EXPECT_EQ(readIniSetting("VELISATTS", "DIR"), c.expanded) << c.value;
  }
  EXPECT_EQ(readIniSetting("VELISATTS", "MISSING"), "");
  EXPECT_EQ(nativePath("\\ramidu\\velisatts\\portug.nrl"), "/ramidu/velisatts/portug.nrl");
}

}  // namespace
