// The synthesizer driver: the face of the built-in Portuguese voice. It loads the diphone library
// and the five rule files, runs a text through the stages, feeds the phoneme lines to the diphone
// synthesizer and hands the samples in blocks to the wave player, or writes them to a WAV file.
//
// Everything runs on the main thread. A speak call returns once the whole text is synthesized
// and handed over; the sound plays on afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "synth/stringList.h"

constexpr size_t kWavHeaderSize = 44;
// Samples are read from the diphone library in chunks of at most this many.
constexpr int kSynthReadSamples = 16000;
// A block is handed over before it would reach this many bytes (half a second at 16000 Hz) ...
constexpr size_t kSynthBlockThreshold = 16000;
// ... and the last block of an utterance holds at least this many, the rest silence.
constexpr size_t kSynthMinimumBlock = 256;

// Empty: speech is played; otherwise the WAV file that the next SynthInit creates.
void SynthSetOutputFile(const std::string& fileName);

// Loads the diphone library with the database (a name the MBROLA installation knows, or a path)
// and the rule files, in this order: letter-to-sound rules, exceptions, abbreviations, prosody,
// diphone list. Empty arguments take the defaults "br4" and portug.nrl ... portug.dfn. Opens the
// output file when one is set. Read errors inside a rule file are raised.
bool SynthInit(const std::string& databaseName, const std::string& rulesPath, const std::string& exceptionsPath,
               const std::string& abbreviationsPath, const std::string& prosodyPath,
               const std::string& diphonesPath);

// Multipliers of every phoneme duration (larger is slower) and every pitch target, 1.0 at start;
// they take effect from the next speak call.
void SynthSetFactors(double durationFactor, double pitchFactor);
void SynthGetFactors(double& durationFactor, double& pitchFactor);

// Synthesizes the text and plays it, or appends it to the output file. False when the diphone
// library or the output file reported an error on the way (what could be made is still played),
// or when no SynthInit has succeeded. A text of blanks only is true at once. Errors of the text
// stages (a malformed pause in the rules' output) are raised.
bool SynthSpeak(const std::string& text);
// The second half of SynthSpeak: phoneme lines, as the text stages made them, to the diphone
// synthesizer and its samples on. An empty line is not sent unless it is the last one.
bool SynthSpeakPhonemeLines(const StringList& lines);

// Silences the wave player at once; nothing in file mode.
void SynthStop();
// Whether sound is still queued (never in file mode).
bool SynthBusy();

// Finishes the output file (its header gets the real lengths; file errors are raised as
// std::ios_base::failure) and releases the rule tables and the diphone library.
void SynthClose();

// Why the last initialisation failed, naming the program, database or file; empty after one that
// succeeded.
const std::string& SynthLastError();
// Samples per second of the database in use (16000 before any initialisation).
uint32_t SynthSampleRate();

// Fills the 44 bytes at `destination` with a PCM WAV header; the average byte rate and the block
// alignment are derived from the other values.
void MakeWavHeader(uint8_t* destination, uint32_t samplesPerSecond, uint16_t bitsPerSample, uint16_t channels,
                   uint32_t dataLength);

// Where the driver hands its WAV images (header and samples in one piece, `size` bytes): the
// wave player's PlayWaveImage unless a test or a benchmark installed another. The image is the
// driver's own buffer, reused at once: a player copies what it keeps. An empty function restores
// the wave player.
using WaveImagePlayer = std::function<void(const uint8_t* image, size_t size)>;
void setWaveImagePlayer(WaveImagePlayer player);
