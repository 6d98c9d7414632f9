// The sound device under the audio sink: it pulls 16-bit mono samples on a thread of its own, one
// buffer at a time, at the pace of the sound card. SDL2 stands behind it in the program; tests put
// a device of their own there, paced by a clock, that can go away and come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AudioDevice {
 public:
  // Closing waits for a pull in progress.
  virtual ~AudioDevice() = default;
  // Frames the device takes at each pull.
  virtual uint32_t bufferFrames() const = 0;
  // Pulls begin.
  virtual void start() = 0;
  // Whether the device went away (unplugged, its sound server ended): it pulls no more.
  virtual bool lost() = 0;
};

class AudioOutput {
 public:
  // Fills `out` with `frames` samples; called on the device's own thread.
  using Pull = std::function<void(int16_t* out, size_t frames)>;

  virtual ~AudioOutput() = default;
  // A device at `rate` with buffers of about `frames`, paused until start(); nullptr, with
  // `error` saying why, when none can be opened.
  virtual std::unique_ptr<AudioDevice> open(uint32_t rate, uint32_t frames, Pull pull, std::string& error) = 0;
  // Whether a device opened anew plays its first pull at once, with no sound of its own queued
  // before it: true behind a sound server that mixes streams, where an open device that has
  // played silence keeps a buffer of that silence ahead of anything new.
  virtual bool freshDeviceStartsSooner() const { return false; }
};

// SDL2's audio, with the process's reference to its audio subsystem held for the output's life.
std::unique_ptr<AudioOutput> makeSdlAudioOutput();
