#include "synth/mbrolaDatabases.h"

#include <sys/stat.h>

#include "common/ansi.h"

namespace {

constexpr std::string_view kDatabasesKey = "SOFTWARE\\TCTS\\MBROLA\\DATABASES\\";

std::vector<std::string>& roots() {
  static std::vector<std::string> r{"/usr/share/mbrola", "/usr/local/share/mbrola"};
  return r;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A key name is one path component here; anything that would walk elsewhere names no database.
bool usableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

const std::vector<std::string>& mbrolaDatabaseRoots() { return roots(); }

void setMbrolaDatabaseRoots(std::vector<std::string> r) { roots() = std::move(r); }

bool RegReadString(HKEY root, std::string_view path, std::string& text) {
  size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return false;
  std::string_view key = path.substr(0, cut);
  std::string_view valueName = path.substr(cut + 1);

  if (root != HKEY_LOCAL_MACHINE) return false;
  std::string upperKey = ansi::upper(key);
  if (upperKey.size() <= kDatabasesKey.size() || !upperKey.starts_with(kDatabasesKey)) return false;
  std::string name = ansi::lower(key.substr(kDatabasesKey.size()));
  if (name.find('\\') != std::string::npos || !usableName(name)) return false;
  // The installation writes only the default value.
  if (!valueName.empty()) return false;

  for (const std::string& dir : roots()) {
    for (const std::string& candidate : {dir + "/" + name + "/" + name, dir + "/" + name}) {
      if (isRegularFile(candidate)) {
        text = candidate;
        return true;
      }
    }
  }
  return false;
}
