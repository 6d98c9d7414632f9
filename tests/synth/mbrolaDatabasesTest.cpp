// The lookup of an installed MBROLA database by its name.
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

TEST_F(MbrolaDatabasesTest, ADatabaseNameIsFoundAsAFileInTheFolders) {
  struct Case {
    std::string name;
    std::string found;  // relative to the test folder; empty: not found
  } cases[] = {
      {"br4", "first/br4/br4"},
      {"BR4", "first/br4/br4"},
      {"Br3", "second/br3"},
      {"xx", "first/xx"},
      {"dir", ""},  // a folder is no database
      {"missing", ""},
      {"x\\br4", ""},  // not one name
      {"..", ""},
      {"br4/..", ""},
      {std::string("br4\0", 4), ""},
      {"", ""},
  };
  for (auto& c : cases) {
    std::optional<std::string> found = findMbrolaDatabase(c.name);
    EXPECT_EQ(found.has_value(), !c.found.empty()) << c.name;
    if (found && !c.found.empty()) {
      EXPECT_EQ(*found, (root / c.found).string()) << c.name;
    }
  }
}

}  // namespace
