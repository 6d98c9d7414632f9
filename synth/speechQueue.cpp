#include "synth/speechQueue.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/report.h"
#include "audio/audioSink.h"

namespace {

// The queues alive, so that the process can end their speech before its static objects (the
// diphone synthesizer's processes, the rule tables) go.
std::mutex& liveMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<SpeechQueue*>& live() {
  static auto* v = new std::vector<SpeechQueue*>;
  return *v;
}

void quiesceAllAtExit() {
  std::vector<SpeechQueue*> queues;
  {
    std::lock_guard lock(liveMutex());
    queues = live();
  }
  for (SpeechQueue* q : queues) q->quiesce();
}

}  // namespace

SpeechQueue::SpeechQueue() {
  std::lock_guard lock(liveMutex());
  // Registered after the driver and the diphone library exist (the engine makes its queue at
  // initialisation), so the handler runs before their static objects are destroyed.
  static const bool registered = [] { return std::atexit(quiesceAllAtExit) == 0; }();
  (void)registered;
  live().push_back(this);
  thread_ = std::thread([this] { run(); });
}

SpeechQueue::~SpeechQueue() {
  {
    std::lock_guard lock(liveMutex());
    live().erase(std::remove(live().begin(), live().end(), this), live().end());
  }
  std::shared_ptr<Voice> speaking;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    requests_.clear();
    speaking = speakingVoice_;
  }
  if (used_) audioSink().purge();
  if (speaking) speaking->interrupt();
  changed_.notify_all();
  thread_.join();
}

void SpeechQueue::speak(std::shared_ptr<Voice> voice, const std::string& text, const SpeechFactors& factors) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({std::move(voice), text, factors, audioSink().epoch()});
    used_ = true;
  }
  changed_.notify_all();
}

void SpeechQueue::stop() {
  std::shared_ptr<Voice> speaking;
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
    if (!used_) return;  // nothing of ours can be sounding
    speaking = speakingVoice_;
  }
  // The text being spoken holds an older epoch from now on: its next samples are refused, and
  // its thread gives up, whatever the synthesizer is waiting for. Not waited for: the caller is
  // the server's main loop.
  audioSink().purgeNow();
  if (speaking) speaking->interrupt();
}

bool SpeechQueue::busy() {
  {
    std::lock_guard lock(mutex_);
    if (!used_) return false;
  }
  AudioSink& sink = audioSink();
  const uint64_t epoch = sink.epoch();
  {
    std::lock_guard lock(mutex_);
    if (!requests_.empty() || (speaking_ && speakingEpoch_ == epoch)) return true;
  }
  return sink.playing();
}

void SpeechQueue::quiesce() {
  stop();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !speaking_; });
}

void SpeechQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || !requests_.empty(); });
    if (quit_) return;
    Request request = std::move(requests_.front());
    requests_.pop_front();
    speaking_ = true;
    speakingEpoch_ = request.epoch;
    speakingVoice_ = request.voice;
    lock.unlock();
    try {
      const bool spoken =
          request.voice->speak(request.text, request.factors, carry_, audioSink(), request.epoch);
      if (spoken) {
        // Only a text spoken to its end shows the synthesizer well: one cut short by a stop does not.
        if (audioSink().epoch() == request.epoch) failing_ = false;
      } else if (!failing_) {
        // The diphone synthesizer failed (a program that died, hung or was refused): said once,
        // not for every text while the fault lasts.
        failing_ = true;
        reportMessage("Velisa: o programa mbrola falhou: " + request.voice->diphoneError());
      }
    } catch (const std::exception& e) {
      // A fault of the rules' output stops this text only; the voice goes on with the next.
      reportMessage(std::string("Velisa: ") + e.what());
    }
    lock.lock();
    speaking_ = false;
    speakingVoice_.reset();
    changed_.notify_all();
  }
}
