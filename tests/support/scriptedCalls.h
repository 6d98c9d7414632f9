// The calls a scripted speech library receives on an engine's synthesizing thread, as the test's
// thread watches them, and a hold that keeps a call sounding until the test releases it; and the
// main thread's loop run until the news of those calls has come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/eventLoop.h"

// Call: any record with a `bool finished` that says the library's call has returned.
template <class Call>
class ScriptedCalls {
 public:
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until `n` calls have been made, the last of them `finished` if asked.
  bool waitForCalls(size_t n, bool finished = false) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return calls_.size() >= n && (!finished || calls_[n - 1].finished); });
  }
  // While held, a call goes on sounding a chunk at a time until released or cut.
  void hold(bool on) {
    {
      std::lock_guard lock(mutex_);
      held_ = on;
    }
    changed_.notify_all();
  }

  // On the synthesizing thread: records a call and gives its index.
  size_t begin(Call call) {
    size_t index;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
      index = calls_.size() - 1;
    }
    changed_.notify_all();
    return index;
  }
  // On the synthesizing thread, after each chunk: true once the call may end (not held, or
  // released within a chunk's time).
  bool released() {
    std::unique_lock lock(mutex_);
    return !held_ || changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !held_; });
  }
  // On the synthesizing thread: the call returns; `update` fills in how it ended.
  template <class Update>
  void finish(size_t index, Update update) {
    {
      std::lock_guard lock(mutex_);
      calls_[index].finished = true;
      update(calls_[index]);
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::vector<Call> calls_;
};

// Runs what the engine's thread posted to the main thread until `condition` holds; false after
// ten seconds.
inline bool pumpUntil(const std::function<bool()>& condition) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;) {
    loopPump();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}
