// The SDL audio sink on SDL's disk driver, which plays at the pace of a sound card into a file:
// what is written is heard in order, a purge silences at once, marks come when their sound has
// played, the device closes when idle, and another user of SDL audio cannot take it away.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "audio/audioSink.h"
#include "tests/synth/fixtureDir.h"

namespace {

using namespace std::chrono_literals;
constexpr uint32_t kRate = 16000;

// A tone loud enough to be told from silence, `ms` long.
std::vector<int16_t> tone(int ms, int16_t level = 8000) {
  std::vector<int16_t> s(kRate * ms / 1000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i % 40 < 20 ? level : -level);
  return s;
}

class SdlSink : public testing::Test {
 protected:
  void SetUp() override {
    // The driver is chosen when SDL's audio starts: nothing else in this process may have started it.
    if (SDL_WasInit(SDL_INIT_AUDIO)) GTEST_SKIP() << "SDL audio already started in this process";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heard.path().c_str(), 1);
  }
  std::unique_ptr<AudioSink> make(AudioSinkOptions options = {}) { return makeSdlAudioSink(options); }

  FixtureDir dir;
  Capture heard{dir.path("capture.raw")};
};

TEST_F(SdlSink, PlaysWhatIsWrittenInOrderAndMarksComeOnceItIsPlayed) {
  auto sink = make();
  const auto a = tone(300, 8000), b = tone(300, 4000);
  std::atomic<int> marks{0};
  std::vector<int> order;
  std::mutex m;
  const uint64_t epoch = sink->epoch();
  ASSERT_TRUE(sink->write(epoch, kRate, a.data(), a.size()));
  sink->mark(epoch, [&](bool played) {
    std::lock_guard lock(m);
    order.push_back(played ? 1 : -1);
    ++marks;
  });
  ASSERT_TRUE(sink->write(epoch, kRate, b.data(), b.size()));
  sink->mark(epoch, [&](bool played) {
    std::lock_guard lock(m);
    order.push_back(played ? 2 : -2);
    ++marks;
  });
  EXPECT_TRUE(sink->playing());
  EXPECT_EQ(marks, 0) << "nothing has been played yet";
  ASSERT_TRUE(sink->drain(5s));
  // The marks are called on the audio thread once their sound has played.
  for (int i = 0; i < 500 && marks < 2; ++i) std::this_thread::sleep_for(10ms);
  {
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
  }
  EXPECT_FALSE(sink->playing());
  std::this_thread::sleep_for(200ms);  // the driver's file catches up
  const std::vector<int16_t> s = heard.samples();
  std::vector<int16_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  auto at = std::search(s.begin(), s.end(), both.begin(), both.end());
  EXPECT_NE(at, s.end()) << "both tones, whole and in order";
}

TEST_F(SdlSink, APurgeSilencesAtOnceAndRefusesWhatComesUnderTheOldEpoch) {
  auto sink = make();
  const auto long_ = tone(3000);
  const uint64_t epoch = sink->epoch();
  std::atomic<bool> markedFalse{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    // Written in pieces, as a synthesizer would: the queue holds half a second, the rest waits.
    for (size_t at = 0; at < long_.size(); at += 800)
      if (!sink->write(epoch, kRate, long_.data() + at, std::min<size_t>(800, long_.size() - at))) break;
    sink->mark(epoch, [&](bool played) { markedFalse = !played; });
  });
  std::this_thread::sleep_for(500ms);
  const double before = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sink->purge();
  EXPECT_FALSE(sink->playing());
  writer.join();
  EXPECT_TRUE(markedFalse) << "a mark behind the purge hears that it was dropped";
  EXPECT_FALSE(sink->write(epoch, kRate, long_.data(), 100)) << "the old epoch is refused";
  std::this_thread::sleep_for(500ms);
  // The sound cannot have begun before the first write: what was heard is what played until the
  // purge, and at most two device buffers more. (The driver's file lags behind by its own
  // buffering, so the whole of it is measured rather than what came after a point.)
  const Heard sound = heardIn(heard.samples());
  EXPECT_GT(sound.samples, kRate / 5) << "it did play until the purge";
  EXPECT_LT(sound.samples, static_cast<size_t>((before + 0.05) * kRate)) << "silent within two buffers of the purge";
  const auto after = tone(200);
  EXPECT_TRUE(sink->write(sink->epoch(), kRate, after.data(), after.size())) << "the new epoch plays";
  EXPECT_TRUE(sink->drain(5s));
}

TEST_F(SdlSink, TheDeviceClosesWhenIdleAndOpensAgainForMore) {
  auto sink = make({.idleClose = 300ms});
  const auto t = tone(100);
  ASSERT_TRUE(sink->write(sink->epoch(), kRate, t.data(), t.size()));
  ASSERT_TRUE(sink->drain(5s));
  std::this_thread::sleep_for(800ms);
  // The close runs on a thread of its own: the file stops growing once it is done.
  for (size_t before = 0; before != heard.mark();) {
    before = heard.mark();
    std::this_thread::sleep_for(150ms);
  }
  const size_t closed = heard.mark();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(heard.mark(), closed) << "a closed device writes nothing, not even silence";
  ASSERT_TRUE(sink->write(sink->epoch(), kRate, t.data(), t.size()));
  ASSERT_TRUE(sink->drain(5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_GT(heardIn(heard.samples()).peak, 4000) << "opened again for the next sound";
}

// The console's tones start and stop SDL audio for themselves; the sink's device plays on.
TEST_F(SdlSink, AnotherUserOfSdlAudioCannotEndTheSinksDevice) {
  auto sink = make();
  const auto t = tone(1500);
  const uint64_t epoch = sink->epoch();
  ASSERT_TRUE(sink->write(epoch, kRate, t.data(), t.size()));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO)) << "the sink holds its own reference";
  EXPECT_TRUE(sink->drain(5s)) << "and its device plays to the end";
}

}  // namespace
