// A sound device for tests of the audio sink: each device it opens pulls one buffer per period
// on a thread of its own, paced by the clock like a sound card, and keeps every pull with the time
// it came. The device can go away (it stops pulling and says it is lost; opening fails) and come
// back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioDevice.h"

class PacedAudioOutput final : public AudioOutput, public std::enable_shared_from_this<PacedAudioOutput> {
 public:
  using Clock = std::chrono::steady_clock;

  struct Pull {
    Clock::time_point at;
    int device;  // which opening pulled it, from 1
    std::vector<int16_t> samples;
  };

  explicit PacedAudioOutput(bool freshStartsSooner = false) : freshStartsSooner_(freshStartsSooner) {}

  std::unique_ptr<AudioDevice> open(uint32_t rate, uint32_t frames, AudioOutput::Pull pull, std::string& error) override {
    int number;
    {
      std::lock_guard lock(mutex_);
      if (gone_) {
        error = "no device";
        return nullptr;
      }
      number = ++opens_;
    }
    return std::make_unique<Device>(shared_from_this(), number, rate, frames, std::move(pull));
  }
  bool freshDeviceStartsSooner() const override { return freshStartsSooner_; }

  // The device goes away: open devices stop pulling and say they are lost, and none opens.
  void disappear() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    ++lossCount_;
  }
  void comeBack() {
    std::lock_guard lock(mutex_);
    gone_ = false;
  }

  std::vector<Pull> pulls() {
    std::lock_guard lock(mutex_);
    return pulls_;
  }
  int opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  int openDevices() { return openDevices_; }

  // Waits until `done(pulls)` holds, or `patience` passed.
  template <class Done>
  bool waitFor(Done done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return pulled_.wait_for(lock, patience, [&] { return done(pulls_); });
  }

 private:
  class Device final : public AudioDevice {
   public:
    Device(std::shared_ptr<PacedAudioOutput> output, int number, uint32_t rate, uint32_t frames, AudioOutput::Pull pull)
        : output_(std::move(output)), number_(number), rate_(rate), frames_(frames), pull_(std::move(pull)) {
      std::lock_guard lock(output_->mutex_);
      lossSeen_ = output_->lossCount_;
      ++output_->openDevices_;
    }
    ~Device() override {
      quit_ = true;
      if (thread_.joinable()) thread_.join();
      --output_->openDevices_;
    }
    uint32_t bufferFrames() const override { return frames_; }
    void start() override {
      thread_ = std::thread([this] { run(); });
    }
    bool lost() override {
      std::lock_guard lock(output_->mutex_);
      return output_->lossCount_ != lossSeen_;
    }

   private:
    void run() {
      const auto period = std::chrono::microseconds(1000000ull * frames_ / rate_);
      auto next = Clock::now();
      std::vector<int16_t> buffer(frames_);
      while (!quit_ && !lost()) {
        pull_(buffer.data(), buffer.size());
        {
          std::lock_guard lock(output_->mutex_);
          output_->pulls_.push_back({Clock::now(), number_, buffer});
        }
        output_->pulled_.notify_all();
        next += period;
        std::this_thread::sleep_until(next);
      }
    }

    std::shared_ptr<PacedAudioOutput> output_;
    const int number_;
    const uint32_t rate_, frames_;
    AudioOutput::Pull pull_;
    int lossSeen_ = 0;
    std::atomic<bool> quit_{false};
    std::thread thread_;
  };

  const bool freshStartsSooner_;
  std::mutex mutex_;
  std::condition_variable pulled_;
  std::vector<Pull> pulls_;
  int opens_ = 0;
  std::atomic<int> openDevices_{0};
  bool gone_ = false;
  int lossCount_ = 0;
};
