// The one audio path of every voice: 16-bit signed mono samples in, the sound device out.
//
// Writers (synthesis threads) queue samples; the device plays them on its own thread. A purge
// silences at once and drops everything queued. Each purge starts a new epoch: a writer takes
// the epoch when its text is accepted, and whatever it writes under an older epoch is dropped,
// so speech that was stopped can never sound after the stop, however late its thread gets there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // The number of purges so far.
  virtual uint64_t epoch() = 0;

  // Makes sure the sound device is open at `rate` samples per second (after what is queued at
  // another rate has played); false when there is no sound device to open.
  virtual bool open(uint32_t rate) = 0;

  // Queues `count` samples at `rate` samples per second behind what is queued, waiting while
  // the queue is full (and, for another rate, until what is queued has played). False when a
  // purge has come since `epoch`: the samples are dropped and the writer should stop. Without a
  // sound device the samples are dropped as if played, and the answer is true.
  virtual bool write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) = 0;

  // `reached(true)` once everything queued before it has been played; `reached(false)` when a
  // purge drops it first (at once when `epoch` is already old). It may run on any thread, never
  // inside a call of the caller's that holds the sink.
  virtual void mark(uint64_t epoch, std::function<void(bool played)> reached) = 0;

  // Drops everything queued and returns once nothing more of it goes to the device (behind a
  // sound server the device is closed, which drops what the server still holds of it).
  virtual void purge() = 0;

  // Drops everything queued as purge does, and returns at once: the device buffer being played
  // still sounds to its end. For a caller that must not be held up (the server's main loop).
  virtual void purgeNow() { purge(); }

  // Whether sound is queued or still being played.
  virtual bool playing() = 0;

  // Waits until everything queued has been played; false when `timeout` passed first.
  virtual bool drain(std::chrono::milliseconds timeout) = 0;
};

// One text's sound on its way to a sink. The voice's own silence before the first sound is cut
// short: to a few milliseconds when nothing else plays, so that speech starts at once, and to at
// most 50 ms behind other speech, which keeps a natural pause between texts read in a row.
class TextSound {
 public:
  TextSound(AudioSink& sink, uint64_t epoch) : sink_(sink), epoch_(epoch) {}
  // As AudioSink::write.
  bool write(uint32_t rate, const int16_t* samples, size_t count);

  // Louder than this is sound; anything quieter before the first sound counts as silence.
  static constexpr int kQuietLevel = 200;
  static constexpr uint32_t kLeadAloneMs = 5;
  static constexpr uint32_t kLeadBehindSpeechMs = 50;

 private:
  AudioSink& sink_;
  uint64_t epoch_;
  bool looked_ = false;   // whether other speech was playing has been looked at
  bool behind_ = false;   // other speech was playing when this text began
  bool started_ = false;  // the first sound has come
  std::vector<int16_t> lead_;  // the quiet samples kept so far, held back until the sound comes
};

// The sink of the process: the sound card through SDL2 unless a test installed another.
AudioSink& audioSink();
// Installs `sink` as the sink of the process; nullptr puts the SDL2 one back.
void setAudioSink(std::shared_ptr<AudioSink> sink);

class AudioOutput;

struct AudioSinkOptions {
  // The device closes after this long with nothing to play, so that other programs can have it.
  std::chrono::milliseconds idleClose{5000};
  // A device whose callback stops coming for this long while it has sound is taken for hung:
  // it is closed and opened again.
  std::chrono::milliseconds stallLimit{1000};
  // Samples queued ahead of the device before writers wait, in seconds of sound.
  double queueSeconds = 0.5;
  // Devices opened this soon after a purge cut sound short take the shorter buffers of
  // interactive use.
  std::chrono::milliseconds interactiveSpan{1000};
};

// A sink over the sound devices of `output` (audio/audioDevice.h).
std::unique_ptr<AudioSink> makeAudioSink(std::shared_ptr<AudioOutput> output, AudioSinkOptions options = {});
// A sink over SDL2's audio. It holds its own reference to SDL's audio subsystem for its lifetime,
// so nothing else that opens and closes SDL audio (the console's tones) can take the device away.
std::unique_ptr<AudioSink> makeSdlAudioSink(AudioSinkOptions options = {});
