// Finding the console's font file with fontconfig.
#pragma once

#include <optional>
#include <string>

struct FontFile {
  std::string path;
  int index = 0;       // face within the file
  int weight = 400;    // of the face found, 100..900
  bool sameFace = false;  // the face asked for, not a stand-in
};

// The face named `faceUtf8` at `weight` (100..900) when fontconfig has it; otherwise the best
// fixed-pitch face it offers ("monospace").
std::optional<FontFile> findConsoleFont(const std::string& faceUtf8, int weight);
