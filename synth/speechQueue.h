// The built-in voice speaking off the caller's thread: texts are queued and spoken in order by a
// speaker of the queue's own, into the audio sink, so that whoever queues them (the server's
// main loop) never waits for speech.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "synth/prosody.h"
#include "audio/speaker.h"
#include "synth/voice.h"

class SpeechQueue {
 public:
  // `textDone` runs on any thread whenever a text is done.
  explicit SpeechQueue(std::function<void()> textDone = {});
  // Stops speech and ends the thread.
  ~SpeechQueue();
  SpeechQueue(const SpeechQueue&) = delete;
  SpeechQueue& operator=(const SpeechQueue&) = delete;

  // Queues the text to be said by `voice` with the factors in force now, and returns at once.
  void speak(std::shared_ptr<Voice> voice, const std::string& text, const SpeechFactors& factors);

  // Drops the texts queued and cuts the one being spoken, at once: the device is not waited for.
  void stop();

  // Whether a text is queued, being spoken, or its sound not yet played out.
  bool busy();

  // Stops speech and waits until the synthesis thread is idle.
  void quiesce();

 private:
  // Any thread, after a stop: the voice speaking gives up its text at once.
  void interruptSpeaking();

  // Speaker thread only: what the phoneme-line generator carries from one text to the next, and
  // whether the diphone synthesizer's failure has been reported with no text spoken well since.
  PhoneLineCarry carry_;
  bool failing_ = false;
  std::mutex voiceMutex_;
  std::shared_ptr<Voice> speakingVoice_;  // of the text being spoken, for a stop to interrupt
  std::unique_ptr<Speaker> speaker_;      // last: it goes first, with the jobs that use the above
};
