// velisa's text, read from a file or standard input a line at a time. A line longer than a bound
// comes in pieces, cut after a sentence's end where there is one, so that a text without line
// breaks is spoken a sentence at a time as the rest is read, not held and made whole first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many bytes of `text` make its first piece, at most `longest`: up to the last end of a
// sentence (. ! ? or ; and a blank), else the last blank, else the last whole UTF-8 character.
size_t firstPieceLength(std::string_view text, size_t longest);

class TextLines {
 public:
  static constexpr size_t kLongest = 1024;

  // Reads `fd` (left open).
  explicit TextLines(int fd, size_t longest = kLongest) : fd_(fd), longest_(longest) {}

  // The next line or piece of one, without its line end (and a CR before it). False at the end of
  // the input, and when reading failed: error() then holds the errno.
  bool next(std::string& line);
  int error() const { return error_; }

 private:
  bool fill();

  int fd_;
  size_t longest_;
  std::string pending_;
  bool ended_ = false;
  int error_ = 0;
};
