// Fakes behind the built-in voice's platform pieces: a scripted diphone library, a wave device
// that plays only when told, and a message queue that lets the device play as the program waits.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/consolePlatform.h"
#include "synth/mbrola.h"
#include "synth/waveDevice.h"

// What the driver did to the library, and what the library answers.
struct LibraryScript {
  std::vector<std::string> calls;  // "init PATH", "reset", "write LINE", "flush", "close"
  std::deque<size_t> chunks;       // bytes each read delivers in turn, once a line was written
  int initResult = 0;
  int sampleRate = 16000;
  int errorAfterWrite = -1;  // lastError answers non-zero right after this write (0-based)
  int throwAtRead = -1;      // this read (0-based) raises MbrolaError with lastError non-zero
  int writes = 0, reads = 0;
  int error = 0;
  uint8_t nextByte = 1;
  std::vector<uint8_t> delivered;  // every sample byte handed out, in order
  bool makeFails = false;
};

class FakeLibrary final : public DiphoneLibrary {
 public:
  explicit FakeLibrary(LibraryScript& s) : s_(s) {}
  int init(const std::string& path) override {
    s_.calls.push_back("init " + path);
    return s_.initResult;
  }
  void setNoError(int) override {}
  void reset() override {
    s_.calls.push_back("reset");
    s_.error = 0;
  }
  int write(const std::string& lines) override {
    s_.calls.push_back("write " + lines);
    if (s_.writes++ == s_.errorAfterWrite) s_.error = kMbrProgramFailed;
    return 0;
  }
  int lastError() override { return s_.error; }
  std::string lastErrorText() override { return ""; }
  void flush() override { s_.calls.push_back("flush"); }
  int read(int16_t* buffer, int capacity) override {
    if (s_.writes == 0 || s_.chunks.empty()) return 0;
    if (s_.reads++ == s_.throwAtRead) {
      s_.error = kMbrProgramFailed;
      throw MbrolaError("mbrola ended with exit code 253");
    }
    size_t bytes = std::min(s_.chunks.front(), static_cast<size_t>(capacity) * 2);
    s_.chunks.pop_front();
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < bytes; ++i) {
      out[i] = s_.nextByte++;
      if (s_.nextByte == 0) s_.nextByte = 1;  // no zero bytes, so padding stands out
      s_.delivered.push_back(out[i]);
    }
    return static_cast<int>(bytes / 2);
  }
  void close() override { s_.calls.push_back("close"); }
  int sampleRate() override { return s_.sampleRate; }

 private:
  LibraryScript& s_;
};

inline DiphoneLibraryFactory fakeLibraryFactory(LibraryScript& script) {
  return [&script]() -> std::unique_ptr<DiphoneLibrary> {
    if (script.makeFails) return nullptr;
    return std::make_unique<FakeLibrary>(script);
  };
}

// The device's queue: blocks are played only by playOne / playAll.
struct DeviceLog {
  std::deque<WaveHeader*> queue;
  WaveDoneCallback done;
  std::vector<uint32_t> written;  // lengths, in order
  int played = 0;
  int resets = 0;
  bool playOne() {
    if (queue.empty()) return false;
    WaveHeader* h = queue.front();
    queue.pop_front();
    ++played;
    done(h);
    return true;
  }
  void playAll() {
    while (playOne()) {
    }
  }
};

class HeldDevice final : public WaveDevice {
 public:
  explicit HeldDevice(DeviceLog& log) : log_(log) {}
  int open(const WaveFormat&, WaveDoneCallback done) override {
    log_.done = std::move(done);
    return MMSYSERR_NOERROR;
  }
  int prepare(WaveHeader*) override { return MMSYSERR_NOERROR; }
  int write(WaveHeader* h) override {
    log_.queue.push_back(h);
    log_.written.push_back(h->length);
    return MMSYSERR_NOERROR;
  }
  int unprepare(WaveHeader*) override { return MMSYSERR_NOERROR; }
  int reset() override {
    ++log_.resets;
    while (!log_.queue.empty()) {
      WaveHeader* h = log_.queue.front();
      log_.queue.pop_front();
      log_.done(h);
    }
    return MMSYSERR_NOERROR;
  }
  int close() override { return MMSYSERR_NOERROR; }

 private:
  DeviceLog& log_;
};

// The thread's message queue. Every sleep is recorded and lets the device play one block.
class QueuePlatform final : public ConsolePlatform {
 public:
  explicit QueuePlatform(DeviceLog& device) : device_(device) {}
  bool createWindow(const std::string&, int, int) override { return true; }
  void destroyWindow() override {}
  void* windowHandle() override { return this; }
  void showWindow(bool) override {}
  void setTitle(const std::string&) override {}
  bool peekMessage(ConsoleMessage& m) override {
    if (queue_.empty()) return false;
    m = queue_.front();
    queue_.pop_front();
    return true;
  }
  bool postMessage(const ConsoleMessage& m) override {
    posted.push_back(m.message);
    queue_.push_back(m);
    return true;
  }
  void sleep(unsigned ms) override {
    sleeps.push_back(ms);
    device_.playOne();
  }
  void beep() override {}

  std::vector<uint32_t> posted;  // message numbers, in order
  std::vector<unsigned> sleeps;

 private:
  DeviceLog& device_;
  std::deque<ConsoleMessage> queue_;
};
