// The speech server: command line, engine choice, one client, the line protocol.
#pragma once

#include <vector>

#include "engines/engine.h"

// Runs the server with the engines of standardEngineRows(), or with the rows given; ends the
// process (exit code 0 after the client leaves, 1 on a fatal error).
int vozuRedaMain(int argc, char** argv);
int vozuRedaMain(int argc, char** argv, std::vector<EngineRow> engines);
