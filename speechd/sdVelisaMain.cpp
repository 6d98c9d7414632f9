// sd_velisa: the built-in voice as an output module of speech-dispatcher. speech-dispatcher
// starts it with the path of its configuration file (velisa.conf) and talks to it on standard
// input and output; standard error goes to the module's log.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/ansi.h"
#include "common/iniLookup.h"
#include "speechd/moduleConfig.h"
#include "speechd/moduleOutput.h"
#include "speechd/moduleProtocol.h"

int main(int argc, char** argv) {
  startupDir();
  // A reader that went away shows as a failed write, not as a signal that ends the module.
  signal(SIGPIPE, SIG_IGN);
  // The rule-file loaders show their messages on a console as well; a module has none.
  setenv("SDL_VIDEODRIVER", "dummy", 1);

  std::vector<std::string> problems;
  ModuleConfig config = readModuleConfig(argc > 1 ? argv[1] : "", problems);
  ModuleOutput out(STDOUT_FILENO);
  ModuleProtocol protocol(out, std::move(config));
  for (const std::string& p : problems) protocol.log(1, p);

  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // speech-dispatcher is gone
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0, end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      if (!protocol.line(pending.substr(start, end - start))) return 0;
      start = end + 1;
    }
    pending.erase(0, start);
  }
  protocol.close();
  return 0;
}
