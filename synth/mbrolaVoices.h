// The MBROLA databases the built-in voice can speak with: the Brazilian Portuguese ones, which
// share the phoneme set its rules write.
#pragma once

#include <string>
#include <vector>

struct MbrolaVoice {
  std::string name;      // the database name, as SynthInit and the settings take it ("br4")
  std::string language;  // BCP 47 tag
  bool female = false;
  std::string path;      // the database file
};

// Those of them installed, in the order br4 (the voice's own), br1, br2, br3.
std::vector<MbrolaVoice> InstalledVoices();
