// An audio sink for tests: it keeps what is written and plays it only when told, or on a clock of
// its own at a given pace, so that speech in progress can be looked at.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audioSink.h"

class FakeAudioSink final : public AudioSink {
 public:
  // With a pace, a thread plays that many samples a millisecond; without one, only play() does.
  explicit FakeAudioSink(double samplesPerMs = 0) {
    if (samplesPerMs > 0) clock_ = std::thread([this, samplesPerMs] { tick(samplesPerMs); });
  }
  ~FakeAudioSink() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      ++epoch_;
    }
    changed_.notify_all();
    if (clock_.joinable()) clock_.join();
  }

  // ---- what the code under test calls ----

  uint64_t epoch() override {
    std::lock_guard lock(mutex_);
    return epoch_;
  }

  bool open(uint32_t rate) override {
    std::lock_guard lock(mutex_);
    opens.push_back(rate);
    return !noDevice;
  }

  bool write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) override {
    std::unique_lock lock(mutex_);
    auto stale = [&] { return epoch != epoch_ || quit_; };
    changed_.wait(lock, [&] { return stale() || queued_ < capacity; });
    if (stale()) return false;
    if (noDevice) return true;
    rates.push_back(rate);
    written.insert(written.end(), samples, samples + count);
    if (autoPlay && queue_.empty()) {
      played.insert(played.end(), samples, samples + count);
    } else {
      for (size_t i = 0; i < count; ++i) queue_.push_back({samples[i], {}});
      queued_ += count;
    }
    changed_.notify_all();
    return true;
  }

  void mark(uint64_t epoch, std::function<void(bool)> reached) override {
    std::unique_lock lock(mutex_);
    if (epoch != epoch_ || quit_) {
      lock.unlock();
      reached(false);
      return;
    }
    if (queued_ == 0) {
      lock.unlock();
      reached(true);
      return;
    }
    queue_.push_back({0, std::move(reached)});
  }

  // With purgeWaitsForPlay set, returns only after the next play(), as a device's purge returns
  // after its next pull.
  void purge() override {
    const uint64_t plays = dropAll();
    if (!purgeWaitsForPlay) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return plays_ != plays || quit_; });
  }

  void purgeNow() override { dropAll(); }

  bool playing() override {
    std::lock_guard lock(mutex_);
    return queued_ > 0;
  }

  bool drain(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return queued_ == 0; });
  }

  // ---- what the test calls ----

  // Plays up to `count` samples (and the marks reached on the way); how many were played.
  size_t play(size_t count) {
    std::vector<std::function<void(bool)>> reached;
    size_t done = 0;
    {
      std::lock_guard lock(mutex_);
      ++plays_;
      while (!queue_.empty() && (done < count || queue_.front().second)) {
        auto& front = queue_.front();
        if (front.second) {
          reached.push_back(std::move(front.second));
        } else {
          played.push_back(front.first);
          --queued_;
          ++done;
        }
        queue_.pop_front();
      }
    }
    changed_.notify_all();
    for (auto& marker : reached) marker(true);
    return done;
  }
  void playAll() { play(static_cast<size_t>(-1)); }

  // Whether `call` returns while nothing is played, with purgeWaitsForPlay set: a call that
  // waited for the device would not. One that does not return in time is freed by a play.
  bool returnsUnplayed(const std::function<void()>& call, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    purgeWaitsForPlay = true;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread caller([&] {
      call();
      std::lock_guard lock(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
    bool returned;
    {
      std::unique_lock lock(doneMutex);
      returned = doneChanged.wait_for(lock, patience, [&] { return done; });
    }
    for (bool freed = returned; !freed;) {
      play(0);
      std::unique_lock lock(doneMutex);
      freed = doneChanged.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
    }
    caller.join();
    purgeWaitsForPlay = false;
    return returned;
  }

  // Waits until the code under test has written at least `count` samples in all.
  bool waitWritten(size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return written.size() >= count; });
  }

  void setAutoPlay(bool on) {
    std::lock_guard lock(mutex_);
    autoPlay = on;
  }

  // Changes how much may be queued; writers waiting for room look again.
  void setCapacity(size_t samples) {
    {
      std::lock_guard lock(mutex_);
      capacity = samples;
    }
    changed_.notify_all();
  }

  size_t queued() {
    std::lock_guard lock(mutex_);
    return queued_;
  }

  // Read them after the code under test has gone quiet, or under snapshot().
  template <class F>
  auto snapshot(F f) {
    std::lock_guard lock(mutex_);
    return f(*this);
  }

  std::vector<int16_t> written;   // every sample accepted, in order
  std::vector<int16_t> played;    // every sample played, in order
  std::vector<uint32_t> rates;    // the rate of each accepted write
  std::vector<uint32_t> opens;    // the rate of each open
  int purges = 0;
  size_t capacity = static_cast<size_t>(-1);  // samples queued before a write waits
  bool noDevice = false;
  bool autoPlay = false;  // what is written is played at once
  std::atomic<bool> purgeWaitsForPlay = false;

 private:
  // Drops what is queued and starts a new epoch; the count of plays so far.
  uint64_t dropAll() {
    std::vector<std::function<void(bool)>> dropped;
    uint64_t plays;
    {
      std::lock_guard lock(mutex_);
      ++epoch_;
      ++purges;
      for (auto& item : queue_)
        if (item.second) dropped.push_back(std::move(item.second));
      queue_.clear();
      queued_ = 0;
      plays = plays_;
    }
    changed_.notify_all();
    for (auto& marker : dropped) marker(false);
    return plays;
  }

  void tick(double samplesPerMs) {
    const auto start = std::chrono::steady_clock::now();
    double due = 0;
    size_t given = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return quit_; })) return;
      }
      auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      due = elapsed * samplesPerMs;
      if (due > given) {
        size_t n = static_cast<size_t>(due) - given;
        given += n;
        play(n);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int16_t, std::function<void(bool)>>> queue_;  // a sample, or a mark
  size_t queued_ = 0;
  uint64_t epoch_ = 0;
  uint64_t plays_ = 0;
  bool quit_ = false;
  std::thread clock_;
};

// Installs a sink for the life of the object and puts the SDL one back after.
class ScopedAudioSink {
 public:
  explicit ScopedAudioSink(std::shared_ptr<AudioSink> sink) { setAudioSink(std::move(sink)); }
  ~ScopedAudioSink() { setAudioSink(nullptr); }
};
