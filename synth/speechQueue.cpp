#include "synth/speechQueue.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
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

SpeechQueue::SpeechQueue(std::function<void()> textDone)
    : speaker_(std::make_unique<Speaker>(Speaker::Hooks{[this] { interruptSpeaking(); }, std::move(textDone)})) {
  std::lock_guard lock(liveMutex());
  // Registered after the voice exists (the engine makes its queue when it starts), so the handler
  // runs before the diphone synthesizer's processes and the rule tables go.
  static const bool registered = [] { return std::atexit(quiesceAllAtExit) == 0; }();
  (void)registered;
  live().push_back(this);
}

SpeechQueue::~SpeechQueue() {
  {
    std::lock_guard lock(liveMutex());
    live().erase(std::remove(live().begin(), live().end(), this), live().end());
  }
  speaker_.reset();
}

void SpeechQueue::speak(std::shared_ptr<Voice> voice, const std::string& text, const SpeechFactors& factors) {
  speaker_->speak([this, voice = std::move(voice), text, factors](uint64_t epoch) {
    {
      std::lock_guard lock(voiceMutex_);
      speakingVoice_ = voice;
    }
    try {
      if (voice->speak(text, factors, carry_, audioSink(), epoch)) {
        // Only a text spoken to its end shows the synthesizer well: one cut short by a stop does not.
        if (audioSink().epoch() == epoch) failing_ = false;
      } else if (!failing_) {
        // The diphone synthesizer failed (a program that died, hung or was refused): said once,
        // not for every text while the fault lasts.
        failing_ = true;
        reportMessage("Velisa: o programa mbrola falhou: " + voice->diphoneError());
      }
    } catch (const std::exception& e) {
      // A fault of the rules' output stops this text only; the voice goes on with the next.
      reportMessage(std::string("Velisa: ") + e.what());
    }
    std::lock_guard lock(voiceMutex_);
    speakingVoice_.reset();
  });
}

void SpeechQueue::interruptSpeaking() {
  std::shared_ptr<Voice> voice;
  {
    std::lock_guard lock(voiceMutex_);
    voice = speakingVoice_;
  }
  if (voice) voice->interrupt();
}

void SpeechQueue::stop() { speaker_->stop(); }

bool SpeechQueue::busy() { return speaker_->speaking(); }

void SpeechQueue::quiesce() { speaker_->quiesce(); }
