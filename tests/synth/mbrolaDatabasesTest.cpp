// The database lookup that stands for the registry entry of an MBROLA installation.
#include "synth/mbrolaDatabases.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class MbrolaDatabasesTest : public testing::Test {
 protected:
  void SetUp() override {
    saved = mbrolaDatabaseRoots();
    root = fs::temp_directory_path() / ("mbrolaDatabases-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // first/br4/br4 (nested), first/xx (flat), first/dir/ (a folder, no file), second/br3 (flat);
    // second/br4/br4 is shadowed by the first folder.
    for (auto p : {"first/br4/br4", "first/xx", "second/br3", "second/br4/br4"}) {
      fs::create_directories((root / p).parent_path());
      std::ofstream(root / p) << "db";
    }
    fs::create_directories(root / "first/dir/dir");
    setMbrolaDatabaseRoots({(root / "first").string(), (root / "second").string()});
  }
  void TearDown() override {
    setMbrolaDatabaseRoots(saved);
    fs::remove_all(root);
  }

  std::vector<std::string> saved;
  fs::path root;
};

TEST_F(MbrolaDatabasesTest, TheDefaultValueOfADatabaseKeyIsTheDatabaseFile) {
  struct Case {
    std::string path;
    std::string found;  // relative to the test folder; empty: not found
  } cases[] = {
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\br4\\", "first/br4/br4"},
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\", "first/br4/br4"},
      {"software\\tcts\\MBROLA\\Databases\\Br3\\", "second/br3"},
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\xx\\", "first/xx"},
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\dir\\", ""},         // a folder is no database
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\missing\\", ""},
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\br4\\Path", ""},     // only the default value exists
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\br4", ""},           // names the value br4 of databases
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\", ""},
      {"SOFTWARE\\TCTS\\Mbrola\\voices\\br4\\", ""},
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\x\\br4\\", ""},      // a subkey
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\..\\", ""},
      {"SOFTWARE\\TCTS\\Mbrola\\databases\\br4/..\\", ""},
      {"no backslash", ""},
      {"", ""},
  };
  for (auto& c : cases) {
    std::string text = "unchanged";
    bool ok = RegReadString(HKEY_LOCAL_MACHINE, c.path, text);
    EXPECT_EQ(ok, !c.found.empty()) << c.path;
    EXPECT_EQ(text, c.found.empty() ? "unchanged" : (root / c.found).string()) << c.path;
  }
}

TEST_F(MbrolaDatabasesTest, OnlyTheMachineKeyHoldsDatabases) {
  std::string text = "unchanged";
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\TCTS\\Mbrola\\databases\\br4\\", text));
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
