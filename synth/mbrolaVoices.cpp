#include "synth/mbrolaVoices.h"

#include <filesystem>

#include "common/ansi.h"
#include "synth/mbrolaDatabases.h"

namespace {

struct Known {
  const char* name;
  bool female;
};

// br4 first: the rules and the prosody were made on it.
constexpr Known kKnown[] = {{"br4", true}, {"br1", false}, {"br2", false}, {"br3", false}};

// br4's speaking pitch to a man's: 210 Hz becomes about 115.
constexpr double kMaleRegister = 0.55;

}  // namespace

std::vector<MbrolaVoice> installedVoices() {
  std::vector<MbrolaVoice> voices;
  for (const Known& k : kKnown) {
    if (std::optional<std::string> path = findMbrolaDatabase(k.name))
      voices.push_back({k.name, "pt-BR", k.female, *path});
  }
  return voices;
}

int32_t BaseHertzOfDatabase(const std::string& database, int32_t baseHertz) {
  const std::string name = ansi::lower(std::filesystem::path(database).filename().string());
  for (const Known& k : kKnown) {
    if (name == k.name && !k.female) return static_cast<int32_t>(baseHertz * kMaleRegister + 0.5);
  }
  return baseHertz;
}
