// The console: a text screen in a window, fed by standard output and read through standard
// input, and the owner of the main thread's message pump. Every wait in the program is a
// consoleSleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/consoleWindow.h"

// Program start: takes over standard output and input and installs the exit handler and the
// close-request handling.
void consoleStartup();

// Size of the cell grid; only takes effect before the window exists.
void screenSize(int columns, int rows);

// The attribute given to every cell written or cleared: background colour number in the high
// four bits, foreground in the low four. Read from ORIVEL.INI when the window is created.
uint8_t textAttr();
void setTextAttr(uint8_t attr);

// The console window, nullptr until created (or when the platform has no windows).
ConsoleHandle consoleWindow();
void consoleShowWindow(bool visible);
void consoleSetTitle(std::string_view text);

// Writes bytes to the cell grid, creating the window if needed.
void consoleWrite(const char* bytes, size_t count);

// Dispatches every pending message of the thread; a quit message ends the process with 255.
void consolePump();
// Creates the window if needed, pumps, and tells whether a key is waiting.
bool consolePoll();
// Sleeps, then pumps.
void consoleSleep(uint16_t milliseconds);
// Empties the key buffer, destroys the window and ends the process with exit code 0.
[[noreturn]] void consoleClose();

// The keyboard. consoleReadKey waits for a key and takes the first byte of the key buffer
// (0 then the code for extended and Alt keys); consoleReadLine reads one edited line with
// echo into `buffer`, ending in CR LF, and returns the number of bytes stored.
uint8_t consoleReadKey();
uint16_t consoleReadLine(char* buffer, uint16_t capacity);
// 0 off, 1 Braille chords, 2 Braille chords with capital and number signs; sounds its signal.
void setBrailleMode(int mode);

// A square tone played in a loop until consoleToneStop.
void consoleToneStart(uint16_t frequency);
void consoleToneStop();

// Reads of the cell grid and of what the window shows (0xRRGGBB pixels), for tests and tools.
char consoleCharAt(int x, int y);
bool consoleReadPixels(std::vector<uint32_t>& pixels, int& width, int& height);
// The window itself, for programs that need more than the functions above.
ConsoleWindow& consoleCrt();
