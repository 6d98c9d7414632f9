#include "audio/audioSink.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

std::shared_ptr<AudioSink>& sinkSlot() {
  // Never destroyed: speech threads may still write while the process exits.
  static auto* slot = new std::shared_ptr<AudioSink>;
  return *slot;
}

std::mutex& slotMutex() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

AudioSink& audioSink() {
  std::lock_guard lock(slotMutex());
  auto& slot = sinkSlot();
  if (!slot) slot = std::shared_ptr<AudioSink>(makeSdlAudioSink().release(), [](AudioSink*) {});
  return *slot;
}

void setAudioSink(std::shared_ptr<AudioSink> sink) {
  std::lock_guard lock(slotMutex());
  sinkSlot() = std::move(sink);
}

bool TextSound::write(uint32_t rate, const int16_t* samples, size_t count) {
  if (!started_) {
    if (!looked_) {
      behind_ = sink_.playing();
      looked_ = true;
    }
    const size_t keep = static_cast<size_t>(uint64_t{rate} * (behind_ ? kLeadBehindSpeechMs : kLeadAloneMs) / 1000);
    size_t quiet = 0;
    while (quiet < count && std::abs(static_cast<int>(samples[quiet])) <= kQuietLevel) ++quiet;
    // Only the last of the quiet samples are kept: the pause ends where the voice ends it.
    lead_.insert(lead_.end(), samples, samples + quiet);
    if (lead_.size() > keep) lead_.erase(lead_.begin(), lead_.end() - static_cast<std::ptrdiff_t>(keep));
    if (quiet == count) return sink_.epoch() == epoch_;  // nothing to be heard yet
    started_ = true;
    if (!lead_.empty() && !sink_.write(epoch_, rate, lead_.data(), lead_.size())) return false;
    lead_.clear();
    samples += quiet;
    count -= quiet;
  }
  return sink_.write(epoch_, rate, samples, count);
}
