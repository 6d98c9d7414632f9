// The synthesizer driver: the face of the built-in Portuguese voice. It loads the diphone library
// and the five rule files, runs a text through the stages, feeds the phoneme lines to the diphone
// synthesizer and hands the samples to the audio sink as they come, or writes them to a WAV file.
//
// One thread at a time speaks; initialisation and close must not overlap a speak call (the rule
// tables are read-only while a text is spoken). A speak call returns once the whole text is
// synthesized and handed over; the sound plays on afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "synth/stringList.h"
#include "synth/prosody.h"
#include "synth/voiceData.h"

constexpr size_t kWavHeaderSize = 44;
// Samples are read from the diphone library in chunks of at most this many.
constexpr int kSynthReadSamples = 16000;

// Empty: speech is played; otherwise the WAV file that the next SynthInit creates.
void SynthSetOutputFile(const std::string& fileName);

// Loads the diphone library with the database (a name the MBROLA installation knows, or a path)
// and the rule files, in this order: letter-to-sound rules, exceptions, abbreviations, prosody,
// diphone list. Empty arguments take the defaults "br4" and portug.nrl ... portug.dfn. Opens the
// output file when one is set. A rule file that cannot be read, or holds a malformed
// number, fails the initialisation as a missing one does (SynthLastError names it).
bool SynthInit(const std::string& databaseName, const std::string& rulesPath, const std::string& exceptionsPath,
               const std::string& abbreviationsPath, const std::string& prosodyPath,
               const std::string& diphonesPath);

// Multipliers of every phoneme duration (larger is slower) and every pitch target, 1.0 at start;
// they take effect from the next speak call.
void SynthSetFactors(double durationFactor, double pitchFactor);
void SynthGetFactors(double& durationFactor, double& pitchFactor);

// Multiplier of every sample, 1.0 at start (the voice's own level); louder samples are held at the
// 16-bit limits. Set between speak calls by the thread that speaks.
void SynthSetGain(double gain);

// Synthesizes the text and plays it, or appends it to the output file. False when the diphone
// library or the output file reported an error on the way (what could be made is still played),
// or when no SynthInit has succeeded. A text of blanks only is true at once. Errors of the text
// stages (a malformed pause in the rules' output) are raised.
bool SynthSpeak(const std::string& text);
// The second half of SynthSpeak: phoneme lines, as the text stages made them, to the diphone
// synthesizer and its samples on. An empty line is not sent unless it is the last one.
bool SynthSpeakPhonemeLines(const PhoneLines& lines);

// Speaks the text on the audio sink under `epoch`, a phrase at a time (textPipeline.h): the
// first phrase sounds while the rest is still to be transcribed. Returns early once the sink
// refuses the samples (a purge came), ending the diphone synthesizer's unfinished work. The
// factors and what the phoneme-line generator carries are the caller's, so that a speech thread needs nothing that
// another thread changes. False as SynthSpeak.
bool SynthSpeakToSink(const std::string& text, double durationFactor, double pitchFactor, uint64_t epoch,
                      PhoneLineCarry& carry);

// Silences the audio sink at once; nothing in file mode.
void SynthStop();
// Any thread, after the sink was purged: the diphone synthesizer gives up the text being spoken
// at once, whatever it is waiting for (a program that hangs, or floods), without an error.
void SynthInterrupt();
// Whether sound is still queued or playing (never in file mode).
bool SynthBusy();
// Whether the samples go to a file.
bool SynthFileMode();

// Finishes the output file (its header gets the real lengths; file errors are raised as
// std::ios_base::failure) and releases the rule tables and the diphone library.
void SynthClose();

// Why the last initialisation failed, naming the program, database or file; empty after one that
// succeeded.
const std::string& SynthLastError();
// The rule tables of the last successful initialisation (null before one), for callers that run
// text stages of their own; they stay valid for as long as the caller holds them.
std::shared_ptr<const VoiceData> SynthVoice();
// Samples per second of the database in use (16000 before any initialisation).
uint32_t SynthSampleRate();

// Fills the 44 bytes at `destination` with a PCM WAV header; the average byte rate and the block
// alignment are derived from the other values.
void MakeWavHeader(uint8_t* destination, uint32_t samplesPerSecond, uint16_t bitsPerSample, uint16_t channels,
                   uint32_t dataLength);
