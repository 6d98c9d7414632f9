// Reads a rule file of the built-in voice line by line, as bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// A text file holds no 0 byte: a line with one comes from a binary file, or from text saved as
// UTF-16. True after saying so on standard error, as "path:line: ...".
bool isBinaryLine(const std::string& path, size_t lineNumber, std::string_view line);

class RuleFileReader {
 public:
  explicit RuleFileReader(const std::string& path);
  ~RuleFileReader();
  RuleFileReader(const RuleFileReader&) = delete;
  RuleFileReader& operator=(const RuleFileReader&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // The errno of a failed open (ENOENT when the file does not exist).
  int openError() const { return openError_; }
  // Raises the input/output error of a failed open.
  [[noreturn]] void throwOpenError() const;

  // The next line without its LF or CR LF; false at the end of the file. A read error raises
  // std::ios_base::failure naming the file.
  bool readLine(std::string& line);
  // The number of the line readLine returned last, from 1.
  size_t lineNumber() const { return lineNumber_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int openError_ = 0;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t lineNumber_ = 0;
};
