/*
 * Serialises replies and events onto one descriptor under a single mutex. hold() makes events
 * collect in held_; reply() writes the answer and then the collected events in their order, before
 * another thread can write.
 */
#include "speechd/moduleOutput.h"

#include <unistd.h>

#include <cerrno>

void ModuleOutput::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void ModuleOutput::replyPart(std::string_view lines) {
  std::lock_guard lock(mutex_);
  write(lines);
}

void ModuleOutput::reply(std::string_view lines) {
  std::lock_guard lock(mutex_);
  write(lines);
  holding_ = false;
  std::string held;
  held.swap(held_);
  write(held);
}

void ModuleOutput::event(std::string_view lines) {
  std::lock_guard lock(mutex_);
  if (holding_) held_.append(lines);
  else write(lines);
}

bool ModuleOutput::eventIf(std::string_view lines, const std::function<bool()>& still) {
  std::lock_guard lock(mutex_);
  // still() runs with mutex_ locked, so it must not call back into this object.
  if (!still()) return false;
  if (holding_) held_.append(lines);
  else write(lines);
  return true;
}

bool ModuleOutput::good() {
  std::lock_guard lock(mutex_);
  return good_;
}

void ModuleOutput::write(std::string_view bytes) {
  while (good_ && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      good_ = false;  // the reader is gone; what follows has nobody to go to
      return;
    }
    // write() may take only part of the bytes; the loop sends the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string oneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}
