#include "console/consoleTone.h"

#include <cstring>

namespace {

constexpr uint32_t kRate = 11025;

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Mono 8-bit PCM at 11025 per second; the RIFF and data sizes are filled in last.
constexpr uint8_t kHeaderTemplate[kWaveHeaderSize] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16, 0, 0, 0,                 // format chunk size
    1, 0, 1, 0,                  // PCM, one channel
    0x11, 0x2B, 0, 0,            // 11025 samples a second
    0x11, 0x2B, 0, 0,            // 11025 bytes a second
    1, 0, 8, 0,                  // block size 1, 8 bits
    'd', 'a', 't', 'a', 0, 0, 0, 0,
};

}  // namespace

std::vector<uint8_t> toneImage(uint16_t frequency) {
  std::vector<uint8_t> image(kToneBufferSize, 0);
  std::memcpy(image.data(), kHeaderTemplate, kWaveHeaderSize);
  const uint32_t f = frequency == 0 ? 1 : frequency;
  const uint32_t period = kRate / f;
  // Period starts for k = 0, 0, 1, 2, ...: the first period is written twice.
  uint64_t k = 0;
  uint32_t start = kWaveHeaderSize;
  while (start + period <= kRate) {
    for (uint32_t i = 0; i < period / 2; ++i) image[start + i] = 0x60;
    for (uint32_t i = period / 2; i <= period; ++i) image[start + i] = 0xA0;  // overlaps the next start
    start = static_cast<uint32_t>(kWaveHeaderSize + k * kRate / f);
    ++k;
  }
  image[start - 1] = 0x80;
  const uint32_t dataSize = start - kWaveHeaderSize;
  putLe32(&image[40], dataSize);
  putLe32(&image[4], dataSize + 36);
  return image;
}

uint32_t waveDataSize(const std::vector<uint8_t>& image) {
  if (image.size() < kWaveHeaderSize) return 0;
  return static_cast<uint32_t>(image[40]) | static_cast<uint32_t>(image[41]) << 8 |
         static_cast<uint32_t>(image[42]) << 16 | static_cast<uint32_t>(image[43]) << 24;
}
