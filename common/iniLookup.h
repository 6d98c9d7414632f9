// Finding ORIVEL.INI and reading the suite's settings from it.
#pragma once

#include <string>
#include <string_view>

// The folder that was current when the program started, without a trailing separator.
// Recorded by the first call (programs call it first thing in main).
const std::string& startupDir();

// The system folder where ORIVEL.INI is looked up first: /etc, or $ORIVEL_WINDIR when set.
std::string iniSystemDir();

// The ORIVEL.INI in the system folder when it exists there, else the one in the start-up folder
// (whether or not that exists).
std::string orivelIniPath();

// The value of `key` in `section` of ORIVEL.INI, cut to 254 bytes, with the at-sign markers
// replaced by the program folder (key PGMORIVEL of section ORIVEL, or the start-up folder).
std::string readIniSetting(std::string_view section, std::string_view key);

// Turns the backslashes of a path from the settings into folder separators.
std::string nativePath(std::string_view path);
