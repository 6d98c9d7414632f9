// Reader of private-profile (INI) files.
#pragma once

#include <string>
#include <string_view>

// Reads `key` of `section` from the INI file at `path` the way the private-profile reader does:
// sections and keys match without regard to case, the first match wins, the value is trimmed,
// a missing file, section or key gives `defaultValue`, and the value is cut to bufferSize - 1 bytes.
std::string iniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferSize = 255);
