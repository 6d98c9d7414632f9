// The wave-output device: PCM blocks queued in order, each handed back through a done
// notification once played. Shaped after what the wave player expects of the platform's
// wave output; the SDL2 back-end (waveDeviceSdl.cpp) implements it and tests put a fake behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "console/OrCrt.h"

// Results, with the platform's numbers.
constexpr int MMSYSERR_NOERROR = 0;
constexpr int MMSYSERR_ERROR = 1;
constexpr int MMSYSERR_ALLOCATED = 4;  // the device is busy: try again later
constexpr int MMSYSERR_INVALHANDLE = 5;
constexpr int MMSYSERR_NODRIVER = 6;  // no sound device
constexpr int MMSYSERR_NOMEM = 7;
constexpr int MMSYSERR_INVALPARAM = 11;
constexpr int WAVERR_BADFORMAT = 32;
constexpr int WAVERR_STILLPLAYING = 33;
constexpr int WAVERR_UNPREPARED = 34;

struct WaveFormat {
  uint32_t rate = 0;      // samples per second
  uint16_t bits = 0;      // per sample: 8 (unsigned) or 16 (signed, little-endian)
  uint16_t channels = 0;  // interleaved
  bool operator==(const WaveFormat&) const = default;
};

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// One block handed to the device. The caller owns header and data and keeps both untouched
// from write until the block comes back done.
struct WaveHeader {
  const uint8_t* data = nullptr;
  uint32_t length = 0;  // bytes
  uintptr_t user = 0;   // the caller's own
  uint32_t flags = 0;
};

// Called once for every block written, when it has been played or dropped by reset. It may run on
// the device's own thread, so it must not call back into the device.
using WaveDoneCallback = std::function<void(WaveHeader* header)>;

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;

  // Opens the default output device in this format. MMSYSERR_NODRIVER when there is no sound
  // device: nothing fails later for that, blocks are simply never written.
  virtual int open(const WaveFormat& format, WaveDoneCallback done) = 0;
  virtual int prepare(WaveHeader* header) = 0;
  // Queues the block behind those already queued.
  virtual int write(WaveHeader* header) = 0;
  // WAVERR_STILLPLAYING while the block is queued.
  virtual int unprepare(WaveHeader* header) = 0;
  // Stops at once: every queued block is marked done and its done notification sent.
  virtual int reset() = 0;
  // WAVERR_STILLPLAYING while blocks are queued.
  virtual int close() = 0;
};

// The window callback of the platform: every done block becomes an MM_WOM_DONE message to the
// console window, with the header in lParam, handled when the main thread pumps.
inline WaveDoneCallback waveDoneToConsole() {
  return [](WaveHeader* header) { consolePostMessage(MM_WOM_DONE, 0, reinterpret_cast<intptr_t>(header)); };
}

// The sound card through SDL2 audio.
std::unique_ptr<WaveDevice> makeSdlWaveDevice();
// Shuts SDL's audio driver down when no SDL device is open; the next open starts it again and
// reads SDL_AUDIODRIVER anew. False while a device is open.
bool releaseSdlAudio();

// What makeWaveDevice makes: the SDL2 device unless a test installed another; an empty function
// restores it.
using WaveDeviceFactory = std::function<std::unique_ptr<WaveDevice>()>;
void setWaveDeviceFactory(WaveDeviceFactory factory);
std::unique_ptr<WaveDevice> makeWaveDevice();
