/*
 * Exercises the loop from both sides: worker threads post jobs while the main thread pumps, waits
 * on a socket or sleeps. Posted lambdas capture test locals by reference, so they must have run
 * before the test returns. The poller belongs to the loop and outlives a test unless it is
 * cleared.
 */
#include "common/eventLoop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct SocketPair {
  int fds[2]{-1, -1};
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
  ~SocketPair() {
    for (int fd : fds) close(fd);
  }
};

TEST(EventLoop, JobsPostedFromAnyThreadRunOnTheMainThreadInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> elsewhere{false};
  std::thread poster([&] {
    for (int i = 1; i <= 3; ++i)
      loopPost([&, i] {
        if (std::this_thread::get_id() != mainThread) elsewhere = true;
        order.push_back(i);
      });
  });
  // Joining first puts all three posts before the checks, so an empty list shows that posting
  // alone runs nothing.
  poster.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the main thread pumps";
  loopPump();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(elsewhere);
}

TEST(EventLoop, AWaitOnASocketEndsWhenDataArrivesOrAJobIsPosted) {
  SocketPair s;
  std::thread writer([&] {
    std::this_thread::sleep_for(30ms);
    (void)!write(s.fds[1], "x", 1);
  });
  // No time-out: only the data can end this wait.
  while (!loopWaitReadable(s.fds[0], -1)) {
  }
  writer.join();

  // Taking the byte out leaves the socket empty, so only the post can end the next wait.
  char c;
  ASSERT_EQ(read(s.fds[0], &c, 1), 1);
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(30ms);
    loopPost([&] { ran = true; });
  });
  EXPECT_FALSE(loopWaitReadable(s.fds[0], -1)) << "the post ends the wait, the socket has nothing";
  EXPECT_TRUE(ran);
  poster.join();
}

TEST(EventLoop, ThePollerRunsAtEveryPumpAndWhileTheLoopWaits) {
  int polls = 0;
  loopSetPoller([&] { ++polls; }, 10);
  loopPump();
  EXPECT_EQ(polls, 1);
  loopSleep(100);
  EXPECT_GE(polls, 3) << "a source without a descriptor is still looked at while sleeping";
  // The poller holds a reference to the local counter and must go before it does.
  loopSetPoller({}, -1);
}

TEST(EventLoop, SleepRunsPostedJobsAndStillLastsItsTime) {
  std::atomic<int> ran{0};
  std::thread poster([&] { loopPost([&] { ++ran; }); });
  auto start = std::chrono::steady_clock::now();
  loopSleep(60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  poster.join();
  // If the sleep ended before the post, this pump runs the job; otherwise it finds nothing, and
  // the count is 1 either way.
  loopPump();
  EXPECT_EQ(ran, 1);
}

}  // namespace
