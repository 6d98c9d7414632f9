/*
 * Turns a database name into the path of an existing file by probing a replaceable list of root
 * folders, held in one static vector.
 */
#include "synth/mbrolaDatabases.h"

#include <sys/stat.h>

#include "common/ansi.h"

namespace {

std::vector<std::string>& roots() {
  static std::vector<std::string> r{"/usr/share/mbrola", "/usr/local/share/mbrola"};
  return r;
}

// stat follows symbolic links, so a link to a file counts, while a folder such as ROOT/br4 does
// not.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name is one path component here; anything that would walk elsewhere names no database.
bool usableName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end after the
  // backslash.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

const std::vector<std::string>& mbrolaDatabaseRoots() { return roots(); }

void setMbrolaDatabaseRoots(std::vector<std::string> r) { roots() = std::move(r); }

std::optional<std::string> findMbrolaDatabase(std::string_view name) {
  if (!usableName(name)) return std::nullopt;
  const std::string lower = ansi::lower(name);
  for (const std::string& dir : roots()) {
    for (const std::string& candidate : {dir + "/" + lower + "/" + lower, dir + "/" + lower}) {
      if (isRegularFile(candidate)) return candidate;
    }
  }
  return std::nullopt;
}
