// The wave player's ring, give-back accounting and polling over a fake device and a fake
// message queue: the device plays a block only when the test or a wait lets it.
#include "synth/orwav.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/consolePlatform.h"

namespace {

// What the player did to its devices, in order.
struct DeviceLog {
  // The bytes are copied when the block is written, because the player fills the same buffer again
  // later.
  struct Write {
    uintptr_t buffer;
    std::vector<uint8_t> bytes;  // as handed over, padding included
  };
  std::vector<std::string> events;
  std::vector<WaveFormat> opens;
  std::vector<Write> writes;
  // Only pointers: the headers belong to the player and have to stay in place until their block
  // has been played.
  std::deque<WaveHeader*> queue;  // written, not yet played
  // Taken from the last successful open; playOne reports finished blocks through it.
  WaveDoneCallback done;
  int devicesMade = 0;
  std::vector<int> openResults;  // taken in turn by each open; 0 once used up
  int prepareResult = MMSYSERR_NOERROR;
  // Returned by unprepare only for a block that has left the queue; a queued one gets
  // WAVERR_STILLPLAYING first.
  int unprepareFailure = MMSYSERR_NOERROR;

  // The device finishes the oldest queued block.
  bool playOne() {
    // False on an empty queue is what ends the loop in reset.
    if (queue.empty()) return false;
    WaveHeader* h = queue.front();
    queue.pop_front();
    // The flags change before the callback runs, so a give-back that follows finds the block out
    // of the queue and is not refused as still playing.
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    events.push_back("done " + std::to_string(h->user));
    done(h);
    return true;
  }
};

class FakeDevice final : public WaveDevice {
 public:
  // The player gets a new device for each open attempt, so whatever must survive from one to the
  // next is kept in the shared log.
  explicit FakeDevice(DeviceLog& log) : log_(log) {}
  int open(const WaveFormat& format, WaveDoneCallback done) override {
    int result = MMSYSERR_NOERROR;
    if (!log_.openResults.empty()) {
      result = log_.openResults.front();
      log_.openResults.erase(log_.openResults.begin());
    }
    // Failed attempts appear among the events too, whereas opens lists only the successful ones.
    log_.events.push_back("open " + std::to_string(format.rate) + " -> " + std::to_string(result));
    if (result == MMSYSERR_NOERROR) {
      log_.opens.push_back(format);
      log_.done = std::move(done);
    }
    return result;
  }
  int prepare(WaveHeader* h) override {
    // A failed prepare leaves the header unmarked and logs nothing, so a test sees it only through
    // the missing write.
    if (log_.prepareResult != MMSYSERR_NOERROR) return log_.prepareResult;
    h->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  int write(WaveHeader* h) override {
    h->flags |= WHDR_INQUEUE;
    log_.queue.push_back(h);
    log_.writes.push_back({h->user, std::vector<uint8_t>(h->data, h->data + h->length)});
    log_.events.push_back("write " + std::to_string(h->user));
    return MMSYSERR_NOERROR;
  }
  int unprepare(WaveHeader* h) override {
    // Same order as the Windows wave API: a block still queued cannot be unprepared, whatever else
    // is wrong.
    if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (log_.unprepareFailure != MMSYSERR_NOERROR) return log_.unprepareFailure;
    h->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  int reset() override {
    log_.events.push_back("reset");
    // Reset finishes the queued blocks oldest first and reports each before it returns; playOne
    // does the work, so the body stays empty.
    while (log_.playOne()) {
    }
    return MMSYSERR_NOERROR;
  }
  int close() override {
    log_.events.push_back("close");
    // Closing with blocks still queued is refused, as on a real device, so the player has to reset
    // or play out first.
    return log_.queue.empty() ? MMSYSERR_NOERROR : WAVERR_STILLPLAYING;
  }

 private:
  DeviceLog& log_;
};

// The thread's message queue. Every sleep lets the device play one block; with `playOnPump`,
// so does every pump that finds the queue empty.
class FakePlatform final : public ConsolePlatform {
 public:
  explicit FakePlatform(DeviceLog& log) : log_(log) {}
  bool createWindow(const std::string&, int, int) override { return true; }
  void destroyWindow() override {}
  void* windowHandle() override { return this; }
  void showWindow(bool) override {}
  void setTitle(const std::string&) override {}
  bool peekMessage(ConsoleMessage& m) override {
    if (queue_.empty()) {
      // The finished block's message lands in the queue after this call has found it empty. This
      // pump therefore still ends with false.
      if (playOnPump) log_.playOne();  // handled by the next pump
      return false;
    }
    m = queue_.front();
    queue_.pop_front();
    return true;
  }
  bool postMessage(const ConsoleMessage& m) override {
    queue_.push_back(m);
    return true;
  }
  // No time passes. The length is recorded for the tests, and one block finishes, so a player
  // waiting for a free buffer makes progress with every sleep.
  void sleep(unsigned ms) override {
    sleeps.push_back(ms);
    log_.playOne();
  }
  void beep() override {}

  bool playOnPump = false;
  std::vector<unsigned> sleeps;

 private:
  DeviceLog& log_;
  std::deque<ConsoleMessage> queue_;
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  // The i / 251 term shifts the sequence so that it does not repeat every 256 bytes: byte 256 is
  // seed + 1, not seed. A chunk copied from the wrong offset thus shows up in the comparison.
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return v;
}

// A WAV image: "RIFF" header, format chunk of `formatSize` bytes, `between` as extra chunks,
// then the data chunk.
std::vector<uint8_t> image(uint32_t rate, uint16_t bits, uint16_t channels, const std::vector<uint8_t>& data,
                           uint32_t formatSize = 16, const std::string& between = "",
                           const char* tags[3] = nullptr) {
  // Without tags the usual names are used. A null third tag leaves out the data chunk altogether.
  const char* riff = tags ? tags[0] : "RIFF";
  const char* fmt = tags ? tags[1] : "fmt ";
  const char* dataTag = tags ? tags[2] : "data";
  std::vector<uint8_t> v;
  // Numbers are copied as they lie in memory, which gives the little-endian order of WAV on a
  // little-endian machine.
  auto put = [&](const void* p, size_t n) { v.insert(v.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  auto put16 = [&](uint16_t x) { put(&x, 2); };
  auto put32 = [&](uint32_t x) { put(&x, 4); };
  put(riff, 4);
  // The overall RIFF size stays 0, yet these images are expected to play, so the player must not
  // rely on it.
  put32(0);
  put("WAVE", 4);
  put(fmt, 4);
  put32(formatSize);
  // Format tag 1 means PCM in a WAV file.
  put16(1);
  put16(channels);
  put32(rate);
  // Bytes per second: 22050 Hz with two 16-bit channels gives 22050 * 2 * 2 = 88200.
  put32(rate * channels * (bits / 8));
  put16(static_cast<uint16_t>(channels * (bits / 8)));
  put16(bits);
  // A format chunk longer than 16 bytes is filled up with zeros; size 18 adds two.
  for (uint32_t i = 16; i < formatSize; ++i) v.push_back(0);
  put(between.data(), between.size());
  if (dataTag) {
    put(dataTag, 4);
    put32(static_cast<uint32_t>(data.size()));
    put(data.data(), data.size());
  }
  return v;
}

class WavePlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<FakePlatform>(log);
    // The raw pointer is taken before ownership moves to the console layer. It stays usable until
    // TearDown installs another platform.
    platform = owned.get();
    setConsolePlatform(std::move(owned));
    setWaveDeviceFactory([this] {
      ++log.devicesMade;
      return std::make_unique<FakeDevice>(log);
    });
    // The player's state outlives a single test, so anything left over is stopped first. Only then
    // is the last buffer number read, because the ring goes on from there and does not restart at
    // 1.
    WaveStop();
    start = WaveLastBuffer();
  }
  void TearDown() override {
    // Stopping comes first, while the fake devices and the log still exist. The factory captures
    // this fixture and has to be replaced before the fixture is destroyed.
    WaveStop();
    setWaveDeviceFactory({});
    setConsolePlatform(makeSdlConsolePlatform());
  }

  // The buffer number the n-th block of this test (from 1) takes.
  uintptr_t nth(int n) const { return static_cast<uintptr_t>((start + n - 1) % kWaveBufferCount + 1); }

  int play(const std::vector<uint8_t>& bytes, int32_t rate = 16000) {
    return PlayPcm(bytes.data(), bytes.size(), rate, 16, 1);
  }

  DeviceLog log;
  FakePlatform* platform = nullptr;
  int start = 0;
};

// A chunk holds at most 65534 bytes and at least 256. For 200000 bytes that is three full chunks,
// 196602 bytes, and a rest of 3398; for 65535 the single byte left over is padded to 256.
TEST_F(WavePlayerTest, BlocksAreCutIntoChunksAndShortOnesPaddedWithSilence) {
  struct Case {
    size_t size;
    std::vector<size_t> chunks;  // lengths handed to the device
  } cases[] = {
      {100, {256}},
      {256, {256}},
      {65534, {65534}},
      {65535, {65534, 256}},
      {200000, {65534, 65534, 65534, 3398}},
  };
  for (auto& c : cases) {
    log.writes.clear();
    auto bytes = pattern(c.size, 0x41);
    ASSERT_EQ(play(bytes), 0);
    // Has to be an ASSERT, because the loop below indexes the writes by the expected count.
    ASSERT_EQ(log.writes.size(), c.chunks.size()) << c.size;
    std::vector<uint8_t> played;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(log.writes[i].bytes.size(), c.chunks[i]) << c.size << " chunk " << i;
      played.insert(played.end(), log.writes[i].bytes.begin(), log.writes[i].bytes.end());
    }
    // The samples in order, then zeros up to the 256-byte minimum of the last chunk.
    ASSERT_GE(played.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), played.begin())) << c.size;
    EXPECT_TRUE(std::all_of(played.begin() + bytes.size(), played.end(), [](uint8_t b) { return b == 0; })) << c.size;
    // Gives the buffers back, so the next case finds the ring free and does not have to wait.
    WaveStop();
  }
}

TEST_F(WavePlayerTest, FourBuffersInUseTheFifthWaitsForTheFirstAndReusesIt) {
  auto first = pattern(4 * kWaveBufferSize, 1);
  ASSERT_EQ(play(first), 0);
  EXPECT_EQ(WaveBuffersInUse(), 4);
  EXPECT_TRUE(platform->sleeps.empty()) << "four blocks need no wait";

  auto fifth = pattern(1000, 99);
  // With all four buffers taken, the player sleeps 10 ms. The fake device finishes the oldest
  // block during that sleep, and its buffer is then filled again.
  ASSERT_EQ(play(fifth), 0);
  std::vector<std::string> expected = {"open 16000 -> 0", "write " + std::to_string(nth(1)),
                                       "write " + std::to_string(nth(2)), "write " + std::to_string(nth(3)),
                                       "write " + std::to_string(nth(4)), "done " + std::to_string(nth(1)),
                                       "write " + std::to_string(nth(1))};
  EXPECT_EQ(log.events, expected);
  EXPECT_EQ(platform->sleeps, std::vector<unsigned>{10});
  EXPECT_EQ(WaveBuffersInUse(), 4);
  // The fifth block wraps around the ring, so nth(5) is the same number as nth(1).
  EXPECT_EQ(WaveLastBuffer(), static_cast<int>(nth(5)));
  // 1000 bytes are above the 256-byte minimum, so nothing is padded and the chunk equals the
  // input.
  EXPECT_EQ(log.writes[4].bytes, fifth);
}

TEST_F(WavePlayerTest, BuffersComeBackOnlyWhenMessagesArePumped) {
  ASSERT_EQ(play(pattern(3 * kWaveBufferSize, 5)), 0);
  log.playOne();
  log.playOne();
  // Asking for the count does not pump messages, so the two finished blocks still count as in use.
  EXPECT_EQ(WaveBuffersInUse(), 3) << "played, but not yet pumped";
  // WavePlaying does pump: both waiting messages are handled in this one call, and the count drops
  // from 3 to 1.
  EXPECT_TRUE(WavePlaying());
  EXPECT_EQ(WaveBuffersInUse(), 1);
  EXPECT_TRUE(WaveDeviceOpen());

  log.playOne();
  // The poll that gives the last buffer back also closes the idle device.
  EXPECT_FALSE(WavePlaying());
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WaveDeviceOpen());
  EXPECT_EQ(log.events.back(), "close");

  // The next block opens it again.
  ASSERT_EQ(play(pattern(300, 6)), 0);
  EXPECT_TRUE(WaveDeviceOpen());
  // One device for the first run and a new one after the idle close.
  EXPECT_EQ(log.devicesMade, 2);
}

TEST_F(WavePlayerTest, PollingWithNothingPlayedAnswersNoAndTouchesNoDevice) {
  EXPECT_FALSE(WavePlaying());
  WaveStop();
  // This also covers the WaveStop in SetUp, which runs after the counting factory is installed.
  EXPECT_EQ(log.devicesMade, 0);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(WavePlayerTest, StopWithFourQueuedGivesEveryBufferBackAndCloses) {
  ASSERT_EQ(play(pattern(4 * kWaveBufferSize, 7)), 0);
  ASSERT_EQ(WaveBuffersInUse(), 4);
  WaveStop();
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WaveDeviceOpen());
  // The last six events are the reset, four finished blocks and the close; the open and the four
  // writes come before them.
  std::vector<std::string> tail(log.events.end() - 6, log.events.end());
  std::vector<std::string> expected = {"reset",
                                       "done " + std::to_string(nth(1)),
                                       "done " + std::to_string(nth(2)),
                                       "done " + std::to_string(nth(3)),
                                       "done " + std::to_string(nth(4)),
                                       "close"};
  EXPECT_EQ(tail, expected);
  EXPECT_FALSE(WavePlaying());
}

TEST_F(WavePlayerTest, AnotherFormatWaitsUntilTheFirstHasPlayedThenReopens) {
  ASSERT_EQ(play(pattern(2 * kWaveBufferSize, 8), 16000), 0);
  // The fake otherwise plays only during a sleep. A player that polls without sleeping would never
  // see its old blocks finish, and the test would hang.
  platform->playOnPump = true;  // the device plays on while the player polls without pause
  ASSERT_EQ(play(pattern(500, 9), 22050), 0);
  // The old blocks finish before the close, so no sound is cut off. The ring is not restarted by
  // the reopening: the new block takes the third buffer.
  std::vector<std::string> expected = {"open 16000 -> 0",
                                       "write " + std::to_string(nth(1)),
                                       "write " + std::to_string(nth(2)),
                                       "done " + std::to_string(nth(1)),
                                       "done " + std::to_string(nth(2)),
                                       "close",
                                       "open 22050 -> 0",
                                       "write " + std::to_string(nth(3))};
  EXPECT_EQ(log.events, expected);
  WaveFormat format = WaveOpenFormat();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(format, (WaveFormat{22050, 16, 1}));
}

TEST_F(WavePlayerTest, ABusyDeviceIsRetriedAndAMissingOneDropsTheBlock) {
  log.openResults = {MMSYSERR_ALLOCATED, MMSYSERR_ALLOCATED, MMSYSERR_NOERROR};
  ASSERT_EQ(play(pattern(300, 1)), 0);
  EXPECT_EQ(log.opens.size(), 1u);
  // Each attempt asks the factory for a fresh device: two busy ones and the one that opens.
  EXPECT_EQ(log.devicesMade, 3);
  EXPECT_EQ(platform->sleeps, (std::vector<unsigned>{100, 100}));
  WaveStop();

  // No sound device: nothing is queued, nothing waits, and the next block tries again.
  log.writes.clear();
  // Only a busy device is worth waiting for; this error is returned at once. The list is then used
  // up, so the play after it succeeds.
  log.openResults = {MMSYSERR_NODRIVER};
  EXPECT_EQ(play(pattern(300, 2)), MMSYSERR_NODRIVER);
  EXPECT_TRUE(log.writes.empty());
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WaveDeviceOpen());
  EXPECT_FALSE(WavePlaying());
  EXPECT_EQ(play(pattern(300, 3)), 0);
  EXPECT_EQ(log.writes.size(), 1u);

  // A device that stays busy is given up after 100 attempts.
  WaveStop();
  platform->sleeps.clear();
  log.openResults.assign(100, MMSYSERR_ALLOCATED);
  EXPECT_EQ(play(pattern(300, 4)), MMSYSERR_ALLOCATED);
  // One wait between attempts and none after the last: 100 attempts make 99 sleeps.
  EXPECT_EQ(platform->sleeps.size(), 99u);
}

TEST_F(WavePlayerTest, AChunkThatCannotBePreparedIsSkippedAndItsBufferStaysFree) {
  log.prepareResult = MMSYSERR_NOMEM;
  // The call still returns 0 when the device is open and only the chunk is skipped.
  ASSERT_EQ(play(pattern(1000, 1)), 0);
  EXPECT_TRUE(log.writes.empty());
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WavePlaying());

  log.prepareResult = MMSYSERR_NOERROR;
  ASSERT_EQ(play(pattern(1000, 2)), 0);
  ASSERT_EQ(log.writes.size(), 1u);
  // The ring moves on only for chunks that were really written.
  EXPECT_EQ(log.writes[0].buffer, nth(1)) << "the skipped chunk's buffer is the next one taken";
}

TEST_F(WavePlayerTest, AFailedGiveBackIsReportedAndTheBufferReleasedAllTheSame) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {MMSYSERR_INVALHANDLE, "Specified device handle is invalid."},
      {MMSYSERR_NODRIVER, "No device driver is present."},
      {MMSYSERR_NOMEM, "Unable to allocate or lock memory."},
      {WAVERR_STILLPLAYING, "The data block pointed to by the pwh parameter is still in queue"},
      {MMSYSERR_ERROR, ""},
  };
  for (auto& c : cases) {
    log.unprepareFailure = c.code;
    ASSERT_EQ(play(pattern(300, 1)), 0);
    // Takes the block off the queue, so that unprepare gets as far as the chosen failure code.
    log.playOne();
    testing::internal::CaptureStdout();
    // The give-back happens while the done message is handled, so the error text is printed during
    // this pump. MMSYSERR_ERROR prints nothing.
    consolePump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.code;
    EXPECT_EQ(WaveBuffersInUse(), 0) << c.code;
    // Cleared before the next round, so that WaveStop does not run into the failure again.
    log.unprepareFailure = MMSYSERR_NOERROR;
    WaveStop();
  }
}

TEST_F(WavePlayerTest, StrayDoneMessagesAreIgnored) {
  ASSERT_EQ(play(pattern(300, 1)), 0);
  // A header from outside the player's ring; its done report must not release a buffer.
  WaveHeader foreign;
  OnWaveDone(nullptr);
  OnWaveDone(&foreign);
  consolePostMessage(MM_WOM_DONE, 0, 0);
  consolePump();
  // The real block has not been played yet, so its buffer must still be in use after the three
  // stray reports.
  EXPECT_EQ(WaveBuffersInUse(), 1);
}

TEST_F(WavePlayerTest, WaveImagesAreReadByTheirChunks) {
  auto samples = pattern(400, 3);
  // Chunk tags have to be recognised whatever the case of their letters.
  const char* otherCase[3] = {"riff", "FMT ", "Data"};
  const char* noData[3] = {"RIFF", "fmt ", nullptr};
  // The explicit length keeps the zero bytes of the size field, which would otherwise end the
  // string. The next chunk starts right after the five bytes of content.
  std::string list = std::string("LIST") + std::string("\x05\0\0\0", 4) + "abcde";  // odd size, no pad byte
  // Declares 65535 bytes of content, while only the 408 bytes of the data chunk follow. Skipping
  // it leads past the end, so the data is not found.
  std::string oversized = std::string("JUNK") + std::string("\xFF\xFF\0\0", 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool plays;
    WaveFormat format;
    size_t bytes;
  } cases[] = {
      {"plain 44-byte header", image(16000, 16, 1, samples), true, {16000, 16, 1}, 400},
      {"format chunk of 18 bytes", image(22050, 16, 2, samples, 18), true, {22050, 16, 2}, 400},
      {"LIST chunk before data", image(16000, 8, 1, samples, 16, list), true, {16000, 8, 1}, 400},
      {"tags in another case", image(11025, 16, 1, samples, 16, "", otherCase), true, {11025, 16, 1}, 400},
      {"no data chunk", image(16000, 16, 1, samples, 16, "", noData), false, {}, 0},
      {"chunk running past the end", image(16000, 16, 1, samples, 16, oversized), false, {}, 0},
  };
  for (auto& c : cases) {
    log.writes.clear();
    // Cleared for each case, and the WaveStop at the end closes the device, so opens[0] below
    // belongs to the current image.
    log.opens.clear();
    PlayWaveImage(c.image.data(), c.image.size());
    if (!c.plays) {
      EXPECT_TRUE(log.writes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(log.opens.size(), 1u) << c.name;
    EXPECT_EQ(log.opens[0], c.format) << c.name;
    ASSERT_EQ(log.writes.size(), 1u) << c.name;
    EXPECT_EQ(log.writes[0].bytes, samples) << c.name;
    WaveStop();
  }

  // A data size beyond the image plays what the image holds; a truncated header plays nothing.
  log.writes.clear();
  auto full = image(16000, 16, 1, samples);
  // The image shrinks from 44 + 400 = 444 bytes to 344, while its data chunk still declares 400.
  // The 300 samples' bytes that remain are played.
  full.resize(full.size() - 100);
  PlayWaveImage(full.data(), full.size());
  ASSERT_EQ(log.writes.size(), 1u);
  EXPECT_EQ(log.writes[0].bytes, std::vector<uint8_t>(samples.begin(), samples.end() - 100));
  WaveStop();
  log.writes.clear();
  // Header and format chunk need 12 + 8 + 16 = 36 bytes, so 30 end inside the format fields.
  PlayWaveImage(full.data(), 30);
  PlayWaveImage(nullptr, 0);
  EXPECT_TRUE(log.writes.empty());
}

}  // namespace
