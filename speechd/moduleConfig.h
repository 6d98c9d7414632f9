// The module's configuration: the built-in voice's own (ORIVEL.INI, the installed rule files,
// defaults), with the settings of the configuration file speech-dispatcher names (velisa.conf)
// over it.
#pragma once

#include <string>
#include <vector>

#include "synth/builtinConfig.h"

struct ModuleConfig {
  std::string database;     // VelisaDatabase: the MBROLA database when no voice is asked for
  RuleFilePaths rules;      // VelisaRulesDir: the folder of the five rule files
  bool serverAudio = true;  // VelisaServerAudio 0: play through the module's own audio path
};

// Reads `path` (empty: no file) in speech-dispatcher's configuration syntax: "Name value" lines,
// values optionally in double quotes, "#" comments. A file that cannot be read, an unknown name
// or a bad value adds a line to `problems` and leaves the default.
ModuleConfig readModuleConfig(const std::string& path, std::vector<std::string>& problems);
