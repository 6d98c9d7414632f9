#include "speechd/serverAudioSink.h"

#include <algorithm>

namespace {

constexpr char kEscape = 0x7D;
// Samples in one event: speech-dispatcher gets the sound in small steps, so that it starts at
// once and a stop has little to cut.
constexpr size_t kEventSamples = 2048;

}  // namespace

std::string audioEvent(uint32_t rate, const int16_t* samples, size_t count) {
  std::string event = "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(rate) +
                      "\n705-num_samples=" + std::to_string(count) + "\n705-AUDIO";
  event += '\0';
  const auto* bytes = reinterpret_cast<const char*>(samples);
  event.reserve(event.size() + 2 * count * sizeof(int16_t) + 12);
  for (size_t i = 0; i < count * sizeof(int16_t); ++i) {
    const char b = bytes[i];
    if (b == '\n' || b == kEscape) {
      event += kEscape;
      event += static_cast<char>(b ^ 0x20);
    } else {
      event += b;
    }
  }
  event += "\n705 AUDIO\n";
  return event;
}

bool ServerAudioSink::write(uint64_t epoch, uint32_t rate, const int16_t* samples, size_t count) {
  while (count > 0) {
    if (epoch != epoch_) return false;
    const size_t n = std::min(count, kEventSamples);
    // Looked at again once the output is ours: nothing begins after a purge has returned.
    if (!out_.eventIf(audioEvent(rate, samples, n), [&] { return epoch == epoch_; })) return false;
    samples += n;
    count -= n;
  }
  return epoch == epoch_ && out_.good();
}

void ServerAudioSink::mark(uint64_t epoch, std::function<void(bool played)> reached) {
  reached(epoch == epoch_);
}
