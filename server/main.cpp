#include "common/iniLookup.h"
#include "console/OrCrt.h"
#include "server/vozuReda.h"

int main(int argc, char** argv) {
  StartupDir();
  consoleStartup();
  return vozuRedaMain(argc, argv);
}
