#include <exception>
#include <string>

#include "common/eventLoop.h"
#include "common/iniLookup.h"
#include "common/report.h"
#include "console/console.h"
#include "server/server.h"

int main(int argc, char** argv) {
  startupDir();
  consoleStartup();
  // An error nothing else handles ends the program with its message, as a fatal error does.
  try {
    return vozuRedaMain(argc, argv);
  } catch (const std::exception& e) {
    reportMessage(e.what());
  } catch (...) {
    reportMessage("Erro inesperado");
  }
  loopPump();  // the console shows it too before the end
  return 1;
}
