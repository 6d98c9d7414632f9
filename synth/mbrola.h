// The binding to the MBROLA diphone synthesizer: phoneme lines in, 16-bit samples out.
//
// The synthesizer is the `mbrola` program, run as a child process behind the DiphoneLibrary
// interface (mbrolaProcess.cpp); "loading the library" means finding that program and checking
// that it runs. Each voice (voice.h) owns its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Values of DiphoneLibrary::lastError; 0 means no error.
constexpr int kMbrNotLoaded = 1;       // no library, or no database initialised
constexpr int kMbrUnknownDiphone = 2;  // the program replaced an unknown phoneme or diphone (only counted while noError is 0)
constexpr int kMbrProgramFailed = 3;   // the program rejected a line, died or could not be started

// Raised by DiphoneLibrary::read when the program ended in error; lastError then says so.
class MbrolaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the voice needs of a diphone synthesizer. One utterance at a time: reset, write its
// lines, read samples as they come, flush after the last line, read until 0.
class DiphoneLibrary {
 public:
  virtual ~DiphoneLibrary() = default;

  // Loads the database; negative when it does not exist or is not a database.
  virtual int init(const std::string& databasePath) = 0;
  // 1: an unknown phoneme or diphone is replaced by silence and is no error.
  virtual void setNoError(int noError) = 0;
  // Drops whatever is held of earlier input and output, and clears the error.
  virtual void reset() = 0;
  // One or more phoneme lines, each ending in a line end.
  virtual int write(const std::string& lines) = 0;
  virtual int lastError() = 0;
  // What the synthesizer last said went wrong, in its own words; empty when nothing.
  virtual std::string lastErrorText() = 0;
  // Ends the utterance: every sample of it becomes readable.
  virtual void flush() = 0;
  // Up to `capacity` samples. Before flush: what is ready now, 0 when nothing is. After flush:
  // waits for samples, 0 once every sample of the utterance has been read. Throws MbrolaError
  // when the synthesizer ended in error.
  virtual int read(int16_t* buffer, int capacity) = 0;
  virtual void close() = 0;
  // Samples per second of the initialised database.
  virtual int sampleRate() = 0;
  // Any thread: the utterance in hand is given up at once, without an error: a wait for the
  // synthesizer ends, and reads give nothing more until the next reset. For a stop, and for a
  // program that exits while speech is under way.
  virtual void interrupt() {}
};

// The mbrola program as a diphone library; nullptr when `program` cannot be found or does not run
// as mbrola. A bare name is looked up in the absolute folders of PATH.
std::unique_ptr<DiphoneLibrary> makeMbrolaProcess(const std::string& program = "mbrola");

// Makes a diphone library; tests hand the voice one of their own.
using DiphoneLibraryFactory = std::function<std::unique_ptr<DiphoneLibrary>()>;
