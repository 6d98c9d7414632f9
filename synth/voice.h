// The built-in Portuguese voice: one MBROLA database with its diphone synthesizer and the five rule
// files. It turns a text into phoneme lines, feeds them to the synthesizer and hands the samples
// to an audio sink as they come (a WavStream is one more sink).
//
// One thread at a time speaks with a voice; interrupt() may come from any thread. The rule tables
// are read-only once the voice exists, so callers that run text stages of their own may share them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/audioSink.h"
#include "synth/mbrola.h"
#include "synth/prosody.h"
#include "synth/voiceData.h"

// How a text is said: multipliers of every phoneme duration (larger is slower), of every pitch
// target and of every sample (louder samples are held at the 16-bit limits).
struct SpeechFactors {
  double duration = 1.0;
  double pitch = 1.0;
  double gain = 1.0;
};

class Voice {
 public:
  // Samples are read from the diphone synthesizer in chunks of at most this many.
  static constexpr int kReadSamples = 16000;

  // Starts the diphone synthesizer (`makeLibrary`, the mbrola program when empty) with the
  // database (a name the MBROLA installation knows, or a path; empty: "br4") and loads the rule
  // files (empty paths: portug.nrl ... portug.dfn). Null after `error` says why, naming the
  // program, the database or the file; a rule file that cannot be read or holds a malformed
  // number fails as a missing one does.
  static std::shared_ptr<Voice> load(const std::string& database, const RuleFilePaths& files, std::string& error,
                                     const DiphoneLibraryFactory& makeLibrary = {});
  // The same with rule tables the caller loaded itself.
  static std::shared_ptr<Voice> start(const std::string& database, VoiceData data, std::string& error,
                                      const DiphoneLibraryFactory& makeLibrary = {});

  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // The voice's own silence before the first sound: cut short as TextSound does for a listener,
  // or written as the synthesizer made it.
  enum class Lead { Shortened, AsMade };

  // Speaks the text into `sink` under `epoch`, a phrase at a time (textPipeline.h): the first
  // phrase sounds while the rest is still to be transcribed. Returns early once the sink refuses
  // the samples (a purge came, or the output failed), ending the synthesizer's unfinished work.
  // `carry` is what the phoneme-line generator carries from one text to the next. False when the
  // diphone synthesizer reported an error on the way (what could be made is still handed over);
  // a text of blanks only is true at once. Errors of the text stages are raised.
  bool speak(const std::string& text, const SpeechFactors& factors, PhoneLineCarry& carry, AudioSink& sink,
             uint64_t epoch, Lead lead = Lead::Shortened);
  // The second half of speak: phoneme lines, as the text stages made them, to the synthesizer and
  // its samples on. An empty line is not sent unless it is the last one.
  bool speakPhoneLines(const PhoneLines& lines, double gain, AudioSink& sink, uint64_t epoch,
                       Lead lead = Lead::Shortened);

  // Any thread, after the sink was purged: the synthesizer gives up the text being spoken at
  // once, whatever it is waiting for (a program that hangs, or floods), without an error.
  void interrupt();

  // What the diphone synthesizer last said went wrong, in its own words.
  std::string diphoneError() const;
  // Samples per second of the database.
  uint32_t sampleRate() const { return sampleRate_; }
  // The rule tables; they stay valid for as long as the caller holds them.
  const std::shared_ptr<const VoiceData>& data() const { return data_; }

 private:
  class SampleRun;
  Voice(std::unique_ptr<DiphoneLibrary> library, std::shared_ptr<const VoiceData> data, uint32_t sampleRate);
  static std::shared_ptr<Voice> assemble(const std::string& database, std::unique_ptr<DiphoneLibrary> library,
                                         VoiceData data, std::string& error);

  const std::unique_ptr<DiphoneLibrary> library_;
  const std::shared_ptr<const VoiceData> data_;
  const uint32_t sampleRate_;
  // Reused by every text, so that nothing is allocated per read.
  std::array<int16_t, kReadSamples> readBuffer_{};
  std::string line_;  // the phoneme line being written, with its line end
};
