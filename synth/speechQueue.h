// The built-in voice speaking off the caller's thread: texts are queued and spoken in order by a
// synthesis thread of the queue's own, into the audio sink, so that whoever queues them (the
// server's main loop) never waits for speech.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "synth/prosody.h"
#include "synth/voice.h"

class SpeechQueue {
 public:
  SpeechQueue();
  // Stops speech and ends the thread.
  ~SpeechQueue();
  SpeechQueue(const SpeechQueue&) = delete;
  SpeechQueue& operator=(const SpeechQueue&) = delete;

  // Queues the text to be said by `voice` with the factors in force now, and returns at once.
  void speak(std::shared_ptr<Voice> voice, const std::string& text, const SpeechFactors& factors);

  // Drops the texts queued and cuts the one being spoken, at once: the device is not waited for.
  void stop();

  // Whether a text is queued or being spoken, or its sound is still playing.
  bool busy();

  // Stops speech and waits until the synthesis thread is idle.
  void quiesce();

 private:
  struct Request {
    std::shared_ptr<Voice> voice;
    std::string text;
    SpeechFactors factors;
    uint64_t epoch = 0;  // the audio sink's, when the text was accepted
  };

  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> requests_;
  bool speaking_ = false;  // the thread is speaking a text of speakingEpoch_
  uint64_t speakingEpoch_ = 0;
  std::shared_ptr<Voice> speakingVoice_;  // of the text being spoken, for a stop to interrupt
  bool quit_ = false;
  bool used_ = false;  // a text was queued once: the audio sink is ours to watch
  // What the phoneme-line generator carries from one text to the next.
  PhoneLineCarry carry_;
  // The diphone synthesizer's failure has been reported, and no text was spoken well since.
  bool failing_ = false;
  std::thread thread_;
};
