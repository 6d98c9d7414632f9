// The WAVE image of a console tone: one second or less of an 8-bit square wave at 11025
// samples per second, played in a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kToneBufferSize = 11071;  // 44-byte header, 11025 samples and the overlap of the last period
constexpr size_t kWaveHeaderSize = 44;

// The whole tone buffer (kToneBufferSize bytes); the header's data size tells how much of it
// is the image. `frequency` must be at least 1.
std::vector<uint8_t> toneImage(uint16_t frequency);

// The image's data size as its header gives it.
uint32_t waveDataSize(const std::vector<uint8_t>& image);
