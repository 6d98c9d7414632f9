/*
 * Writes each message to standard error in the calling thread, then hands a copy to the display
 * through the event loop. One mutex guards the display and keeps lines whole.
 */
#include "common/report.h"

#include <cstdio>
#include <mutex>

#include "common/ansi.h"
#include "common/eventLoop.h"

namespace {

struct Report {
  std::mutex mutex;
  std::function<void(const std::string&)> display;  // under mutex
};

Report& report() {
  static auto* r = new Report;  // never destroyed: a thread may report while the process exits
  return *r;
}

}  // namespace

void reportMessage(std::string_view text) {
  const std::string line = ansi::toUtf8(text) + "\n";
  std::function<void(const std::string&)> display;
  {
    std::lock_guard lock(report().mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Copied under the lock, so setReportDisplay may replace it while the posted job still waits.
    display = report().display;
  }
  if (display) loopPost([display, copy = std::string(text)] { display(copy); });
}

void setReportDisplay(std::function<void(const std::string& text)> display) {
  std::lock_guard lock(report().mutex);
  report().display = std::move(display);
}
