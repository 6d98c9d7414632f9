// Stand-ins for the mbrola program that misbehave as a broken installation or a wrapper might. Each
// answers "-h" and the database check as mbrola does, and then, asked to speak, does what its
// kind says. The binding finds a program by the name "mbrola" in PATH: a test puts the folder of a
// stand-in first there, or hands its path to makeMbrolaProcess.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

enum class FakeMbrolaKind {
  Flood,      // warnings on standard error without end, never a sample
  Endless,    // samples without end
  Hang,       // reads nothing, says nothing, never ends
  Die,        // ends in error at the first line of every utterance
};

inline const char* fakeMbrolaBehaviour(FakeMbrolaKind kind) {
  switch (kind) {
    // (its standard output stays open, on descriptor 3, as mbrola's would)
    case FakeMbrolaKind::Flood: return "exec 3>&1; exec yes 'Warning: a-Q unknown, replaced with _-_' >&2\n";
    case FakeMbrolaKind::Endless: return "exec yes 'loud'\n";
    case FakeMbrolaKind::Hang: return "exec sleep 600\n";
    case FakeMbrolaKind::Die: break;
  }
  return "read line; echo \"Fatal error in line: $line\" >&2; exit 254\n";
}

// Writes the stand-in as `folder`/mbrola and returns its path.
inline std::string writeFakeMbrola(const std::string& folder, FakeMbrolaKind kind) {
  const std::string path = folder + "/mbrola";
  std::string script =
      "#!/bin/sh\n"
      "case \"$1\" in -h) echo 'mbrola (stand-in)'; exit 0;; esac\n"
      // The database check: any database is taken, at 16000 samples a second.
      "case \"$4\" in -.wav) cat >/dev/null\n"
      "  printf 'RIFF\\044\\000\\000\\000WAVEfmt \\020\\000\\000\\000\\001\\000\\001\\000\\200\\076\\000\\000"
      "\\000\\175\\000\\000\\002\\000\\020\\000data\\000\\000\\000\\000'; exit 0;; esac\n";
  script += fakeMbrolaBehaviour(kind);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return {};
  std::fputs(script.c_str(), f);
  std::fclose(f);
  chmod(path.c_str(), 0755);
  return path;
}
