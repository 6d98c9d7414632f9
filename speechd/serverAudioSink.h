// The audio sink of audio_output_method=server: samples go to speech-dispatcher as AUDIO events
// on the module's output, which plays them itself. Marks are answered as they pass in the stream,
// after the samples before them; speech-dispatcher reports them when its audio gets there.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "speechd/moduleOutput.h"
#include "audio/audioSink.h"

class ServerAudioSink final : public AudioSink {
 public:
  explicit ServerAudioSink(ModuleOutput& out) : out_(out) {}

  uint64_t epoch() override { return epoch_; }
  bool open(uint32_t) override { return true; }
  bool write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) override;
  void mark(uint64_t epoch, std::function<void(bool played)> reached) override;
  // What was sent is speech-dispatcher's to silence: from now on nothing more is sent.
  void purge() override { ++epoch_; }
  bool playing() override { return false; }
  bool drain(std::chrono::milliseconds) override { return true; }

 private:
  ModuleOutput& out_;
  std::atomic<uint64_t> epoch_{0};
};

// One AUDIO event: the format lines, then the samples (16-bit, host order) with every LF and
// 0x7D byte escaped as 0x7D followed by the byte with its bit 5 inverted.
std::string audioEvent(uint32_t rate, const int16_t* samples, size_t count);
