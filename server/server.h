// The speech server: command line, engine choice, one client, the line protocol.
#pragma once

// Runs the server; ends the process (exit code 0 after the client leaves, 1 on a fatal error).
int vozuRedaMain(int argc, char** argv);
