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

// Reads the settings afresh; DIR falls back to the folder of the installed database BR4 (whatever
// MBROLA_DB says), else "\ramidu\velisatts\".
BuiltinConfig ResolveBuiltinConfig();

// RulesDir + RulesBase + each extension, with backslashes turned into folder separators.
RuleFilePaths RuleFiles(const BuiltinConfig& config);

// The path of an installed MBROLA database file, as the registry entry of an MBROLA installation
// would give it: NAME/NAME or NAME (lower-cased) under each root; "" when there is none.
std::string InstalledMbrolaDatabase(const std::string& name,
                                    const std::vector<std::string>& roots = {"/usr/share/mbrola",
                                                                             "/usr/local/share/mbrola"});

// The built-in voice's "set parameters" conversions: a rate outside -10..10 counts as 0, a pitch
// outside it as 3.
double DurationFactorOfRate(int rate);
double PitchFactorOfPitch(int pitch);
