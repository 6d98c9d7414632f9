// What SDL's disk audio driver writes: 16-bit mono samples, in real time while the device is
// open (silence when nothing plays), into one file that every opening of the device starts anew.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audioSink.h"

class Capture {
 public:
  explicit Capture(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  std::string bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<int16_t> samples() const {
    std::string b = bytes();
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);  // an empty vector's data may be null
    return s;
  }
  // Where the capture stands now, in samples: what comes after it is what is played from now on.
  size_t mark() const {
    std::error_code e;
    auto size = std::filesystem::file_size(path_, e);
    return e ? 0 : static_cast<size_t>(size / 2);
  }
  // What was played since the mark (all of it when the device was opened anew since).
  std::vector<int16_t> since(size_t mark) const {
    std::vector<int16_t> s = samples();
    if (mark > s.size()) return s;
    return std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(mark), s.end());
  }

 private:
  std::string path_;
};

// Sample bytes from their first sound on: the speech path cuts a voice's leading silence short.
inline std::string fromFirstSound(const std::string& sampleBytes) {
  size_t i = 0;
  while (i + 1 < sampleBytes.size()) {
    const auto s = static_cast<int16_t>(static_cast<uint8_t>(sampleBytes[i]) | static_cast<uint8_t>(sampleBytes[i + 1]) << 8);
    if (std::abs(static_cast<int>(s)) > TextSound::kQuietLevel) break;
    i += 2;
  }
  return sampleBytes.substr(i);
}

// The sound in some samples: from the first to the last sample that is not silence.
struct Heard {
  size_t first = 0;    // where it begins
  size_t samples = 0;  // how long it lasts
  int peak = 0;
};

inline Heard heardIn(const std::vector<int16_t>& s) {
  Heard h;
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    int level = std::abs(static_cast<int>(s[i]));
    if (level == 0) continue;
    first = std::min(first, i);
    last = i;
    h.peak = std::max(h.peak, level);
  }
  if (first < s.size()) {
    h.first = first;
    h.samples = last - first + 1;
  }
  return h;
}
