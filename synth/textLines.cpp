/*
 * Cuts the bytes of a descriptor into lines, and overlong lines into pieces. next serves from
 * pending_ first and calls fill only when that holds neither a whole line nor more than longest_
 * bytes; firstPieceLength then picks the break.
 */
#include "synth/textLines.h"

#include <unistd.h>

#include <cerrno>

size_t firstPieceLength(std::string_view text, size_t longest) {
  if (text.size() <= longest) return text.size();
  auto endsSentence = [&](size_t blank) {
    return text[blank] == ' ' && std::string_view(".!?;").find(text[blank - 1]) != std::string_view::npos;
  };
  if (endsSentence(longest)) return longest;  // its blank leads the next piece
  for (size_t i = longest - 1; i > 0; --i)
    if (endsSentence(i)) return i + 1;
  const std::string_view window = text.substr(0, longest);
  size_t blank = window.rfind(' ');
  if (blank != std::string_view::npos && blank > 0) return blank + 1;
  // Backs off to the start of a UTF-8 character: with longest 10 and a two-byte character at 9 and
  // 10, cut becomes 9.
  size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Never 0, or next would hand out empty pieces for ever.
  return cut > 0 ? cut : longest;
}

bool TextLines::fill() {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }
}

bool TextLines::next(std::string& line) {
  for (;;) {
    size_t end = pending_.find('\n');
    // A newline further off than longest_ waits while the split below shortens the line.
    if (end != std::string::npos && end <= longest_) {
      line.assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (pending_.size() > longest_) {
      const size_t length = firstPieceLength(pending_, longest_);
      line.assign(pending_, 0, length);
      pending_.erase(0, length);
      return true;
    }
    if (ended_ || !fill()) {
      // After a read error the unfinished tail is dropped; at a normal end it is the last line.
      if (error_ != 0 || pending_.empty()) return false;
      line.swap(pending_);
      pending_.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}
