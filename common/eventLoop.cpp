#include "common/eventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Made before main runs, so that a signal handler never has to create it.
const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

struct Loop {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;  // under mutex
  // Main thread only.
  std::function<void()> poller;
  int pollerIntervalMs = -1;
};

Loop& loop() {
  // Never destroyed: threads may still post while the process exits.
  static auto* l = new Loop;
  return *l;
}

void drainWakes() {
  if (wakeFd < 0) return;
  uint64_t count;
  while (::read(wakeFd, &count, sizeof count) > 0) {
  }
}

bool readableNow(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// Waits at most `ms` (negative: without limit) for fd or a wake.
void waitOnce(int fd, int ms) {
  pollfd fds[2];
  int n = 0;
  if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
  if (n == 0) {
    if (ms > 0) ::usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  // A signal ends the wait early (EINTR): its handler may have set a flag the pump looks at.
  ::poll(fds, n, ms);
}

}  // namespace

void loopPost(std::function<void()> job) {
  {
    std::lock_guard lock(loop().mutex);
    loop().jobs.push_back(std::move(job));
  }
  loopWake();
}

void loopWake() {
  if (wakeFd < 0) return;
  uint64_t one = 1;
  // A full counter already means "wake": nothing is lost when the write fails.
  (void)!::write(wakeFd, &one, sizeof one);
}

void loopPump() {
  Loop& l = loop();
  drainWakes();
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(l.mutex);
    jobs.swap(l.jobs);
  }
  for (auto& job : jobs) job();
  if (l.poller) l.poller();
}

bool loopWaitReadable(int fd, int timeoutMs) {
  Loop& l = loop();
  loopPump();
  if (readableNow(fd)) return true;
  const bool limited = timeoutMs >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  int slice = timeoutMs;
  if (l.poller && l.pollerIntervalMs >= 0 && (slice < 0 || slice > l.pollerIntervalMs)) slice = l.pollerIntervalMs;
  if (limited) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (left < slice) slice = static_cast<int>(left);
  }
  waitOnce(fd, slice);
  loopPump();
  return readableNow(fd);
}

bool loopWaitUntil(const std::function<bool()>& done, int fd) {
  Loop& l = loop();
  for (;;) {
    loopPump();
    if (done()) return true;
    if (readableNow(fd)) return false;
    waitOnce(fd, l.poller ? l.pollerIntervalMs : -1);
  }
}

void loopSleep(int milliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    loopWaitReadable(-1, static_cast<int>(left));
  }
  loopPump();
}

void loopSetPoller(std::function<void()> poller, int intervalMs) {
  loop().poller = std::move(poller);
  loop().pollerIntervalMs = intervalMs;
}
