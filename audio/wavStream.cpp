/*
 * Puts 16-bit mono samples behind a WAV header on a file descriptor. The first write(), or
 * finish() if no sound came, sends the header, and the rate given then holds for the whole stream.
 * Bytes go out through put(), which leaves its error text in failed_; once that is set, write()
 * refuses more. finish() comes last: on a regular file it goes back and writes the header again
 * from the bytes counted.
 */
#include "audio/wavStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace {

constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

// Low byte first, whatever the host's order: 0x1234 becomes 34 12.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

void makeWavHeader(uint8_t* destination, uint32_t samplesPerSecond, uint16_t bitsPerSample, uint16_t channels,
                   uint32_t dataLength) {
  uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
  uint8_t* p = destination;
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data.
  // An unknown length would wrap round to 35 here, so writeHeader() overwrites the field.
  put32(p + 4, dataLength + 36);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put32(p + 16, 16);
  put16(p + 20, 1);  // PCM
  put16(p + 22, channels);
  put32(p + 24, samplesPerSecond);
  put32(p + 28, blockAlign * samplesPerSecond);
  put16(p + 32, blockAlign);
  put16(p + 34, bitsPerSample);
  std::memcpy(p + 36, "data", 4);
  put32(p + 40, dataLength);
}

// Clearing the lowest bit keeps the limit on a whole sample: 1001 becomes 1000.
WavStream::WavStream(int fd, std::string name, uint64_t mostDataBytes)
    : fd_(fd), name_(std::move(name)), mostDataBytes_(mostDataBytes & ~uint64_t{1}) {
  struct stat st{};
  seekable_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool WavStream::put(const void* bytes, size_t length) {
  const auto* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as an I/O error, or the loop might never end.
    if (n <= 0) {
      failed_ = "n\xE3o foi poss\xEDvel gravar " + name_ + ": " + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool WavStream::writeHeader(uint32_t rate, uint32_t dataLength) {
  uint8_t header[kWavHeaderSize];
  makeWavHeader(header, rate, 16, 1, dataLength);
  // A length nobody knows yet is unknown in both places, the RIFF size as well.
  if (dataLength == kUnknownLength) std::memset(header + 4, 0xFF, 4);
  return put(header, sizeof header);
}

bool WavStream::write(uint64_t, uint32_t rate, const int16_t* samples, size_t count) {
  if (!failed_.empty()) return false;
  if (!headerWritten_) {
    rate_ = rate;
    headerWritten_ = true;
    if (!writeHeader(rate, seekable_ ? 0 : kUnknownLength)) return false;
  }
  // One header tells one rate; the voice keeps its database's from start to end.
  if (rate != rate_) return true;
  uint64_t bytes = count * sizeof(int16_t);
  // What still fits is written first: with a limit of 1000 and 996 bytes out, a block of 10
  // samples gives its first 2.
  if (seekable_ && dataBytes_ + bytes > mostDataBytes_) {
    put(samples, static_cast<size_t>(mostDataBytes_ - dataBytes_));
    dataBytes_ = mostDataBytes_;
    failed_ = name_ + ": o arquivo WAV chegou ao maior tamanho que o formato admite (4 GiB); o resto do texto n\xE3o foi gravado";
    return false;
  }
  if (!put(samples, static_cast<size_t>(bytes))) return false;
  dataBytes_ += bytes;
  return true;
}

bool WavStream::finish(uint32_t rate) {
  if (!headerWritten_) {
    headerWritten_ = true;
    rate_ = rate;
    if (!writeHeader(rate, seekable_ ? 0 : kUnknownLength)) return false;
  }
  if (!seekable_) return failed_.empty();
  const bool ok = failed_.empty();
  off_t end = lseek(fd_, 0, SEEK_CUR);
  if (end < 0 || lseek(fd_, 0, SEEK_SET) < 0) {
    failed_ = "n\xE3o foi poss\xEDvel voltar ao in\xED" "cio de " + name_ + ": " + std::strerror(errno);
    return false;
  }
  // An earlier failure still decides the result; its message returns unless the header fails too,
  // whose newer one then stays.
  const std::string before = failed_;
  failed_.clear();
  const bool header = writeHeader(rate_, static_cast<uint32_t>(dataBytes_));
  lseek(fd_, end, SEEK_SET);
  if (!header) return false;
  failed_ = before;
  return ok;
}
