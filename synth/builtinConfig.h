// Where the built-in voice finds its MBROLA database and its five rule files (ORIVEL.INI section
// VELISATTS, the installed MBROLA database, built-in defaults), and how the protocol's -10..10
// rate and pitch become the driver's duration and pitch factors.
#pragma once

#include <string>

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

// Reads the settings afresh; DIR falls back to the folder of the database BR4 that the MBROLA
// installation registers (whatever MBROLA_DB says), else "\ramidu\velisatts\".
BuiltinConfig ResolveBuiltinConfig();

// RulesDir + RulesBase + each extension, with backslashes turned into folder separators.
RuleFilePaths RuleFiles(const BuiltinConfig& config);

// The built-in voice's "set parameters" conversions; a value outside -10..10 is taken as the
// nearest end.
double DurationFactorOfRate(int rate);
double PitchFactorOfPitch(int pitch);
