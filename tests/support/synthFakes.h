// A scripted diphone library behind the built-in voice (the audio sink's fake is fakeAudioSink.h).
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "synth/mbrola.h"

// What the voice did to the library, and what the library answers.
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
  std::function<void()> onFlush;  // called at every flush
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
  void flush() override {
    s_.calls.push_back("flush");
    if (s_.onFlush) s_.onFlush();
  }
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
