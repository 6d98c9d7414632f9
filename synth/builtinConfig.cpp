#include "synth/builtinConfig.h"

#include <algorithm>
#include <optional>

#include "common/iniLookup.h"
#include "synth/mbrolaDatabases.h"

namespace {

bool endsWithSeparator(const std::string& dir) { return !dir.empty() && (dir.back() == '\\' || dir.back() == '/'); }

}  // namespace

BuiltinConfig ResolveBuiltinConfig() {
  BuiltinConfig c{ReadIniSetting("VELISATTS", "MBROLA_DB"), ReadIniSetting("VELISATTS", "DIR"),
                  ReadIniSetting("VELISATTS", "BASE")};
  if (c.DatabaseName.empty()) c.DatabaseName = "br4";
  if (c.RulesDir.empty()) {
    // The database file (.../br4/br4) without its last three characters is the folder. Always
    // BR4's, whatever the database name.
    if (std::optional<std::string> database = FindMbrolaDatabase("br4"))
      c.RulesDir = database->substr(0, database->size() - std::min<size_t>(3, database->size()));
    else
      c.RulesDir = "\\ramidu\\velisatts\\";
  }
  if (c.RulesBase.empty()) c.RulesBase = "portug";
  if (!endsWithSeparator(c.RulesDir)) c.RulesDir += '\\';
  return c;
}

RuleFilePaths RuleFiles(const BuiltinConfig& config) {
  auto path = [&](const char* extension) { return nativePath(config.RulesDir + config.RulesBase + extension); };
  return {path(".nrl"), path(".exc"), path(".abr"), path(".pro"), path(".dfn")};
}

// A value beyond -10..10 is taken as the nearest end: a client asking for more than the
// fastest or the lowest gets that, not a jump back to the middle.
double DurationFactorOfRate(int rate) { return 0.8 - std::clamp(rate, -10, 10) / 15.0; }

double PitchFactorOfPitch(int pitch) { return (std::clamp(pitch, -10, 10) + 10) / 10.0; }
