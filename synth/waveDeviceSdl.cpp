// The wave-output device over SDL2 audio. SDL pulls samples from its own thread; the blocks
// written wait in a queue that the pull drains in order, handing each one back as it empties.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "synth/waveDevice.h"

namespace {

// Frames per device buffer: 64 ms at 16000 Hz, so a stop is heard at once.
constexpr Uint16 kDeviceFrames = 1024;

std::atomic<int> openDevices{0};

class SdlWaveDevice final : public WaveDevice {
 public:
  ~SdlWaveDevice() override {
    if (device_ == 0) return;
    reset();
    SDL_CloseAudioDevice(device_);
    --openDevices;
  }

  int open(const WaveFormat& format, WaveDoneCallback done) override {
    if (device_ != 0) return MMSYSERR_ERROR;
    SDL_AudioFormat sdlFormat;
    if (format.bits == 8) sdlFormat = AUDIO_U8;
    else if (format.bits == 16) sdlFormat = AUDIO_S16LSB;
    else return WAVERR_BADFORMAT;
    if (format.rate == 0 || format.rate > 384000 || format.channels == 0 || format.channels > 8)
      return WAVERR_BADFORMAT;
    // Once up, the audio subsystem stays up: starting a driver costs more than an utterance's wait.
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;

    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(format.rate);
    want.format = sdlFormat;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kDeviceFrames;
    want.callback = &SdlWaveDevice::pull;
    want.userdata = this;
    // No allowed changes: SDL converts to whatever the hardware takes, the blocks stay as they are.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) return MMSYSERR_NODRIVER;
    {
      std::lock_guard lock(mutex_);
      done_ = std::move(done);
      silence_ = have.silence;
      offset_ = 0;
    }
    device_ = id;
    ++openDevices;
    SDL_PauseAudioDevice(device_, 0);
    return MMSYSERR_NOERROR;
  }

  int prepare(WaveHeader* header) override {
    if (!header || (!header->data && header->length > 0)) return MMSYSERR_INVALPARAM;
    if (device_ == 0) return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(mutex_);
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }

  int write(WaveHeader* header) override {
    if (!header) return MMSYSERR_INVALPARAM;
    if (device_ == 0) return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(mutex_);
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(header);
    return MMSYSERR_NOERROR;
  }

  int unprepare(WaveHeader* header) override {
    if (!header) return MMSYSERR_INVALPARAM;
    if (device_ == 0) return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(mutex_);
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }

  int reset() override {
    if (device_ == 0) return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) finishFront();
    return MMSYSERR_NOERROR;
  }

  int close() override {
    if (device_ == 0) return MMSYSERR_INVALHANDLE;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) return WAVERR_STILLPLAYING;
    }
    SDL_CloseAudioDevice(device_);  // waits for a pull in progress
    device_ = 0;
    --openDevices;
    return MMSYSERR_NOERROR;
  }

 private:
  static void SDLCALL pull(void* self, Uint8* stream, int length) {
    static_cast<SdlWaveDevice*>(self)->fill(stream, static_cast<size_t>(length));
  }

  void fill(Uint8* stream, size_t length) {
    std::lock_guard lock(mutex_);
    while (length > 0 && !queue_.empty()) {
      WaveHeader* h = queue_.front();
      size_t n = std::min<size_t>(length, h->length - offset_);
      if (n > 0) std::memcpy(stream, h->data + offset_, n);
      stream += n;
      length -= n;
      offset_ += n;
      if (offset_ >= h->length) finishFront();
    }
    if (length > 0) std::memset(stream, silence_, length);  // starved: silence until more comes
  }

  // Under the lock, so that a block taken off the queue has been announced before anyone who
  // takes the lock next (reset, close) can look.
  void finishFront() {
    WaveHeader* h = queue_.front();
    queue_.pop_front();
    offset_ = 0;
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (done_) done_(h);
  }

  SDL_AudioDeviceID device_ = 0;
  std::mutex mutex_;
  std::deque<WaveHeader*> queue_;
  size_t offset_ = 0;  // bytes of the front block already played
  WaveDoneCallback done_;
  Uint8 silence_ = 0;
};

WaveDeviceFactory& factorySlot() {
  static WaveDeviceFactory slot;
  return slot;
}

}  // namespace

std::unique_ptr<WaveDevice> makeSdlWaveDevice() { return std::make_unique<SdlWaveDevice>(); }

bool releaseSdlAudio() {
  if (openDevices > 0) return false;
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

void setWaveDeviceFactory(WaveDeviceFactory factory) { factorySlot() = std::move(factory); }

std::unique_ptr<WaveDevice> makeWaveDevice() {
  auto& factory = factorySlot();
  return factory ? factory() : makeSdlWaveDevice();
}
