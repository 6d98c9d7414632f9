// Where the built-in voice finds its MBROLA database and its five rule files (ORIVEL.INI section
// VELISATTS, the installed MBROLA database, built-in defaults), and how the protocol's -10..10
// rate and pitch become the driver's duration and pitch factors.
#pragma once

#include <string>
#include <vector>

struct BuiltinConfig {
  std::string DatabaseName;  // MBROLA_DB, default "br4"
  std::string RulesDir;      // DIR, ends with a folder separator
  std::string RulesBase;     // BASE, default "portug"
};

// The five rule files, in the order the driver's initialisation takes them.
struct RuleFilePaths {
  std::string Rules;          // .nrl
  std::string Exceptions;     // .exc
  std::string Abbreviations;  // .abr
  std::string Prosody;        // .pro
  std::string Diphones;       // .dfn
};

// Reads the settings afresh. Without DIR the rule files are looked for in the folder of the
// database BR4 that the MBROLA installation registers (whatever MBROLA_DB says), then in the
// installed rule folders below; when none holds them, RulesDir is that database folder, else
// "\ramidu\velisatts\".
BuiltinConfig resolveBuiltinConfig();

// Where an installation keeps the rule files (for a program run from its build folder, the source
// tree's data/ first): share/vozureda under the prefix the running program
// is installed in (its folder's parent or grandparent: bin/, lib/speech-dispatcher-modules/),
// then the data folder the build was configured for. Each ends with a folder separator.
std::vector<std::string> installedRuleDirs();
// Tests put their own folders here; an empty list gives the ones above again.
void setInstalledRuleDirs(std::vector<std::string> dirs);

// RulesDir + RulesBase + each extension, with backslashes turned into folder separators.
RuleFilePaths ruleFiles(const BuiltinConfig& config);

// The built-in voice's "set parameters" conversions; a value outside -10..10 is taken as the
// nearest end.
double durationFactorOfRate(int rate);
double pitchFactorOfPitch(int pitch);
