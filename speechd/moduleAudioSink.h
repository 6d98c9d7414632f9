// The module's sound: played by the module itself (SDL) or handed to speech-dispatcher
// (audio_output_method=server), one of the two at a time, behind the one sink the process speaks
// into. The protocol changes the method only while no message is spoken, so a message's epoch,
// samples and marks all belong to the sink it began on, and a stop reaches that sink. Both sinks
// live as long as the module: a change of method neither loses one nor leaves it running.
#pragma once

#include <memory>
#include <mutex>

#include "speechd/moduleOutput.h"
#include "speechd/serverAudioSink.h"
#include "audio/audioSink.h"

class ModuleAudioSink final : public AudioSink {
 public:
  // `own` is the module's own playback; null: SDL's, opened when first needed.
  ModuleAudioSink(ModuleOutput& out, std::shared_ptr<AudioSink> own);

  // To speech-dispatcher, or back to the module's own playback. Only between messages.
  void toServer(bool on);
  bool toServer();

  uint64_t epoch() override { return current().epoch(); }
  bool open(uint32_t rate) override { return current().open(rate); }
  bool write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) override {
    return current().write(epoch, rate, samples, count);
  }
  void mark(uint64_t epoch, std::function<void(bool played)> reached) override {
    current().mark(epoch, std::move(reached));
  }
  void purge() override { current().purge(); }
  bool playing() override { return current().playing(); }
  bool drain(std::chrono::milliseconds timeout) override { return current().drain(timeout); }

 private:
  AudioSink& current();

  std::mutex mutex_;
  ServerAudioSink server_;
  std::shared_ptr<AudioSink> own_;
  bool toServer_ = false;
};
