#include "synth/mbrolaVoices.h"

#include "synth/mbrolaDatabases.h"

namespace {

struct Known {
  const char* name;
  bool female;
};

// br4 first: the rules and the prosody were made on it.
constexpr Known kKnown[] = {{"br4", true}, {"br1", false}, {"br2", false}, {"br3", false}};

}  // namespace

std::vector<MbrolaVoice> InstalledVoices() {
  std::vector<MbrolaVoice> voices;
  for (const Known& k : kKnown) {
    if (std::optional<std::string> path = FindMbrolaDatabase(k.name))
      voices.push_back({k.name, "pt-BR", k.female, *path});
  }
  return voices;
}
