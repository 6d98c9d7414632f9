#include "synth/builtinConfig.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/iniLookup.h"
#include "synth/mbrolaDatabases.h"

namespace {

bool endsWithSeparator(const std::string& dir) { return !dir.empty() && (dir.back() == '\\' || dir.back() == '/'); }

std::vector<std::string>& ruleDirsOverride() {
  static std::vector<std::string> dirs;
  return dirs;
}

// The folder of the running program, empty when it cannot be told.
std::string programDir() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string();
}

bool holdsRules(const std::string& dir, const std::string& base) {
  std::error_code ec;
  return std::filesystem::is_regular_file(nativePath(dir + base + ".nrl"), ec);
}

}  // namespace

std::vector<std::string> installedRuleDirs() {
  if (!ruleDirsOverride().empty()) return ruleDirsOverride();
  std::vector<std::string> dirs;
  const std::string program = programDir();
#if defined(VOZUREDA_BUILD_DIR) && defined(VOZUREDA_SOURCE_DATADIR)
  // A program run from its build folder speaks with the rule files of the tree it was built from,
  // wherever it is started.
  std::error_code ec;
  if (!program.empty() && std::filesystem::equivalent(program, VOZUREDA_BUILD_DIR, ec))
    dirs.push_back(VOZUREDA_SOURCE_DATADIR "/");
#endif
  if (!program.empty()) {
    namespace fs = std::filesystem;
    const fs::path up = fs::path(program).parent_path();
    for (const fs::path& prefix : {up, up.parent_path()}) dirs.push_back((prefix / "share" / "vozureda").string() + "/");
  }
#ifdef VOZUREDA_DATADIR
  dirs.push_back(VOZUREDA_DATADIR "/");
#endif
  return dirs;
}

void setInstalledRuleDirs(std::vector<std::string> dirs) { ruleDirsOverride() = std::move(dirs); }

BuiltinConfig resolveBuiltinConfig() {
  BuiltinConfig c{readIniSetting("VELISATTS", "MBROLA_DB"), readIniSetting("VELISATTS", "DIR"),
                  readIniSetting("VELISATTS", "BASE")};
  if (c.DatabaseName.empty()) c.DatabaseName = "br4";
  if (c.RulesBase.empty()) c.RulesBase = "portug";
  if (c.RulesDir.empty()) {
    // The database file (.../br4/br4) without its last three characters is the folder. Always
    // BR4's, whatever the database name.
    if (std::optional<std::string> database = findMbrolaDatabase("br4"))
      c.RulesDir = database->substr(0, database->size() - std::min<size_t>(3, database->size()));
    // The MBROLA packages bring no rule files: an installation of this program keeps them in
    // share/vozureda, found without any setting.
    if (c.RulesDir.empty() || !holdsRules(c.RulesDir, c.RulesBase)) {
      for (const std::string& dir : installedRuleDirs()) {
        if (holdsRules(dir, c.RulesBase)) {
          c.RulesDir = dir;
          break;
        }
      }
    }
    if (c.RulesDir.empty()) c.RulesDir = "\\ramidu\\velisatts\\";
  }
  if (!endsWithSeparator(c.RulesDir)) c.RulesDir += '\\';
  return c;
}

RuleFilePaths ruleFiles(const BuiltinConfig& config) {
  auto path = [&](const char* extension) { return nativePath(config.RulesDir + config.RulesBase + extension); };
  return {path(".nrl"), path(".exc"), path(".abr"), path(".pro"), path(".dfn")};
}

// A value beyond -10..10 is taken as the nearest end: a client asking for more than the
// fastest or the lowest gets that, not a jump back to the middle.
double durationFactorOfRate(int rate) { return 0.8 - std::clamp(rate, -10, 10) / 15.0; }

double pitchFactorOfPitch(int pitch) { return (std::clamp(pitch, -10, 10) + 10) / 10.0; }
