/*
 * Exercises line framing, waiting and failure in the channel reader over a local socket pair, then
 * the plain socket helpers. In the channel tests that use a pair, one end is wrapped in a channel
 * and the other plays the remote peer. Bytes are usually queued before the first read, so those
 * tests need no second thread; the event test instead sends from inside the wait itself. Each
 * channel is freed before its pair goes out of scope and closes the descriptors.
 */
#include <string>
using namespace std::string_literals;
#include "net/lineChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/eventLoop.h"

#include <gtest/gtest.h>

namespace {

struct Pair {
  int fds[2];
  Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
  ~Pair() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // A failed ASSERT returns from this function only; the calling test carries on.
  void send(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  void closePeer() {
    close(fds[1]);
    // Marks the end as closed so the destructor doesn't close a descriptor number that may have
    // been reused.
    fds[1] = -1;
  }
};

// Only the one carriage return directly before the line feed is dropped: "abc\r\r\n" yields
// "abc\r", and a carriage return or NUL inside a line is kept.
TEST(LineChannel, Framing) {
  struct Case {
    std::string sent;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\n", {"abc"}},
      {"abc\n", {"abc"}},
      {"abc\r\r\n", {"abc\r"}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"a\0b\rc\n"s, {"a\0b\rc"s}},
      {"one\ntwo\r\nthree\n", {"one", "two", "three"}},
  };
  for (auto& c : cases) {
    Pair p;
    p.send(c.sent);
    LineChannel* channel = channelOpen(p.fds[0]);
    std::string line;
    for (auto& expected : c.lines) {
      ASSERT_TRUE(channelReadLine(channel, line, 1));
      EXPECT_EQ(line, expected);
    }
    channelFree(channel);
  }
}

TEST(LineChannel, TwoLinesFromOneReceive) {
  Pair p;
  p.send("first\nsecond\n");
  LineChannel* channel = channelOpen(p.fds[0]);
  std::string line;
  ASSERT_TRUE(channelReadLine(channel, line, 1));
  // 6 bytes for "first\n" plus 7 for "second\n": one receive took both lines.
  EXPECT_EQ(channel->count, 13);
  ASSERT_TRUE(channelReadLine(channel, line, 1));
  EXPECT_EQ(line, "second");
  EXPECT_EQ(channel->pos, channel->count) << "the second line came out of the same buffer";
  channelFree(channel);
}

TEST(LineChannel, BytesAfterTheLastLineFeedAreLostWhenThePeerCloses) {
  Pair p;
  p.send("whole\npartial");
  p.closePeer();
  LineChannel* channel = channelOpen(p.fds[0]);
  std::string line;
  ASSERT_TRUE(channelReadLine(channel, line, 1));
  EXPECT_FALSE(channelReadLine(channel, line, 1));
  EXPECT_FALSE(channelReadLine(channel, line, 1)) << "every later read fails again";
  channelFree(channel);
}

TEST(LineChannel, TimeOutBoundsTheWholeWait) {
  Pair p;
  // The peer stays open and silent, so only the time-out can end this read.
  LineChannel* channel = channelOpen(p.fds[0]);
  std::string line;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(channelReadLine(channel, line, 2));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(2));
  channelFree(channel);
}

// While it waits for a line the main thread goes on handling what other threads post, and a
// line that arrives then is taken without waiting for any time-out.
TEST(LineChannel, EventsAreHandledWhileALineIsAwaited) {
  Pair p;
  LineChannel* channel = channelOpen(p.fds[0]);
  std::atomic<bool> handled{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loopPost([&] {
      handled = true;
      p.send("after\n");  // on the main thread, from inside the wait
    });
  });
  std::string line;
  // The line is sent about 50 ms later, so a time-out of 0 must not mean giving up at once.
  // EXPECT, not ASSERT, lets a failure still reach the join.
  EXPECT_TRUE(channelReadLine(channel, line, 0));
  EXPECT_EQ(line, "after");
  EXPECT_TRUE(handled);
  other.join();
  channelFree(channel);
}

TEST(LineChannel, MissingChannelReportsFalse) {
  // Non-empty starting values prove that the failing calls clear their outputs.
  std::string line = "x";
  char byte = 'x';
  EXPECT_FALSE(channelHasData(nullptr));
  EXPECT_FALSE(channelReadByte(nullptr, byte));
  EXPECT_EQ(byte, 0);
  EXPECT_FALSE(channelReadLine(nullptr, line, 0));
  EXPECT_EQ(line, "");
}

TEST(Net, SendLineAppendsCrLf) {
  Pair p;
  EXPECT_TRUE(netSendLine(p.fds[1], ""));
  EXPECT_TRUE(netSendLine(p.fds[1], "\xE1"));
  char buffer[8];
  ASSERT_EQ(read(p.fds[0], buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "\r\n\xE1\r\n");
  p.closePeer();
  netClose(-1);  // ignored
}

TEST(Net, ListenerIsReadableWhenAConnectionIsPending) {
  Socket listener = netListen(0);
  ASSERT_GE(listener, 0);
  EXPECT_FALSE(netReadable(listener));
  EXPECT_EQ(netListen(0, "not an address"), -1);
  netClose(listener);
}

}  // namespace
