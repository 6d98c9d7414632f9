/*
 * Locates ORIVEL.INI and expands the program folder in its values. Each readIniSetting call looks
 * for the file again, so one that appears in the system folder later takes over.
 */
#include "common/iniLookup.h"

#include <unistd.h>

#include <cstdlib>

#include "common/iniFile.h"

namespace {

std::string currentDir() {
  std::string dir;
  if (char* cwd = getcwd(nullptr, 0)) {
    dir = cwd;
    std::free(cwd);
  }
  // The root folder becomes an empty string, so that appending "/ORIVEL.INI" still gives a correct
  // path.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

const std::string& startupDir() {
  static const std::string dir = currentDir();
  return dir;
}

std::string iniSystemDir() {
  const char* env = std::getenv("ORIVEL_WINDIR");
  // An empty variable counts as unset, which also keeps back() valid below.
  std::string dir = env && *env ? env : "/etc";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string orivelIniPath() {
  std::string inSystem = iniSystemDir() + "ORIVEL.INI";
  if (fileExists(inSystem)) return inSystem;
  return startupDir() + "/ORIVEL.INI";
}

std::string readIniSetting(std::string_view section, std::string_view key) {
  const std::string path = orivelIniPath();
  std::string value = iniReadString(path, section, key, "");
  if (value.find('@') == std::string::npos) return value;

  std::string programDir = iniReadString(path, "ORIVEL", "PGMORIVEL", "");
  // A program folder that itself starts with the marker cannot be used to expand it.
  if (programDir.empty() || programDir[0] == '@') programDir = startupDir();

  std::string result;
  for (size_t i = 0; i < value.size(); ++i) {
    // "@\voz" is expanded, while the sign in "a@b" stays.
    bool marker = value[i] == '@' && (i == 0 || (i + 1 < value.size() && value[i + 1] == '\\'));
    if (marker) result += programDir;
    else result += value[i];
  }
  return result;
}

std::string nativePath(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}
