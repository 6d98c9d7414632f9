// One speech engine as the server sees it: its voices, the one in use, speech into the process's
// audio sink, and rate and pitch on the protocol's scale of -10 to 10.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/voiceRecords.h"

// What an engine may ask of the program around it.
struct EngineHooks {
  // Whether the user asked for silence outside the protocol (a key on the console).
  std::function<bool()> interrupted;
  // Sounds when a text could not be spoken at all.
  std::function<void()> beep;
  // Any thread: a text was done. Wakes whoever waits for speech to end.
  std::function<void()> textDone;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Starts the library and finds the voices; a started engine stays started. False when it
  // cannot start, with whyNotStarted() saying why in words a user can act on (which file, which
  // database), or empty.
  virtual bool start() = 0;
  virtual std::string whyNotStarted() const { return {}; }

  // The voices, numbered from 1 in this order; none before a start.
  virtual std::vector<VoiceInfo> voices() = 0;
  // Voice n as "~G" shows it: a number the engine has not is described by its fall-backs.
  virtual VoiceInfo describe(int32_t n) = 0;

  // Speaks with voice n from now on (a number it has not: the engine's own choice), at a rate and
  // pitch of the scale; the number of the voice chosen.
  virtual int32_t select(int32_t voice, int32_t rate, int32_t pitch) = 0;
  // The number of the voice in use, from 1.
  virtual int32_t voice() = 0;

  // Queues the text and returns at once.
  virtual void speak(const std::string& text) = 0;
  // Silences at once: what is queued and what plays.
  virtual void stop() = 0;
  // Whether a text spoken since the last stop has not been heard to its end. Answered at once.
  virtual bool speaking() = 0;

  // Rate and pitch on the scale (beyond it: the nearest end).
  virtual void setRate(int32_t rate) = 0;
  virtual void setPitch(int32_t pitch) = 0;
  struct Settings {
    int32_t rate = 0;
    int32_t pitch = 0;  // 0 for an engine without pitch control
  };
  // The rate and pitch in force, on the scale. The built-in voice and eSpeak NG silence speech
  // first, as they always did when asked.
  virtual Settings settings() = 0;

  // Whether a text under way is let finish when another engine or voice takes over; otherwise
  // stop() cuts it.
  virtual bool finishesSpeech() const { return true; }
  // Ends its speech and gives back the library; start() may follow again.
  virtual void close() = 0;
};

// One row of the server's table of engines.
struct EngineRow {
  int32_t id;                                                 // its number in the protocol
  const char* name;                                           // for the user
  std::function<std::unique_ptr<Engine>(EngineHooks)> make;  // made when first needed
  int32_t startupRank;                                        // tried at start-up in rising rank
};

// A value of the scale in units running from `low` to `high`, rounded up so that
// scaleOfUnits() gives the value back; beyond the scale the nearest end; an empty range its only
// value.
int32_t unitsOfScale(int32_t value, int32_t low, int32_t high);
// A value between `low` and `high` on the scale, truncated toward zero; an empty range gives 0.
int32_t scaleOfUnits(int32_t value, int32_t low, int32_t high);
