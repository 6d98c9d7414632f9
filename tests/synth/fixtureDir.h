// Rule files written by the tests themselves, in a folder of their own that is removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class FixtureDir {
 public:
  FixtureDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "velisa-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    dir_ = templ;
  }
  ~FixtureDir() {
    std::error_code ignored;  // a leftover temporary folder is no reason to fail a test
    std::filesystem::remove_all(dir_, ignored);
  }
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;

  // Writes the bytes as they stand (no line-end translation) and returns the file's path.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string path(std::string_view name = "") const { return name.empty() ? dir_.string() : (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};
