#include "synth/builtinConfig.h"

#include <filesystem>

#include "common/ansi.h"
#include "common/iniLookup.h"

namespace {

bool endsWithSeparator(const std::string& dir) { return !dir.empty() && (dir.back() == '\\' || dir.back() == '/'); }

}  // namespace

std::string InstalledMbrolaDatabase(const std::string& name, const std::vector<std::string>& roots) {
  std::string lower = ansi::lower(name);
  for (const std::string& root : roots) {
    for (const std::string& candidate : {root + "/" + lower + "/" + lower, root + "/" + lower}) {
      std::error_code ignored;  // an unreadable folder is simply not an installation
      if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    }
  }
  return "";
}

BuiltinConfig ResolveBuiltinConfig() {
  BuiltinConfig c{ReadIniSetting("VELISATTS", "MBROLA_DB"), ReadIniSetting("VELISATTS", "DIR"),
                  ReadIniSetting("VELISATTS", "BASE")};
  if (c.DatabaseName.empty()) c.DatabaseName = "br4";
  if (c.RulesDir.empty()) {
    // The registry names the database file (...\br4\br4): without its last three characters it is
    // the folder. Always BR4's entry, as the original lookup did.
    std::string database = InstalledMbrolaDatabase("BR4");
    c.RulesDir = database.size() > 3 ? database.substr(0, database.size() - 3) : "\\ramidu\\velisatts\\";
  }
  if (c.RulesBase.empty()) c.RulesBase = "portug";
  if (!endsWithSeparator(c.RulesDir)) c.RulesDir += '\\';
  return c;
}

RuleFilePaths RuleFiles(const BuiltinConfig& config) {
  auto path = [&](const char* extension) { return nativePath(config.RulesDir + config.RulesBase + extension); };
  return {path(".nrl"), path(".exc"), path(".abr"), path(".pro"), path(".dfn")};
}

double DurationFactorOfRate(int rate) {
  if (rate > 10 || rate < -10) rate = 0;
  return 0.8 - rate / 15.0;
}

double PitchFactorOfPitch(int pitch) {
  if (pitch > 10 || pitch < -10) pitch = 3;
  return (pitch + 10) / 10.0;
}
