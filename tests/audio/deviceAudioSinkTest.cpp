// The audio sink over a device paced like a sound card: when sound that follows silence begins
// (at once for a producer far ahead of real time, after a cushion for one that is not), that no
// gap opens inside a phrase, and that a device that goes away is found again and said so once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/pacedAudioOutput.h"
#include "audio/audioSink.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 16000;
constexpr size_t kBuffer = 320;  // the sink's 20 ms device buffer at this rate

// A loud tone without a single zero sample: any zero inside it is a gap.
std::vector<int16_t> tone(size_t samples) {
  std::vector<int16_t> s(samples);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i % 40 < 20 ? 8000 : -8000);
  return s;
}

// Writes `total` samples in pieces of `piece`, the first `first` long, each following one at
// `every` after the one before (on a fixed schedule, so that late wake-ups do not add up).
void produce(AudioSink& sink, size_t total, size_t piece, Clock::duration every = {}, size_t first = 0) {
  const auto sound = tone(total);
  const uint64_t epoch = sink.epoch();
  auto due = Clock::now();
  for (size_t at = 0; at < total;) {
    const size_t n = std::min(at == 0 && first ? first : piece, total - at);
    ASSERT_TRUE(sink.write(epoch, kRate, sound.data() + at, n));
    at += n;
    due += every;
    if (every != Clock::duration{}) std::this_thread::sleep_until(due);
  }
}

struct Heard {
  size_t firstPull = SIZE_MAX;  // index of the first pull with sound, from `from` on
  size_t gaps = 0;              // silences between the first and the last sound
};

Heard hear(const std::vector<PacedAudioOutput::Pull>& pulls, size_t from = 0) {
  Heard heard;
  std::vector<int16_t> all;
  for (size_t i = from; i < pulls.size(); ++i) {
    const auto& s = pulls[i].samples;
    if (heard.firstPull == SIZE_MAX && std::any_of(s.begin(), s.end(), [](int16_t v) { return v != 0; }))
      heard.firstPull = i;
    all.insert(all.end(), s.begin(), s.end());
  }
  auto first = std::find_if(all.begin(), all.end(), [](int16_t v) { return v != 0; });
  auto last = std::find_if(all.rbegin(), all.rend(), [](int16_t v) { return v != 0; }).base();
  for (auto i = first; i < last; ++i)
    if (*i == 0 && (i == first || *(i - 1) != 0)) ++heard.gaps;
  return heard;
}

TEST(DeviceSink, AProducerFarAheadOfRealTimeStartsAtOnceWithoutAGap) {
  auto output = std::make_shared<PacedAudioOutput>();
  auto sink = makeAudioSink(output);
  // A first phrase, made in an instant: the sink learns how far ahead its producer runs.
  produce(*sink, kRate / 2, 800);
  ASSERT_TRUE(sink->drain(5s));
  Heard first = hear(output->pulls());
  EXPECT_EQ(first.gaps, 0u);
  std::this_thread::sleep_for(100ms);

  // The next phrase's first samples, two and a half buffers, come before its next ones, as an
  // engine's first piece comes before the rest: they play at the next pull, not after a cushion.
  const size_t from = output->pulls().size();
  produce(*sink, kRate / 2, 800, 30ms, kBuffer * 5 / 2);
  ASSERT_TRUE(sink->drain(5s));
  const Heard next = hear(output->pulls(), from);
  EXPECT_LE(next.firstPull, from + 1) << "the sound began at the first pull after it was written";
}

TEST(DeviceSink, AProducerFarAheadOfRealTimeLeavesNoGapInsideAPhrase) {
  auto output = std::make_shared<PacedAudioOutput>();
  auto sink = makeAudioSink(output);
  for (int phrase = 0; phrase < 3; ++phrase) {
    // Pieces of 10 ms made in a millisecond each: a hundred times real time, as a voice makes them.
    produce(*sink, kRate * 4 / 10, 160, 100us);
    ASSERT_TRUE(sink->drain(5s));
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_EQ(hear(output->pulls()).gaps, 2u) << "the two pauses between the phrases, and none inside one";
}

TEST(DeviceSink, AProducerBarelyAheadOfRealTimeIsCushioned) {
  auto output = std::make_shared<PacedAudioOutput>();
  auto sink = makeAudioSink(output);
  // Pieces of 10 ms, one every 5 ms: started on its first pieces, the device would run dry at
  // once; the cushion keeps it ahead to the end.
  for (int phrase = 0; phrase < 2; ++phrase) {
    const size_t from = output->pulls().size();
    produce(*sink, kRate * 4 / 10, 160, 5ms);
    ASSERT_TRUE(sink->drain(5s));
    EXPECT_EQ(hear(output->pulls(), from).gaps, 0u) << "phrase " << phrase;
    std::this_thread::sleep_for(100ms);
  }
}

TEST(DeviceSink, BehindASoundServerSoundAfterSilenceBeginsOnAFreshDevice) {
  auto output = std::make_shared<PacedAudioOutput>(/*freshStartsSooner=*/true);
  auto sink = makeAudioSink(output);
  produce(*sink, kRate / 4, 800);
  ASSERT_TRUE(sink->drain(5s));
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(output->opens(), 1);
  produce(*sink, kRate / 4, 800);
  ASSERT_TRUE(sink->drain(5s));
  EXPECT_EQ(output->opens(), 2);
  for (int i = 0; i < 100 && output->openDevices() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(output->openDevices(), 1) << "the idle device was closed";
  const auto pulls = output->pulls();
  auto firstOfSecond = std::find_if(pulls.begin(), pulls.end(), [](const auto& p) { return p.device == 2; });
  ASSERT_NE(firstOfSecond, pulls.end());
  EXPECT_NE(firstOfSecond->samples.front(), 0) << "the fresh device's first pull is the sound";
  for (int device : {1, 2}) {
    std::vector<PacedAudioOutput::Pull> its;
    std::copy_if(pulls.begin(), pulls.end(), std::back_inserter(its), [&](const auto& p) { return p.device == device; });
    EXPECT_EQ(hear(its).gaps, 0u) << "device " << device;
  }

  // Sound that follows sound stays on the device that plays it.
  std::this_thread::sleep_for(100ms);
  const uint64_t epoch = sink->epoch();
  const auto more = tone(kRate / 2);
  ASSERT_TRUE(sink->write(epoch, kRate, more.data(), more.size()));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(sink->write(epoch, kRate, more.data(), more.size()));
  ASSERT_TRUE(sink->drain(5s));
  EXPECT_EQ(output->opens(), 3);
}

TEST(DeviceSink, BehindASoundServerAPurgeLetsTheDeviceGoAtOnce) {
  auto output = std::make_shared<PacedAudioOutput>(/*freshStartsSooner=*/true);
  auto sink = makeAudioSink(output);
  const auto sound = tone(kRate);
  produce(*sink, kRate * 4 / 10, 800);  // far ahead of real time
  ASSERT_TRUE(output->waitFor([](const auto& pulls) { return hear(pulls).firstPull != SIZE_MAX; }));
  sink->purge();
  const auto purged = Clock::now();
  EXPECT_FALSE(sink->playing());
  // Closing it drops what the sound server holds of it.
  for (int i = 0; i < 100 && output->openDevices() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(output->openDevices(), 0);
  size_t soundAfter = 0;
  for (const auto& pull : output->pulls())
    if (pull.at > purged && std::any_of(pull.samples.begin(), pull.samples.end(), [](int16_t v) { return v != 0; }))
      ++soundAfter;
  EXPECT_LE(soundAfter, 1u) << "at most the pull that was being filled when the purge came";

  const size_t from = output->pulls().size();
  produce(*sink, kRate / 4, 800);
  ASSERT_TRUE(sink->drain(5s));
  const auto pulls = output->pulls();
  EXPECT_EQ(pulls[from].device, 2);
  EXPECT_NE(hear(pulls, from).firstPull, SIZE_MAX) << "the next sound plays on a fresh device";
}

// While stops keep cutting speech short, the devices opened take 10 ms buffers: the next stop
// and the next word come sooner. Once the stops stop, a device opened later takes 20 ms again.
TEST(DeviceSink, StopsThatCutSpeechShortOpenDevicesWithShorterBuffersForAWhile) {
  auto output = std::make_shared<PacedAudioOutput>(/*freshStartsSooner=*/true);
  AudioSinkOptions options;
  options.idleClose = 4s;
  options.interactiveSpan = 600ms;
  auto sink = makeAudioSink(output, options);
  auto framesOf = [&](int device) {
    for (const auto& pull : output->pulls())
      if (pull.device == device) return pull.samples.size();
    return size_t{0};
  };

  produce(*sink, kRate * 4 / 10, 800);
  ASSERT_TRUE(output->waitFor([](const auto& pulls) { return hear(pulls).firstPull != SIZE_MAX; }));
  EXPECT_EQ(framesOf(1), kBuffer);
  sink->purge();  // cuts it short
  produce(*sink, kRate / 4, 800);
  ASSERT_TRUE(sink->drain(5s));
  ASSERT_EQ(output->opens(), 2);
  EXPECT_EQ(framesOf(2), kBuffer / 2) << "opened just after a stop";

  // Once the span has passed, the next sound after silence leaves the short buffers for a fresh
  // device with the full ones, even where a fresh device would not be worth it otherwise (the
  // producer's lead is forgotten by then).
  std::this_thread::sleep_for(3200ms);
  produce(*sink, kRate / 4, 800, 10ms);
  ASSERT_TRUE(sink->drain(5s));
  ASSERT_EQ(output->opens(), 3);
  EXPECT_EQ(framesOf(3), kBuffer);

  // A purge with nothing sounding cuts nothing short.
  std::this_thread::sleep_for(4500ms);  // the idle device closes
  sink->purge();
  produce(*sink, kRate / 4, 800);
  ASSERT_TRUE(sink->drain(5s));
  ASSERT_EQ(output->opens(), 4);
  EXPECT_EQ(framesOf(4), kBuffer);
}

TEST(DeviceSink, ADeviceThatGoesAwayIsOpenedAgainWhenItReturnsAndBothAreSaidOnce) {
  auto output = std::make_shared<PacedAudioOutput>();
  auto sink = makeAudioSink(output);
  const auto sound = tone(kRate);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sink->write(sink->epoch(), kRate, sound.data(), sound.size()));
  ASSERT_TRUE(output->waitFor([](const auto& pulls) { return hear(pulls).firstPull != SIZE_MAX; }));

  output->disappear();
  // While it is away, speech is dropped as if played: nobody waits for it.
  EXPECT_TRUE(sink->drain(3s));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sink->write(sink->epoch(), kRate, sound.data(), sound.size()));
    EXPECT_TRUE(sink->drain(3s));
    std::this_thread::sleep_for(300ms);
  }

  output->comeBack();
  // It is found again without anything to play, and what comes next is heard.
  ASSERT_TRUE(output->waitFor([](const auto& pulls) { return !pulls.empty() && pulls.back().device == 2; }));
  const size_t from = output->pulls().size();
  ASSERT_TRUE(sink->write(sink->epoch(), kRate, sound.data(), kRate / 4));
  ASSERT_TRUE(sink->drain(5s));
  EXPECT_NE(hear(output->pulls(), from).firstPull, SIZE_MAX) << "heard after the device came back";

  const std::string said = testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("se perdeu"), 1u) << said;
  EXPECT_EQ(count("voltou"), 1u) << said;
  EXPECT_EQ(count("Som:"), 2u) << "nothing else said about it: " << said;
}

}  // namespace
