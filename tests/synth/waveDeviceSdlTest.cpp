// The wave player on the SDL2 device, with SDL's disk driver capturing exactly what was played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/consolePlatform.h"
#include "synth/orwav.h"

namespace fs = std::filesystem;

namespace {

// The values run from 100 to 20099 and fit in 16 bits: 100, 137, 174 and so on, with index 541
// wrapping to 117. No sample is 0, so the tests can tell sound from silence.
std::vector<int16_t> ramp(size_t count) {
  std::vector<int16_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>(100 + (i * 37) % 20000);  // never 0
  return v;
}

// Builds a mono 16-bit image with the usual 44-byte header: 4000 samples give 8000 data bytes, a
// RIFF size of 8036 and 8044 bytes in all.
std::vector<uint8_t> wavImage(const std::vector<int16_t>& samples, uint32_t rate) {
  uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> v(44 + bytes);
  // Writes the low byte first; put32 then puts the low half before the high half.
  auto put16 = [&](size_t at, uint16_t x) { v[at] = x & 0xFF, v[at + 1] = x >> 8; };
  auto put32 = [&](size_t at, uint32_t x) { put16(at, x & 0xFFFF), put16(at + 2, x >> 16); };
  std::memcpy(v.data(), "RIFF", 4);
  put32(4, bytes + 36);
  std::memcpy(v.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, rate);
  put32(28, rate * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(v.data() + 36, "data", 4);
  put32(40, bytes);
  std::memcpy(v.data() + 44, samples.data(), bytes);
  return v;
}

// An odd last byte is dropped, and a missing file gives no samples.
std::vector<int16_t> readSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Polls as the driver's callers do until the player has played everything (or gives up).
bool waitUntilPlayed(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (WavePlaying()) {
    // The limit turns a device that never finishes into a failed test and not an endless loop.
    if (std::chrono::steady_clock::now() > end) return false;
    consoleSleep(10);
  }
  return true;
}

class SdlDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    setConsolePlatform(makeSdlConsolePlatform());
    setWaveDeviceFactory({});
    // The process id keeps test runs at the same time from writing to one file.
    capture = fs::temp_directory_path() / ("wave-" + std::to_string(::getpid()) + ".raw");
    fs::remove(capture);
  }
  void TearDown() override {
    // Stops playback before the capture is removed, so nothing is still being written to it.
    WaveStop();
    fs::remove(capture);
  }

  // Call this before anything is played. SDL reads the driver name when its audio starts, so audio
  // left running must be released before the variables change.
  void useDriver(const char* driver) {
    ASSERT_TRUE(releaseSdlAudio());
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  }

  fs::path capture;
};

TEST_F(SdlDeviceTest, TheDiskDriverReceivesEverySampleInOrder) {
  useDriver("disk");
  // Two blocks, the second shorter than the 256-byte minimum, as the driver hands them over.
  auto first = ramp(4000), second = ramp(100);
  auto a = wavImage(first, 16000), b = wavImage(second, 16000);
  PlayWaveImage(a.data(), a.size());
  PlayWaveImage(b.data(), b.size());
  ASSERT_TRUE(WaveDeviceOpen()) << "the disk driver should open";
  ASSERT_TRUE(waitUntilPlayed(std::chrono::seconds(10)));
  // Once everything has played, the buffers are back and the device has closed without a call to
  // WaveStop().
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WaveDeviceOpen());

  std::vector<int16_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.resize(first.size() + 128, 0);  // the short block's padding is silence

  auto played = readSamples(capture);
  // The capture may begin with silence from before the first block. Since no ramp value is 0, the
  // first non-zero sample is the true start.
  auto start = std::find_if(played.begin(), played.end(), [](int16_t s) { return s != 0; });
  // Fatal when too short, because the comparison below would otherwise read past the end.
  ASSERT_GE(static_cast<size_t>(played.end() - start), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), start));
  EXPECT_TRUE(std::all_of(start + static_cast<long>(expected.size()), played.end(), [](int16_t s) { return s == 0; }))
      << "nothing but silence after the samples";
}

TEST_F(SdlDeviceTest, StopSilencesAtOnceAndGivesEveryBufferBack) {
  useDriver("disk");
  auto block = wavImage(ramp(7999), 16000);  // half a second each, as the driver's blocks
  // The four blocks are queued without waiting, so all are in use straight afterwards.
  for (int i = 0; i < 4; ++i) PlayWaveImage(block.data(), block.size());  // two seconds
  EXPECT_EQ(WaveBuffersInUse(), 4);
  consoleSleep(100);
  // The checks follow with no wait: WaveStop() must have returned the buffers and closed the
  // device by the time it returns.
  WaveStop();
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WaveDeviceOpen());
  EXPECT_FALSE(WavePlaying());
  // The disk driver paces itself in real time: far less than the two seconds were written.
  EXPECT_LT(readSamples(capture).size(), 16000u);
}

TEST_F(SdlDeviceTest, NoSoundDeviceDropsTheBlocksAndCrashesNothing) {
  // SDL knows no driver of this name, so opening the device fails.
  useDriver("no-such-driver");
  auto block = wavImage(ramp(1000), 16000);
  PlayWaveImage(block.data(), block.size());
  EXPECT_FALSE(WaveDeviceOpen());
  EXPECT_EQ(WaveBuffersInUse(), 0);
  EXPECT_FALSE(WavePlaying());
  auto samples = ramp(1000);
  // The 1000 samples are 2000 bytes. PlayPcm reports the failed open to its caller.
  EXPECT_EQ(PlayPcm(reinterpret_cast<const uint8_t*>(samples.data()), 2000, 16000, 16, 1), MMSYSERR_NODRIVER);

  auto device = makeSdlWaveDevice();
  // The same error comes from the device itself. It never opened, so write and close answer with
  // an invalid handle.
  EXPECT_EQ(device->open({16000, 16, 1}, nullptr), MMSYSERR_NODRIVER);
  WaveHeader h;
  EXPECT_EQ(device->write(&h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device->close(), MMSYSERR_INVALHANDLE);
}

TEST_F(SdlDeviceTest, FormatsTheDeviceCannotTakeAreRefused) {
  // The disk driver does work, so a refusal here is due to the format alone.
  useDriver("disk");
  auto device = makeSdlWaveDevice();
  // Each format has one bad value: 12 bits, a rate of 0, or no channels.
  for (WaveFormat f : {WaveFormat{16000, 12, 1}, WaveFormat{0, 16, 1}, WaveFormat{16000, 16, 0}})
    EXPECT_EQ(device->open(f, nullptr), WAVERR_BADFORMAT) << f.rate << "/" << f.bits << "/" << f.channels;
}

}  // namespace
