/*
 * Hands out a file's lines as raw bytes through one reused getline buffer; a failed open is kept
 * as an errno to query or throw later, while a read failure throws at once.
 */
#include "synth/ruleFileReader.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <iostream>
#include <system_error>

#include "common/ansi.h"

namespace {

[[noreturn]] void throwIoError(const std::string& path, int error) {
  throw std::ios_base::failure(path + ": " + std::strerror(error), std::error_code(error, std::generic_category()));
}

}  // namespace

bool isBinaryLine(const std::string& path, size_t lineNumber, std::string_view line) {
  if (line.find('\0') == std::string_view::npos) return false;
  std::cerr << path << ':' << lineNumber << ": " << ansi::toUtf8("byte nulo: n\xE3o \xE9 um arquivo de texto") << '\n';
  return true;
}

RuleFileReader::RuleFileReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) openError_ = errno;
}

RuleFileReader::~RuleFileReader() {
  if (file_) std::fclose(file_);
  std::free(buffer_);
}

void RuleFileReader::throwOpenError() const { throwIoError(path_, openError_); }

bool RuleFileReader::readLine(std::string& line) {
  if (!file_) return false;
  // getline returns -1 both at end of file and on error; clearing errno keeps a stale code out of
  // the message.
  errno = 0;
  const ssize_t got = ::getline(&buffer_, &capacity_, file_);
  if (got < 0) {
    if (std::ferror(file_)) throwIoError(path_, errno ? errno : EIO);
    return false;
  }
  size_t length = static_cast<size_t>(got);
  // A CR goes only before an LF: "ab\r\n" has 4 bytes and gives length 2, but a last line "ab\r"
  // keeps its CR.
  if (length > 0 && buffer_[length - 1] == '\n') {
    --length;
    if (length > 0 && buffer_[length - 1] == '\r') --length;
  }
  // Copying by length keeps 0 bytes, which isBinaryLine looks for.
  line.assign(buffer_, length);
  ++lineNumber_;
  return true;
}
