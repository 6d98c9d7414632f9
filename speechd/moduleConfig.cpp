/*
 * Starts from the built-in voice's settings and lets a valid line of the file replace one of them.
 * The database and the audio choice go straight into the result; the rules folder goes into the
 * built-in configuration, from which the rule file paths are derived at the end. When a setting is
 * repeated, its last valid line wins.
 */
#include "speechd/moduleConfig.h"

#include <fstream>

#include "common/ansi.h"

namespace {

// The value after the name: quoted or the next word.
std::string valueOf(const std::string& rest) {
  std::string v = ansi::trim(rest);
  if (!v.empty() && v[0] == '"') {
    size_t end = v.find('"', 1);
    // For "br" in quotes, end is 3 and two characters are taken; without a closing quote the rest
    // of the line is the value.
    return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  // An unquoted value stops at a blank or '#', so a path with spaces needs quotes.
  return v.substr(0, v.find_first_of(" \t#"));
}

}  // namespace

ModuleConfig readModuleConfig(const std::string& path, std::vector<std::string>& problems) {
  BuiltinConfig builtin = resolveBuiltinConfig();
  ModuleConfig config;
  config.database = builtin.DatabaseName;
  if (!path.empty()) {
    std::ifstream in(path);
    if (!in) problems.push_back("n\xE3o foi poss\xEDvel ler " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::string t = ansi::trim(line);
      if (t.empty() || t[0] == '#') continue;
      const size_t split = t.find_first_of(" \t");
      const std::string name = ansi::lower(t.substr(0, split));
      const std::string value = split == std::string::npos ? "" : valueOf(t.substr(split));
      const std::string where = path + ":" + std::to_string(number) + ": ";
      if (name == "velisadatabase" && !value.empty()) {
        config.database = value;
      } else if (name == "velisarulesdir" && !value.empty()) {
        builtin.RulesDir = value.back() == '/' ? value : value + "/";
      } else if (name == "velisaserveraudio" && (value == "0" || value == "1")) {
        config.serverAudio = value == "1";
      } else if (name == "debug" || name == "debugfile") {
        // speech-dispatcher's common module settings: its LOGLEVEL and DEBUG commands do this here
      } else {
        problems.push_back(where + "configura\xE7\xE3o desconhecida ou sem valor v\xE1lido: " + t);
      }
    }
  }
  config.rules = ruleFiles(builtin);
  return config;
}
