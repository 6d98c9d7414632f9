// velisa's WAV output: the sound as it is made, into a file or a pipe, as an audio sink the
// synthesizer speaks into. A file gets its real lengths in the header at the end; a pipe, which
// cannot be gone back over, gets a header whose lengths say "unknown" (0xFFFFFFFF), which players
// read as "up to the end of the stream", so that a player starts as soon as the first sound comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/audioSink.h"

constexpr size_t kWavHeaderSize = 44;

// Fills the 44 bytes at `destination` with a PCM WAV header; the average byte rate and the block
// alignment are derived from the other values.
void makeWavHeader(uint8_t* destination, uint32_t samplesPerSecond, uint16_t bitsPerSample, uint16_t channels,
                   uint32_t dataLength);

class WavStream final : public AudioSink {
 public:
  // The most sample bytes one WAV file can give a length for.
  static constexpr uint64_t kMostDataBytes = 0xFFFFFFFFull - 36 - 1;

  // Writes to `fd` (left open), named `name` in messages. `mostDataBytes`: where a file that can
  // be gone back over is refused more sound.
  WavStream(int fd, std::string name, uint64_t mostDataBytes = kMostDataBytes);

  uint64_t epoch() override { return 0; }
  bool open(uint32_t) override { return true; }
  // False once the output failed or the file is full; failed() then says why.
  bool write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) override;
  void mark(uint64_t, std::function<void(bool played)> reached) override { reached(true); }
  void purge() override {}
  // Nothing plays: every text starts as it would on a quiet device, so the same text gives the
  // same samples wherever it stands.
  bool playing() override { return false; }
  bool drain(std::chrono::milliseconds) override { return true; }

  // The end: the header, if no sound came (at `rate`), and the real lengths where the output is a
  // file. False when that failed.
  bool finish(uint32_t rate);

  // Why the output failed, naming it; empty while it has not.
  const std::string& failed() const { return failed_; }

 private:
  bool put(const void* bytes, size_t length);
  bool writeHeader(uint32_t rate, uint32_t dataLength);

  int fd_;
  std::string name_;
  uint64_t mostDataBytes_;
  bool seekable_ = false;
  bool headerWritten_ = false;
  uint32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
  std::string failed_;
};
