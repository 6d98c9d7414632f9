// The engine of kind 4 (and of every kind no other engine has): Flite's voices. Speed is in words
// per minute and pitch in hertz, each within limits of the voice's own, which the protocol's scale
// spans; texts are spoken in order by a speaker of the engine's own, their samples going to the
// process's audio sink as Flite makes them. The engine is written against the few calls it makes
// of the library (fliteLibrary.h binds them to libflite), so tests can put a fake there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine.h"

// One Flite voice, with what Flite does not say about it.
struct FliteVoiceRecord {
  std::string name;     // Flite's own, e.g. "slt"
  int32_t gender = 0;   // 1 female, 2 male
  std::string dialect;  // e.g. "American English"
  std::string method;   // how the voice makes its sound, e.g. "clustergen"
  uint32_t sampleRate = 16000;
  uint32_t speed = 200;         // its own speed, in words per minute
  uint16_t pitch = 100;         // its own mean pitch, in hertz
  bool pitchControl = false;    // whether its pitch can be changed at all
};

// Takes each chunk of samples on the synthesizing thread; false stops the synthesis at once.
using FliteSampleSink = std::function<bool(uint32_t rate, const int16_t* samples, size_t count)>;

// What the engine asks of Flite.
class FliteLibrary {
 public:
  virtual ~FliteLibrary() = default;
  // The voices, the clearest first; the same every time.
  virtual const std::vector<FliteVoiceRecord>& voices() const = 0;
  // Speaks a UTF-8 text with voice `voice` (an index of voices()) at `speed` and `pitch` into
  // `sink` as it is made; `cancelled` is asked before every utterance and chunk, and true drops
  // the rest of the text. Returns when the text is done or dropped.
  virtual void synthesize(size_t voice, const std::string& utf8, uint32_t speed, uint16_t pitch,
                          const FliteSampleSink& sink, const std::function<bool()>& cancelled) = 0;
};

// Gives the library at each initialisation; nullptr when there is none.
using FliteLibraryFactory = std::function<std::shared_ptr<FliteLibrary>()>;

// Text handed to the library is cut to this many bytes less one, as a text buffer of this size
// with its terminating zero would hold.
constexpr size_t kFliteTextBufferSize = 64000;

// The UTF-8 the engine hands Flite for a Windows-1252 text: trimmed, a lone digit made "7.", cut
// to the text buffer, then bounded as engineText() bounds it; empty when there is nothing to say.
std::string fliteLibraryText(const std::string& text);

// The engine over the given library; a text is dropped while the hooks say the user interrupted.
// makeFliteEngine(hooks) speaks with Flite.
std::unique_ptr<Engine> makeFliteEngine(EngineHooks hooks, FliteLibraryFactory library);
std::unique_ptr<Engine> makeFliteEngine(EngineHooks hooks);

// Speed limits of a voice, in words per minute: from this share of its own speed up to as far
// above it, so that the middle of the range (the scale's rate 0) is the voice's own speed. Pitch
// limits: half to one and a half times its own mean pitch, or only that mean for a voice that
// cannot change it.
constexpr double kFliteSlowestShare = 0.3;
uint32_t fliteSpeedMin(uint32_t ownSpeed);
uint32_t fliteSpeedMax(uint32_t ownSpeed);
uint16_t flitePitchMin(const FliteVoiceRecord& voice);
uint16_t flitePitchMax(const FliteVoiceRecord& voice);
