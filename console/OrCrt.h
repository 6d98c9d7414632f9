// The console: a text screen in a window, fed by standard output, and the owner of the main
// thread's message pump. Every wait in the program is a consoleSleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/consolePlatform.h"

using ConsoleHandle = void*;

// Program start: takes over standard output and installs the close-request handling.
void consoleStartup();

// Size of the cell grid; only takes effect before the window exists.
void screenSize(int columns, int rows);

// The console window, nullptr until created (or when the platform has no windows).
ConsoleHandle consoleWindow();
void consoleShowWindow(bool visible);
void consoleSetTitle(std::string_view text);

// Writes bytes to the cell grid, creating the window if needed.
void consoleWrite(const char* bytes, size_t count);

// Dispatches every pending message of the thread.
void consolePump();
// Creates the window if needed, pumps, and tells whether a key is waiting.
bool consolePoll();
// Sleeps, then pumps.
void consoleSleep(uint16_t milliseconds);
// Ends the process with exit code 0.
[[noreturn]] void consoleClose();

// Posts a message to the console window; callable from any thread.
bool consolePostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Handlers for messages that other modules post to the console window for themselves.
using ConsoleMessageHandler = std::function<void(uintptr_t wParam, intptr_t lParam)>;
void consoleSetMessageHandler(uint32_t message, ConsoleMessageHandler handler);

// The slot through which wave-output done messages reach the wave player.
using WaveDoneHandler = void (*)(ConsoleHandle window, uintptr_t wParam, intptr_t lParam);
void waveDoneHook(WaveDoneHandler handler, bool enabled);

// The message box of a desktop program: the text goes to standard error and to the console.
void consoleShowMessage(std::string_view text);

// Whether a key is waiting in the console's key buffer.
bool consoleKeyWaiting();

// Reads of the cell grid, for tests and for whoever draws it.
char consoleCharAt(int x, int y);
