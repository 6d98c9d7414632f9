#include <exception>
#include <string>

#include "common/iniLookup.h"
#include "console/console.h"
#include "server/server.h"

int main(int argc, char** argv) {
  StartupDir();
  consoleStartup();
  // An error nothing else handles ends the program with its message, as a fatal error does.
  try {
    return vozuRedaMain(argc, argv);
  } catch (const std::exception& e) {
    consoleShowMessage(e.what());
  } catch (...) {
    consoleShowMessage("Erro inesperado");
  }
  return 1;
}
