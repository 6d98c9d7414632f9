// The audio sink over SDL2. SDL pulls samples from its own thread out of a bounded queue; the
// device is opened, reopened and closed on a thread of the sink's own, which also watches it:
// a device that stops pulling while it has sound is closed and opened again, so that no writer
// and no drain waits for ever.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/report.h"
#include "synth/audioSink.h"

namespace {

using Clock = std::chrono::steady_clock;
using Marker = std::function<void(bool played)>;

// How long an open may take before the sound device counts as missing.
constexpr auto kOpenPatience = std::chrono::seconds(3);
// After a failed open, speech goes unheard for this long before the device is tried again; after
// a device hung twice in a row, for longer. Each device given up on keeps a thread waiting for it,
// so only so many are given up on in a run: then the sound stays off.
constexpr auto kRetryAfterFailure = std::chrono::seconds(2);
constexpr auto kRetryAfterHang = std::chrono::seconds(30);
constexpr int kMostDevicesGivenUp = 6;
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// A device that starts playing a text waits until this much of it is queued, or this long, so
// that a synthesizer slowed down by a busy machine does not leave a gap after the first sound.
constexpr double kStartSeconds = 0.06;
constexpr auto kStartWait = std::chrono::milliseconds(30);

// ALSA's library prints every failed look for a missing card on standard error, and SDL asks it
// whenever no sound server answers. Those lines go nowhere: what matters reaches the user as
// SDL's error, in the sink's one message.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  // Kept loaded: SDL loads the same library later and the handler stays set for it.
  static void* alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (!alsa) return;
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaMessage);
}

// Frames per device buffer: a purge is heard within one of them, and each costs the device
// thread a round with the sound server (about 0.2 ms of processor time with PulseAudio). At 20 ms
// a stop is still heard within a few hundredths of a second, and playing costs little more than
// it did with the old player's 64 ms buffers; at 10 ms it would cost two and a half times as much.
constexpr uint32_t kBufferMs = 20;
Uint16 framesFor(uint32_t rate) { return static_cast<Uint16>(std::clamp<uint32_t>(rate * kBufferMs / 1000, 64, 4096)); }

class SdlAudioSink final : public AudioSink {
 public:
  explicit SdlAudioSink(SdlAudioSinkOptions options) : options_(options) {
    quietAlsa();
    // The sink's own reference: whoever else starts and stops SDL audio cannot end it under us.
    audioInitialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!audioInitialised_) initError_ = SDL_GetError();
    thread_ = std::thread([this] { run(); });
  }

  ~SdlAudioSink() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      ++epoch_;
      dropQueue(false);
    }
    changed_.notify_all();
    thread_.join();
    fireReached();
    if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  uint64_t epoch() override {
    std::lock_guard lock(mutex_);
    return epoch_;
  }

  bool open(uint32_t rate) override {
    if (rate == 0) return false;
    std::unique_lock lock(mutex_);
    const uint64_t epoch = epoch_;
    return takeRate(lock, epoch, rate) && openForWriting(lock);
  }

  bool write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) override {
    if (rate == 0) return epoch == this->epoch();
    std::unique_lock lock(mutex_);
    auto stale = [&] { return epoch != epoch_ || quit_; };
    if (stale()) return false;
    if (count == 0) return true;
    if (!takeRate(lock, epoch, rate)) return false;
    await(lock, [&] { return stale() || queued_ < capacity() || failedLocked(); });
    if (stale()) return false;
    if (!openForWriting(lock)) return !stale();
    if (stale()) return false;
    Item item;
    item.samples.assign(samples, samples + count);
    queue_.push_back(std::move(item));
    if (queued_ == 0) queuedSince_ = Clock::now();
    queued_ += count;
    lastActivity_ = Clock::now();
    return true;
  }

  void mark(uint64_t epoch, Marker reached) override {
    std::unique_lock lock(mutex_);
    if (epoch != epoch_ || quit_) {
      lock.unlock();
      reached(false);
      return;
    }
    if (!queue_.empty()) {
      Item item;
      item.marker = std::move(reached);
      queue_.push_back(std::move(item));
    } else if (tail_) {
      handedOver_.push_back(std::move(reached));  // the last sound is in the device: heard by the next pull
    } else {
      lock.unlock();
      reached(true);
    }
  }

  void purgeNow() override {
    {
      std::lock_guard lock(mutex_);
      ++epoch_;
      dropQueue(false);
      tail_ = false;
    }
    changed_.notify_all();  // writers stop, and the sink's thread gives the dropped marks their answer
  }

  void purge() override {
    std::unique_lock lock(mutex_);
    ++epoch_;
    dropQueue(false);
    tail_ = false;
    changed_.notify_all();
    // The buffer the device was playing when the purge came still sounds; the next pull fills
    // the following one with silence.
    if (device_ != 0) {
      const uint64_t pulls = pulls_;
      const auto bufferTime = std::chrono::microseconds(1000000ull * bufferFrames_ / std::max<uint32_t>(deviceRate_, 1));
      awaitFor(lock, 3 * bufferTime + std::chrono::milliseconds(20), [&] { return pulls_ != pulls; });
    }
    lock.unlock();
    changed_.notify_all();  // the sink's thread gives the dropped marks their answer
  }

  bool playing() override {
    std::lock_guard lock(mutex_);
    return playingLocked();
  }

  bool drain(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return awaitFor(lock, timeout, [&] { return quit_ || !playingLocked() || failedLocked(); });
  }

 private:
  // Samples, or a marker when `samples` is empty.
  struct Item {
    std::vector<int16_t> samples;
    size_t offset = 0;
    Marker marker;
  };

  // Under the lock. Sound of another rate plays out first; then the device is opened anew for
  // this one. False when a purge came meanwhile.
  bool takeRate(std::unique_lock<std::mutex>& lock, uint64_t epoch, uint32_t rate) {
    auto stale = [&] { return epoch != epoch_ || quit_; };
    if (rate != rate_) {
      await(lock, [&] { return stale() || !playingLocked() || failedLocked(); });
      if (stale()) return false;
      rate_ = rate;
    }
    return !stale();
  }

  // Waits of the writers, purges and drains: counted, so that the audio thread wakes them only
  // when someone waits.
  template <class Pred>
  void await(std::unique_lock<std::mutex>& lock, Pred pred) {
    ++waiters_;
    changed_.wait(lock, pred);
    --waiters_;
  }
  template <class Duration, class Pred>
  bool awaitFor(std::unique_lock<std::mutex>& lock, Duration limit, Pred pred) {
    ++waiters_;
    const bool met = changed_.wait_for(lock, limit, pred);
    --waiters_;
    return met;
  }

  size_t capacity() const { return static_cast<size_t>(std::max(1.0, options_.queueSeconds * std::max<uint32_t>(rate_, 1))); }

  bool playingLocked() const { return queued_ > 0 || tail_ || !handedOver_.empty(); }

  // No device to play on now: samples are dropped as if played.
  bool failedLocked() const { return failedUntil_ && Clock::now() < *failedUntil_; }

  // Under the lock: makes sure a device is open at rate_, or that it is known to be missing.
  // False when the samples are to be dropped.
  bool openForWriting(std::unique_lock<std::mutex>& lock) {
    if (failedLocked()) return false;
    if (device_ != 0 && deviceRate_ == rate_) return true;
    wantOpen_ = true;
    changed_.notify_all();
    const bool settled = awaitFor(lock, kOpenPatience, [&] {
      return quit_ || (device_ != 0 && deviceRate_ == rate_) || failedLocked() || !wantOpen_;
    });
    if (!settled) {
      failedUntil_ = Clock::now() + kRetryAfterFailure;
      report("o dispositivo de som n\xE3o abriu a tempo");
    }
    return device_ != 0 && deviceRate_ == rate_;
  }

  // Under the lock. Everything queued goes; its markers hear `played`.
  void dropQueue(bool played) {
    for (Item& item : queue_)
      if (item.marker) reached_.emplace_back(std::move(item.marker), played);
    for (Marker& marker : handedOver_) reached_.emplace_back(std::move(marker), played);
    queue_.clear();
    handedOver_.clear();
    queued_ = 0;
  }

  // Under the lock: one message per stretch of trouble.
  void report(const std::string& what) {
    if (reported_) return;
    reported_ = true;
    pendingReport_ = "Som: " + what + " (a fala n\xE3o ser\xE1 ouvida)";
  }

  void fireReached() {
    std::vector<std::pair<Marker, bool>> reached;
    std::string message;
    {
      std::lock_guard lock(mutex_);
      reached.swap(reached_);
      message.swap(pendingReport_);
    }
    if (!message.empty()) reportMessage(message);
    for (auto& [marker, played] : reached) marker(played);
  }

  // ---- the sink's thread ----

  void run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!reached_.empty() || !pendingReport_.empty()) {
        lock.unlock();
        fireReached();
        lock.lock();
        continue;
      }
      const auto now = Clock::now();
      if (wantOpen_) {
        openDevice(lock);
        continue;
      }
      if (device_ != 0 && playingLocked() && now - lastPull_ > options_.stallLimit) {
        // Hung: the device takes nothing. It is left to itself (closing it would wait for its
        // stuck thread) and a new one takes over what is queued; if that one hangs too, the
        // sound is dropped until the next try, so that nobody waits for a device for ever.
        abandonDevice();
        if (devicesGivenUp_ >= kMostDevicesGivenUp) {
          report("o dispositivo de som n\xE3o responde; o som fica desligado");
          failedUntil_ = Clock::time_point::max();
          dropQueue(true);
        } else if (stalledBefore_) {
          report("o dispositivo de som n\xE3o responde");
          failedUntil_ = now + kRetryAfterHang;
          dropQueue(true);
          stalledBefore_ = false;
        } else {
          report("o dispositivo de som parou de responder e foi reaberto");
          stalledBefore_ = true;
          wantOpen_ = queued_ > 0;
          if (!wantOpen_) dropQueue(true);
        }
        changed_.notify_all();
        continue;
      }
      if (device_ != 0 && !playingLocked() && now - lastActivity_ > options_.idleClose) {
        closeDevice(lock);
        continue;
      }
      changed_.wait_for(lock, kWatchInterval);
    }
    closeDevice(lock);
  }

  void openDevice(std::unique_lock<std::mutex>& lock) {
    const uint32_t rate = rate_;
    if (device_ != 0) closeDevice(lock);
    const uint64_t generation = ++deviceGeneration_;
    DeviceTag* tag = nullptr;
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec have{};
    std::string error = initError_;
    if (audioInitialised_) {
      lock.unlock();
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(rate);
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = framesFor(rate);
      want.callback = &SdlAudioSink::pull;
      // Each opening has a tag of its own, so that a pull of an abandoned device is told apart.
      tag = new DeviceTag{this, generation};
      want.userdata = tag;
      // No changes allowed: SDL converts to whatever the hardware takes.
      id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (id == 0) {
        delete tag;
        tag = nullptr;
      }
      if (id == 0) error = SDL_GetError();
      lock.lock();
    }
    wantOpen_ = false;
    if (id != 0) {
      device_ = id;
      deviceTag_ = tag;
      deviceRate_ = rate;
      bufferFrames_ = have.samples ? have.samples : framesFor(rate);
      lastPull_ = lastActivity_ = Clock::now();
      failedUntil_.reset();
      lock.unlock();
      SDL_PauseAudioDevice(id, 0);
      lock.lock();
    } else {
      failedUntil_ = Clock::now() + kRetryAfterFailure;
      report("nenhum dispositivo de som pode ser aberto" + (error.empty() ? std::string() : " (" + error + ")"));
      dropQueue(true);
    }
    changed_.notify_all();
  }

  void closeDevice(std::unique_lock<std::mutex>& lock) {
    if (device_ == 0) return;
    const SDL_AudioDeviceID id = device_;
    DeviceTag* tag = deviceTag_;
    forgetDevice();
    lock.unlock();
    SDL_CloseAudioDevice(id);  // waits for a pull in progress
    delete tag;
    lock.lock();
    changed_.notify_all();
  }

  // Under the lock: the device is closed on a thread of its own, which may wait for ever.
  void abandonDevice() {
    const SDL_AudioDeviceID id = device_;
    DeviceTag* tag = deviceTag_;
    forgetDevice();
    ++devicesGivenUp_;
    std::thread([id, tag] {
      SDL_CloseAudioDevice(id);
      delete tag;
    }).detach();
  }

  // Under the lock.
  void forgetDevice() {
    device_ = 0;
    deviceTag_ = nullptr;
    ++deviceGeneration_;  // pulls of the old device give silence from now on
    tail_ = false;
    // The handed-over sound is in the device that goes now: heard, as far as anyone can tell.
    for (Marker& marker : handedOver_) reached_.emplace_back(std::move(marker), true);
    handedOver_.clear();
  }

  struct DeviceTag {
    SdlAudioSink* sink;
    uint64_t generation;
  };

  static void SDLCALL pull(void* tag, Uint8* stream, int length) {
    auto* t = static_cast<DeviceTag*>(tag);
    t->sink->fill(t->generation, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
  }

  // SDL's audio thread.
  void fill(uint64_t generation, int16_t* out, size_t frames) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      if (generation != deviceGeneration_) {
        std::memset(out, 0, frames * sizeof(int16_t));  // a device given up on: it plays nothing of ours
        return;
      }
      ++pulls_;
      lastPull_ = Clock::now();
      reported_ = false;  // a device that plays is fine again, whatever it did before
      // What the previous pull handed over has been heard by now.
      wake = waiters_ > 0 || !handedOver_.empty();
      for (Marker& marker : handedOver_) reached_.emplace_back(std::move(marker), true);
      handedOver_.clear();
      size_t given = 0;
      const bool starting = !tail_ && queued_ > 0 && queued_ < static_cast<size_t>(kStartSeconds * deviceRate_) &&
                            lastPull_ - queuedSince_ < kStartWait;
      while (!queue_.empty() && !starting) {
        Item& front = queue_.front();
        if (front.samples.empty()) {
          handedOver_.push_back(std::move(front.marker));
          queue_.pop_front();
          continue;
        }
        if (given == frames) break;
        const size_t n = std::min(frames - given, front.samples.size() - front.offset);
        std::memcpy(out + given, front.samples.data() + front.offset, n * sizeof(int16_t));
        given += n;
        front.offset += n;
        queued_ -= n;
        if (front.offset == front.samples.size()) queue_.pop_front();
      }
      if (given < frames) std::memset(out + given, 0, (frames - given) * sizeof(int16_t));
      tail_ = given > 0;
      if (given > 0) {
        lastActivity_ = lastPull_;
        stalledBefore_ = false;  // the device plays
      }
    }
    if (wake) changed_.notify_all();
  }

  const SdlAudioSinkOptions options_;
  bool audioInitialised_ = false;
  std::string initError_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  size_t queued_ = 0;                // samples in queue_
  std::vector<Marker> handedOver_;   // reached by the last pull, heard by the next
  std::vector<std::pair<Marker, bool>> reached_;  // to be answered on the sink's thread
  uint64_t epoch_ = 0;
  uint32_t rate_ = 16000;            // of the samples queued
  bool tail_ = false;                // the last pull handed sound to the device
  uint64_t pulls_ = 0;
  int waiters_ = 0;                  // threads in await/awaitFor
  Clock::time_point lastPull_{}, lastActivity_{};
  Clock::time_point queuedSince_{};  // when the queue last went from empty to holding sound
  bool wantOpen_ = false;
  std::optional<Clock::time_point> failedUntil_;
  bool reported_ = false;  // the trouble of now has been told; a pull that plays clears it
  std::string pendingReport_;
  bool quit_ = false;

  bool stalledBefore_ = false;       // the device was reopened after a stall and has not played yet
  int devicesGivenUp_ = 0;
  uint64_t deviceGeneration_ = 0;    // one more with every opening and every device given up on
  DeviceTag* deviceTag_ = nullptr;
  SDL_AudioDeviceID device_ = 0;     // opened and closed on the sink's thread only
  uint32_t deviceRate_ = 0;
  uint32_t bufferFrames_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioSink> makeSdlAudioSink(SdlAudioSinkOptions options) {
  return std::make_unique<SdlAudioSink>(options);
}
