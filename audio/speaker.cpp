#include "audio/speaker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "audio/audioSink.h"

struct Speaker::State {
  struct Text {
    Job job;
    Done done;
    uint64_t epoch = 0;  // the sink's, when the text was accepted
  };

  Hooks hooks;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Text> queued;
  std::multiset<uint64_t> undone;  // the epochs of the texts accepted and not done
  bool running = false;            // a job is running
  bool quit = false;
  bool spoke = false;  // a text was accepted once: the sink is ours to purge

  // A text is done: its epoch no longer counts.
  void finish(uint64_t epoch, const Done& done, bool played) {
    {
      std::lock_guard lock(mutex);
      auto at = undone.find(epoch);
      if (at != undone.end()) undone.erase(at);
    }
    if (done) done(played);
    if (hooks.textDone) hooks.textDone();
  }
};

Speaker::Speaker(Hooks hooks) : state_(std::make_shared<State>()) {
  state_->hooks = std::move(hooks);
  thread_ = std::thread([this] { run(); });
}

Speaker::~Speaker() {
  std::deque<State::Text> dropped;
  bool spoke, running;
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
    dropped.swap(state_->queued);
    spoke = state_->spoke;
    running = state_->running;
  }
  if (spoke) audioSink().purge();
  // Only while a job runs: at the process's end what it uses may be gone already.
  if (running && state_->hooks.interrupt) state_->hooks.interrupt();
  state_->changed.notify_all();
  thread_.join();
  for (auto& text : dropped) state_->finish(text.epoch, text.done, false);
}

void Speaker::speak(Job job, Done done) {
  {
    std::lock_guard lock(state_->mutex);
    const uint64_t epoch = audioSink().epoch();
    state_->queued.push_back({std::move(job), std::move(done), epoch});
    state_->undone.insert(epoch);
    state_->spoke = true;
  }
  state_->changed.notify_all();
}

void Speaker::stop(bool wait) {
  std::deque<State::Text> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->queued);
    if (!state_->spoke) return;  // nothing of ours can be sounding
  }
  // The text being spoken holds an older epoch from now on: its samples are refused and its
  // mark is dropped.
  if (wait) audioSink().purge();
  else audioSink().purgeNow();
  if (state_->hooks.interrupt) state_->hooks.interrupt();
  for (auto& text : dropped) state_->finish(text.epoch, text.done, false);
}

bool Speaker::speaking() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->undone.empty()) return false;
  }
  const uint64_t epoch = audioSink().epoch();
  std::lock_guard lock(state_->mutex);
  return !state_->undone.empty() && *state_->undone.rbegin() == epoch;
}

void Speaker::quiesce() {
  stop();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->running; });
}

void Speaker::run() {
  const std::shared_ptr<State> state = state_;
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return state->quit || !state->queued.empty(); });
    if (state->quit) return;
    State::Text text = std::move(state->queued.front());
    state->queued.pop_front();
    state->running = true;
    lock.unlock();
    text.job(text.epoch);
    audioSink().mark(text.epoch, [state, epoch = text.epoch, done = std::move(text.done)](bool played) {
      state->finish(epoch, done, played);
    });
    lock.lock();
    state->running = false;
    state->changed.notify_all();
  }
}
