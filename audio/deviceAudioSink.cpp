// The audio sink over a sound device (SDL2's in the program). The device pulls samples from its
// own thread out of a bounded queue; it is opened, reopened and closed on a thread of the sink's
// own, which also watches it: a device that stops pulling while it has sound is closed and opened
// again, so that no writer and no drain waits for ever, and a device that went away (its sound
// server restarted) is opened again as soon as it can be.
#include <algorithm>
#include <atomic>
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
#include "audio/audioDevice.h"
#include "audio/audioSink.h"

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
// A device that went away is looked for again this often.
constexpr auto kRetryAfterLoss = std::chrono::seconds(1);
// A fresh device that could not be had in place of an idle one is not asked for again for so long.
constexpr auto kFreshOffAfterFailure = std::chrono::seconds(60);
// A fresh device is worth it only while devices open this fast: otherwise the open one plays.
constexpr double kFreshOpenBudgetMs = 10;
constexpr auto kOpenCostKept = std::chrono::seconds(10);
// Closing a device behind a sound server can take seconds (SDL waits for its thread): closes run
// on threads of their own, and no more than this many at once, or devices pile up.
constexpr int kMostClosing = 3;

// When sound begins after silence. A producer far ahead of real time (every voice on an idle
// machine: a hundred times and more) starts the device as soon as two device buffers are queued,
// which it fills in well under a millisecond. One that is not (a busy machine, a slow voice) waits
// for a cushion, so that a hiccup of its after the first sound is no gap in the phrase; a text
// shorter than the cushion starts after a short wait.
constexpr double kFastProducer = 8.0;          // seconds of sound made per second
constexpr uint32_t kFastStartBuffers = 2;
constexpr double kStartSeconds = 0.06;
constexpr auto kStartWait = std::chrono::milliseconds(30);
// Writes this close together are one producer at work; the time between them is what it took to
// make the second one's samples. The slowest of the last moments counts: a producer that was
// held up lately (a busy machine) is cushioned until it has kept ahead for this long.
constexpr auto kSameBurst = std::chrono::milliseconds(50);
constexpr auto kSpeedKept = std::chrono::seconds(3);

// Frames per device buffer: a purge is heard within one of them, and each costs the device
// thread a round with the sound server (about 0.2 ms of processor time with PulseAudio). At 20 ms
// a stop is still heard within a few hundredths of a second, and playing costs little more than
// it did with the old player's 64 ms buffers; at 10 ms it would cost two and a half times as much.
// While the user keeps cutting speech short (typing, moving from word to word), that cost buys
// a stop heard twice as soon and the next word sooner: devices opened then take 10 ms buffers.
// A reading that no stop cut keeps 20 ms ones.
constexpr uint32_t kBufferMs = 20;
constexpr uint32_t kInteractiveBufferMs = 10;
uint32_t framesFor(uint32_t rate, uint32_t ms = kBufferMs) { return std::clamp<uint32_t>(rate * ms / 1000, 64, 4096); }

class DeviceAudioSink final : public AudioSink {
 public:
  DeviceAudioSink(std::shared_ptr<AudioOutput> output, AudioSinkOptions options)
      : options_(options), output_(std::move(output)) {
    gate_->sink = this;
    thread_ = std::thread([this] { run(); });
  }

  ~DeviceAudioSink() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      ++epoch_;
      dropQueue(false);
    }
    changed_.notify_all();
    thread_.join();
    {
      std::lock_guard lock(gate_->mutex);  // devices still closing pull silence from now on
      gate_->sink = nullptr;
    }
    fireReached();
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
    measureProducer(rate, count);
    if (!takeRate(lock, epoch, rate)) return false;
    await(lock, [&] { return stale() || queued_ < capacity() || failedLocked(); });
    if (stale()) return false;
    if (!openForWriting(lock)) return !stale();
    if (stale()) return false;
    Item item;
    item.samples.assign(samples, samples + count);
    queue_.push_back(std::move(item));
    if (queued_ == 0 && !tail_) beginStretch();
    queued_ += count;
    lastActivity_ = lastWriteEnd_ = Clock::now();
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

  void purge() override {
    std::unique_lock lock(mutex_);
    const bool keepsSounding = dropAllLocked();
    changed_.notify_all();
    // The buffer the device was playing when the purge came still sounds; the next pull fills
    // the following one with silence.
    if (keepsSounding) {
      const uint64_t pulls = pulls_;
      const auto bufferTime = std::chrono::microseconds(1000000ull * bufferFrames_ / std::max<uint32_t>(deviceRate_, 1));
      awaitFor(lock, 3 * bufferTime + std::chrono::milliseconds(20), [&] { return pulls_ != pulls; });
    }
    lock.unlock();
    changed_.notify_all();  // the sink's thread gives the dropped marks their answer
  }

  void purgeNow() override {
    {
      std::lock_guard lock(mutex_);
      dropAllLocked();
    }
    changed_.notify_all();  // writers stop, and the sink's thread gives the dropped marks their answer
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

  // Under the lock, as a write comes: how far ahead of real time its producer runs, from the time
  // it took since its last write to make these samples.
  void measureProducer(uint32_t rate, size_t count) {
    const auto now = Clock::now();
    const auto took = now - lastWriteEnd_;
    if (took >= kSameBurst) return;
    const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-5);
    const double speed = std::min(static_cast<double>(count) / rate / seconds, 1000.0);
    while (!speeds_.empty() && now - speeds_.front().first > kSpeedKept) speeds_.pop_front();
    speeds_.emplace_back(now, speed);
  }

  // Under the lock: whether the producer has kept far ahead of real time lately.
  bool producerFast() const {
    if (speeds_.empty() || Clock::now() - speeds_.back().first > kSpeedKept) return false;
    for (const auto& [at, speed] : speeds_)
      if (speed < kFastProducer) return false;
    return true;
  }

  // Under the lock: sound is queued after silence. Behind a sound server an open device that has
  // played silence has a buffer of it queued ahead of anything new: a fresh device, which plays
  // its first pull at once, takes its place. (One just opened has pulled once at most while its
  // writer queued the sound.)
  void beginStretch() {
    queuedSince_ = Clock::now();
    // Short buffers outlive the stops they were for only until the next sound after silence.
    const bool shortBuffersDone = bufferFrames_ < framesFor(rate_) && !interactive() && *closing_ < kMostClosing;
    if (device_ && silentPulls_ > 1 && !swapping_ && (freshWorthIt() || shortBuffersDone) &&
        queuedSince_ >= freshOffUntil_) {
      swapping_ = true;
      changed_.notify_all();
    }
  }

  // Under the lock: whether stops have lately been cutting speech short.
  bool interactive() const { return lastCut_ && Clock::now() - *lastCut_ < options_.interactiveSpan; }

  // Under the lock: whether a fresh device would start sooner than the open one, and the open
  // one can be let go.
  bool freshWorthIt() const {
    // A slow open seen long ago is tried again: the machine may be idle by now.
    const bool fastOpens = openCostMs_ < kFreshOpenBudgetMs || Clock::now() - openCostAt_ > kOpenCostKept;
    return output_->freshDeviceStartsSooner() && fastOpens && *closing_ < kMostClosing && producerFast();
  }

  // Under the lock, in a pull: whether the sound queued after silence may begin now.
  bool mayStart(Clock::time_point now) const {
    if (swapping_ && now - queuedSince_ < kStartWait) return false;  // it begins on the fresh device
    if (queued_ >= static_cast<size_t>(kStartSeconds * deviceRate_)) return true;
    if (now - queuedSince_ >= kStartWait) return true;
    return queued_ >= kFastStartBuffers * bufferFrames_ && producerFast();
  }

  // Under the lock: makes sure a device is open at rate_, or that it is known to be missing.
  // False when the samples are to be dropped.
  bool openForWriting(std::unique_lock<std::mutex>& lock) {
    if (failedLocked()) return false;
    if (device_ && deviceRate_ == rate_) return true;
    wantOpen_ = true;
    changed_.notify_all();
    const bool settled = awaitFor(lock, kOpenPatience, [&] {
      return quit_ || (device_ && deviceRate_ == rate_) || failedLocked() || !wantOpen_;
    });
    if (!settled) {
      failedUntil_ = Clock::now() + kRetryAfterFailure;
      report("o dispositivo de som n\xE3o abriu a tempo");
    }
    return device_ && deviceRate_ == rate_;
  }

  // Under the lock. Drops everything queued. True when the device keeps the buffer it is playing (a device that
  // was given no sound has nothing to silence).
  bool dropAllLocked() {
    ++epoch_;
    if (queued_ > 0 || tail_) lastCut_ = Clock::now();
    dropQueue(false);
    const bool sounding = tail_;
    tail_ = false;
    if (device_ && sounding && freshWorthIt() && openCostMs_ < kFreshOpenBudgetMs &&
        Clock::now() - openCostAt_ < kOpenCostKept) {
      // Behind a sound server the device is let go at once: it gets nothing more, closing it
      // drops what the server still holds of it, and the next sound begins on a fresh one.
      liveGeneration_ = 0;
      retire_ = true;
      return false;
    }
    return device_ && sounding;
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
    pendingReports_.push_back("Som: " + what + " (a fala n\xE3o ser\xE1 ouvida)");
  }

  void fireReached() {
    std::vector<std::pair<Marker, bool>> reached;
    std::vector<std::string> messages;
    {
      std::lock_guard lock(mutex_);
      reached.swap(reached_);
      messages.swap(pendingReports_);
    }
    for (const std::string& message : messages) reportMessage(message);
    for (auto& [marker, played] : reached) marker(played);
  }

  // ---- the sink's thread ----

  void run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!reached_.empty() || !pendingReports_.empty()) {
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
      if (retire_) {
        retire_ = swapping_ = false;
        if (queued_ > 0) openDevice(lock);  // closes the one let go first
        else closeDevice(lock);
        continue;
      }
      if (swapping_) {
        swapDevice(lock);
        continue;
      }
      if (device_) {
        lock.unlock();
        const bool gone = device_->lost();
        lock.lock();
        if (gone) {
          deviceLost(lock);
          continue;
        }
      }
      if (lost_ && !device_ && now >= retryAt_) {
        lookForLostDevice(lock);
        continue;
      }
      if (device_ && playingLocked() && now - lastPull_ > options_.stallLimit) {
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
      if (device_ && !playingLocked() && now - lastActivity_ > options_.idleClose) {
        closeDevice(lock);
        continue;
      }
      changed_.wait_for(lock, kWatchInterval);
    }
    closeDevice(lock);
  }

  // Under the lock, which is let go meanwhile: a device at rate_, or null with `error` set.
  std::unique_ptr<AudioDevice> openAtRate(std::unique_lock<std::mutex>& lock, uint64_t& generation, std::string& error) {
    const uint32_t rate = rate_;
    generation = ++nextGeneration_;
    // Each opening has a generation of its own, so that a pull of a device gone is told apart.
    auto pull = [gate = gate_, generation](int16_t* out, size_t frames) {
      std::lock_guard lock(gate->mutex);
      if (gate->sink) gate->sink->fill(generation, out, frames);
      else std::memset(out, 0, frames * sizeof(int16_t));
    };
    lock.unlock();
    const auto begun = Clock::now();
    const uint32_t frames = framesFor(rate, interactive() ? kInteractiveBufferMs : kBufferMs);
    std::unique_ptr<AudioDevice> device = output_->open(rate, frames, pull, error);
    const double tookMs = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    lock.lock();
    if (device) {
      openCostMs_ = openCostMs_ == 0 || Clock::now() - openCostAt_ > kOpenCostKept ? tookMs : 0.75 * openCostMs_ + 0.25 * tookMs;
      openCostAt_ = Clock::now();
    }
    return device;
  }

  // Under the lock: `device` becomes the one that plays; the one before, if any, is handed back
  // to be closed once the lock is let go.
  std::unique_ptr<AudioDevice> install(std::unique_ptr<AudioDevice> device, uint64_t generation) {
    std::unique_ptr<AudioDevice> old = std::move(device_);
    if (old) forgetDevice();
    device_ = std::move(device);
    liveGeneration_ = generation;
    deviceRate_ = rate_;
    bufferFrames_ = device_->bufferFrames() ? device_->bufferFrames() : framesFor(rate_);
    lastPull_ = lastActivity_ = Clock::now();
    silentPulls_ = 0;
    failedUntil_.reset();
    changed_.notify_all();
    return old;
  }

  void startAndClose(std::unique_lock<std::mutex>& lock, std::unique_ptr<AudioDevice> old) {
    AudioDevice* device = device_.get();
    lock.unlock();
    device->start();
    lock.lock();
    if (old) closeLater(std::move(old));
  }

  // Under the lock: the device is closed on a thread of its own.
  void closeLater(std::unique_ptr<AudioDevice> device) {
    ++*closing_;
    std::thread([device = std::move(device), closing = closing_]() mutable {
      device.reset();  // waits for a pull of its in progress
      --*closing;
    }).detach();
  }

  void openDevice(std::unique_lock<std::mutex>& lock) {
    if (device_) closeDevice(lock);
    uint64_t generation = 0;
    std::string error;
    std::unique_ptr<AudioDevice> device = openAtRate(lock, generation, error);
    wantOpen_ = false;
    if (device) {
      startAndClose(lock, install(std::move(device), generation));
    } else {
      failedUntil_ = Clock::now() + kRetryAfterFailure;
      report("nenhum dispositivo de som pode ser aberto" + (error.empty() ? std::string() : " (" + error + ")"));
      dropQueue(true);
    }
    changed_.notify_all();
  }

  // A fresh device for the sound that begins after silence; the idle one goes.
  void swapDevice(std::unique_lock<std::mutex>& lock) {
    uint64_t generation = 0;
    std::string error;
    std::unique_ptr<AudioDevice> device = openAtRate(lock, generation, error);
    swapping_ = false;
    if (!device) {
      freshOffUntil_ = Clock::now() + kFreshOffAfterFailure;  // the idle one plays it
    } else if (!device_ || tail_ || deviceRate_ != rate_) {
      closeLater(std::move(device));  // the old device began the sound meanwhile (or went): it keeps it
    } else {
      startAndClose(lock, install(std::move(device), generation));
    }
    changed_.notify_all();
  }

  // The device went away: said once, the sound is dropped until it is back.
  void deviceLost(std::unique_lock<std::mutex>& lock) {
    pendingReports_.push_back("Som: o dispositivo de som se perdeu; a fala n\xE3o ser\xE1 ouvida at\xE9 que ele volte");
    reported_ = true;  // nothing else about it until it is back
    lost_ = true;
    failedUntil_ = Clock::time_point::max();
    retryAt_ = Clock::now() + kRetryAfterLoss;
    dropQueue(true);
    closeDevice(lock);
  }

  void lookForLostDevice(std::unique_lock<std::mutex>& lock) {
    uint64_t generation = 0;
    std::string error;
    std::unique_ptr<AudioDevice> device = openAtRate(lock, generation, error);
    if (!device || quit_ || !lost_) {
      retryAt_ = Clock::now() + kRetryAfterLoss;
      if (device) closeLater(std::move(device));
      return;
    }
    lost_ = false;
    reported_ = false;
    pendingReports_.push_back("Som: o dispositivo de som voltou");
    startAndClose(lock, install(std::move(device), generation));
  }

  // The sink's own end closes its device before it goes; any other close runs on its own thread.
  void closeDevice(std::unique_lock<std::mutex>& lock) {
    if (!device_) return;
    std::unique_ptr<AudioDevice> device = std::move(device_);
    forgetDevice();
    if (quit_) {
      lock.unlock();
      device.reset();  // waits for a pull in progress
      lock.lock();
    } else {
      closeLater(std::move(device));
    }
    changed_.notify_all();
  }

  // Under the lock: a hung device is closed on a thread of its own, which may wait for ever.
  void abandonDevice() {
    std::unique_ptr<AudioDevice> device = std::move(device_);
    forgetDevice();
    ++devicesGivenUp_;
    closeLater(std::move(device));
  }

  // Under the lock.
  void forgetDevice() {
    liveGeneration_ = 0;  // pulls of the old device give silence from now on
    tail_ = false;
    // The handed-over sound is in the device that goes now: heard, as far as anyone can tell.
    for (Marker& marker : handedOver_) reached_.emplace_back(std::move(marker), true);
    handedOver_.clear();
  }

  // The device's thread.
  void fill(uint64_t generation, int16_t* out, size_t frames) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      if (generation != liveGeneration_) {
        std::memset(out, 0, frames * sizeof(int16_t));  // a device gone: it plays nothing of ours
        return;
      }
      ++pulls_;
      lastPull_ = Clock::now();
      if (!lost_) reported_ = false;  // a device that plays is fine again, whatever it did before
      // What the previous pull handed over has been heard by now.
      wake = waiters_ > 0 || !handedOver_.empty();
      for (Marker& marker : handedOver_) reached_.emplace_back(std::move(marker), true);
      handedOver_.clear();
      size_t given = 0;
      const bool waiting = !tail_ && queued_ > 0 && !mayStart(lastPull_);
      while (!queue_.empty() && !waiting) {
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
      silentPulls_ = given > 0 ? 0 : silentPulls_ + 1;
      if (given > 0) {
        lastActivity_ = lastPull_;
        stalledBefore_ = false;  // the device plays
      }
    }
    if (wake) changed_.notify_all();
  }

  const AudioSinkOptions options_;
  const std::shared_ptr<AudioOutput> output_;
  // What the devices' pulls reach: the sink while it lives, then nothing.
  struct Gate {
    std::mutex mutex;
    DeviceAudioSink* sink = nullptr;
  };
  const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  const std::shared_ptr<std::atomic<int>> closing_ = std::make_shared<std::atomic<int>>(0);  // closes under way
  double openCostMs_ = 0;            // how long an open takes, lately; 0 unknown
  Clock::time_point openCostAt_{};   // when it was last measured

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
  uint64_t silentPulls_ = 0;         // pulls in a row that played nothing of ours
  int waiters_ = 0;                  // threads in await/awaitFor
  Clock::time_point lastPull_{}, lastActivity_{};
  Clock::time_point queuedSince_{};  // when the queue last went from silence to holding sound
  Clock::time_point lastWriteEnd_{};
  // Seconds of sound the writers made per second at each write of the last moments.
  std::deque<std::pair<Clock::time_point, double>> speeds_;
  bool wantOpen_ = false;
  bool swapping_ = false;            // a fresh device is wanted for the sound that begins
  bool retire_ = false;              // a purge let the device go: it is to be closed
  Clock::time_point freshOffUntil_{};
  std::optional<Clock::time_point> lastCut_;  // when a purge last cut sound short
  std::optional<Clock::time_point> failedUntil_;
  bool reported_ = false;  // the trouble of now has been told; a pull that plays clears it
  std::vector<std::string> pendingReports_;
  bool lost_ = false;                // the device went away and is looked for
  Clock::time_point retryAt_{};
  bool quit_ = false;

  bool stalledBefore_ = false;       // the device was reopened after a stall and has not played yet
  int devicesGivenUp_ = 0;
  uint64_t nextGeneration_ = 0;
  uint64_t liveGeneration_ = 0;      // of the device whose pulls play; 0 none
  std::unique_ptr<AudioDevice> device_;  // opened and closed on the sink's thread only
  uint32_t deviceRate_ = 0;
  uint32_t bufferFrames_ = 0;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioSink> makeAudioSink(std::shared_ptr<AudioOutput> output, AudioSinkOptions options) {
  return std::make_unique<DeviceAudioSink>(std::move(output), options);
}

std::unique_ptr<AudioSink> makeSdlAudioSink(AudioSinkOptions options) {
  return makeAudioSink(makeSdlAudioOutput(), options);
}
