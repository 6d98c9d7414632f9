/*
 * Scans the file line by line on each call and keeps nothing between calls. A section line
 * switches matching on or off, so a section that appears twice is searched in both places.
 */
#include "common/iniFile.h"

#include <fstream>

#include "common/ansi.h"

std::string iniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferSize) {
  // Applied to the default as well as to found values; a size of 255 leaves at most 254 bytes.
  auto cut = [bufferSize](std::string value) {
    if (bufferSize == 0) return std::string();
    if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    return value;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return cut(std::string(defaultValue));
  const std::string wantedSection = ansi::upper(ansi::trim(section));
  const std::string wantedKey = ansi::upper(ansi::trim(key));
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    // Also removes the carriage return that binary mode leaves on CRLF lines.
    std::string t = ansi::trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      std::string name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      inSection = ansi::upper(ansi::trim(name)) == wantedSection;
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first equals sign, so "A=b=c" gives "b=c".
    if (ansi::upper(ansi::trim(t.substr(0, eq))) == wantedKey) return cut(ansi::trim(t.substr(eq + 1)));
  }
  return cut(std::string(defaultValue));
}
