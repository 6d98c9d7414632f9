#include "synth/orwav.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>

#include "common/ansi.h"

namespace {

struct Player {
  std::unique_ptr<WaveDevice> device;  // open, or none
  int32_t rate = 0, bits = 0, channels = 0;
  int lastBuffer = 0;
  int buffersInUse = 0;
  // Allocated once with the program; nothing is allocated while playing.
  std::array<std::array<uint8_t, kWaveBufferSize>, kWaveBufferCount> data{};
  std::array<WaveHeader, kWaveBufferCount> headers{};
};

Player& player() {
  static Player p;
  return p;
}

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool sameTag(const uint8_t* p, const char* tag) {
  return ansi::upper(std::string_view(reinterpret_cast<const char*>(p), 4)) == tag;
}

void waveDoneMessage(ConsoleHandle, uintptr_t, intptr_t lParam) {
  OnWaveDone(reinterpret_cast<WaveHeader*>(lParam));
}

int openDevice() {
  auto& p = player();
  WaveFormat format;
  if (p.rate <= 0 || p.bits <= 0 || p.bits > 0xFFFF || p.channels <= 0 || p.channels > 0xFFFF) return WAVERR_BADFORMAT;
  format.rate = static_cast<uint32_t>(p.rate);
  format.bits = static_cast<uint16_t>(p.bits);
  format.channels = static_cast<uint16_t>(p.channels);
  waveDoneHook(&waveDoneMessage, true);
  int result = MMSYSERR_NODRIVER;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    if (attempt > 1) consoleSleep(100);
    p.device = makeWaveDevice();
    result = p.device ? p.device->open(format, waveDoneToConsole()) : MMSYSERR_NODRIVER;
    if (result != MMSYSERR_ALLOCATED) break;
  }
  if (result != MMSYSERR_NOERROR) p.device.reset();
  return result;
}

void queueChunk(const uint8_t* samples, size_t length) {
  auto& p = player();
  int previous = p.lastBuffer;
  ++p.buffersInUse;
  p.lastBuffer = p.lastBuffer % kWaveBufferCount + 1;
  int n = p.lastBuffer;
  auto& buffer = p.data[n - 1];
  std::memcpy(buffer.data(), samples, length);
  size_t played = std::max(length, kWaveMinimumBlock);
  // The padding is silence, not what the buffer held last time.
  if (played > length) std::memset(buffer.data() + length, p.bits == 8 ? 0x80 : 0, played - length);
  WaveHeader& h = p.headers[n - 1];
  h = WaveHeader{};
  h.data = buffer.data();
  h.length = static_cast<uint32_t>(played);
  h.user = static_cast<uintptr_t>(n);
  bool queued = p.device->prepare(&h) == MMSYSERR_NOERROR;
  if (queued && p.device->write(&h) != MMSYSERR_NOERROR) {
    p.device->unprepare(&h);
    queued = false;
  }
  if (!queued) {
    // No done message will come for this chunk: its slot is free again at once, and it is the
    // next one taken, so that buffers stay in the order the device gives them back.
    --p.buffersInUse;
    p.lastBuffer = previous;
  }
}

const char* unprepareErrorText(int code) {
  switch (code) {
    case MMSYSERR_INVALHANDLE:
      return "Specified device handle is invalid.";
    case MMSYSERR_NODRIVER:
      return "No device driver is present.";
    case MMSYSERR_NOMEM:
      return "Unable to allocate or lock memory.";
    case WAVERR_STILLPLAYING:
      return "The data block pointed to by the pwh parameter is still in queue";
    default:
      return nullptr;
  }
}

}  // namespace

void PlayWaveImage(const uint8_t* image, size_t size) {
  // The format chunk must come first and hold at least the 16 bytes of the PCM form.
  if (!image || size < 36 || !sameTag(image, "RIFF") || !sameTag(image + 12, "FMT ")) return;
  uint32_t formatSize = le32(image + 16);
  if (formatSize < 16 || formatSize > size - 20) return;
  int32_t channels = static_cast<int32_t>(le16(image + 22));
  int32_t rate = static_cast<int32_t>(le32(image + 24));
  int32_t bits = static_cast<int32_t>(le16(image + 34));
  // Chunks up to "data", with no pad byte after odd sizes; the walk ends with the image.
  size_t pos = 20 + size_t{formatSize};
  while (size - pos >= 8) {
    uint32_t chunkSize = le32(image + pos + 4);
    if (sameTag(image + pos, "DATA")) {
      size_t available = size - pos - 8;
      PlayPcm(image + pos + 8, std::min<size_t>(chunkSize, available), rate, bits, channels);
      return;
    }
    if (chunkSize > size - pos - 8) return;
    pos += 8 + size_t{chunkSize};
  }
}

int PlayPcm(const uint8_t* samples, size_t length, int32_t rate, int32_t bits, int32_t channels) {
  auto& p = player();
  if (rate != p.rate || bits != p.bits || channels != p.channels) {
    while (WavePlaying()) {
    }
  }
  p.rate = rate;
  p.bits = bits;
  p.channels = channels;
  if (!p.device) {
    int result = openDevice();
    if (result != MMSYSERR_NOERROR) return result;
  }

  size_t offset = 0;
  while (offset < length) {
    size_t chunk = std::min(length - offset, kWaveBufferSize);
    while (p.buffersInUse >= kWaveBufferCount) {
      if (consolePoll()) {
        WaveStop();
        return 0;
      }
      consoleSleep(10);
    }
    if (consolePoll()) {
      WaveStop();
      return 0;
    }
    // A handler run while pumping may have polled the idle device shut.
    if (!p.device) {
      int result = openDevice();
      if (result != MMSYSERR_NOERROR) return result;
    }
    queueChunk(samples + offset, chunk);
    offset += chunk;
  }
  return 0;
}

bool WavePlaying() {
  auto& p = player();
  consolePump();
  if (consolePoll() || p.buffersInUse == 0) WaveStop();
  return p.buffersInUse > 0;
}

void WaveStop() {
  auto& p = player();
  if (p.device) {
    if (p.buffersInUse > 0) p.device->reset();
    consolePump();
    p.device->close();
    consolePump();
    p.device.reset();
    // With the device gone no buffer can come back any more: none is in use.
    p.buffersInUse = 0;
  }
}

void OnWaveDone(WaveHeader* header) {
  auto& p = player();
  if (!header) return;
  // Only the player's own headers: the message could come from anywhere.
  auto it = std::find_if(p.headers.begin(), p.headers.end(), [&](const WaveHeader& h) { return &h == header; });
  if (it == p.headers.end()) return;
  int result = p.device ? p.device->unprepare(header) : MMSYSERR_INVALHANDLE;
  if (result != MMSYSERR_NOERROR) {
    if (const char* text = unprepareErrorText(result)) std::cout << text << std::flush;
  }
  if (p.buffersInUse > 0) --p.buffersInUse;
}

int WaveBuffersInUse() { return player().buffersInUse; }
int WaveLastBuffer() { return player().lastBuffer; }
bool WaveDeviceOpen() { return player().device != nullptr; }
WaveFormat WaveOpenFormat() {
  auto& p = player();
  return {static_cast<uint32_t>(p.rate), static_cast<uint16_t>(p.bits), static_cast<uint16_t>(p.channels)};
}
