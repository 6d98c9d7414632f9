// The MBROLA databases the built-in voice can speak with: the Brazilian Portuguese ones, which
// share the phoneme set its rules write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MbrolaVoice {
  std::string name;      // the database name, as Voice::load and the settings take it ("br4")
  std::string language;  // BCP 47 tag
  bool female = false;
  std::string path;      // the database file
};

// Those of them installed, in the order br4 (the voice's own), br1, br2, br3.
std::vector<MbrolaVoice> installedVoices();

// The prosody file's base pitch (HERTZ=, written for br4's female voice) in the register of the
// database `database`, a name or the path of its file: a male database speaks it about an octave
// lower (br1 and br3 near 115 Hz). A database this voice does not know keeps it as it is.
int32_t BaseHertzOfDatabase(const std::string& database, int32_t baseHertz);
