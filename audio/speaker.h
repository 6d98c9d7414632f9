// The one speaking worker of every voice: texts are spoken in order on a thread of the speaker's
// own into the process's audio sink, so that whoever hands them over never waits for speech.
//
// A text is done when the sink has played the mark put behind its sound, or dropped that mark in
// a purge; nothing else counts. A stop purges the sink, which starts a new epoch: texts of an
// older one are not speaking any more, however late their thread notices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class Speaker {
 public:
  // Writes one text's sound into the sink under `epoch`, on the speaker's thread. A refused write
  // (a purge came) should end it.
  using Job = std::function<void(uint64_t epoch)>;
  // The text's end: played true when its mark was heard, false when a purge dropped it. Any thread.
  using Done = std::function<void(bool played)>;

  struct Hooks {
    // Called by stop() after the purge: breaks a job that waits on something other than the sink.
    std::function<void()> interrupt;
    // Any thread: a text is done. Wakes whoever waits for speech to end.
    std::function<void()> textDone;
  };

  explicit Speaker(Hooks hooks = {});
  // Drops what is queued, silences what it spoke, and ends the thread.
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Queues a text under the sink's epoch of now, and returns at once.
  void speak(Job job, Done done = {});

  // Drops the texts queued and cuts the one being spoken. With `wait`, returns once nothing more
  // of it goes to the device; without, at once (the server's main loop must not be held up).
  void stop(bool wait = false);

  // Whether a text accepted since the last stop is not done yet.
  bool speaking();

  // Stops and waits until no job is running: what the jobs use may then be changed.
  void quiesce();

 private:
  struct State;
  void run();

  std::shared_ptr<State> state_;  // shared with the marks, which may be answered after this is gone
  std::thread thread_;
};
