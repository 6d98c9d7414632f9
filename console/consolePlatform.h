// What the console needs of the platform's window system: one window, a thread message queue
// that other threads may post to, and sleeping. The SDL2 back-end implements it; tests may
// install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A window message: the number, then the two parameters.
struct ConsoleMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Message numbers the console window knows.
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t MM_WOM_DONE = 957;  // a wave-output buffer has been played

class ConsolePlatform {
 public:
  virtual ~ConsolePlatform() = default;

  // Creates the (hidden) window; false when the window system offers none.
  virtual bool createWindow(const std::string& titleUtf8, int width, int height) = 0;
  virtual void destroyWindow() = 0;
  virtual void* windowHandle() = 0;
  virtual void showWindow(bool visible) = 0;
  virtual void setTitle(const std::string& titleUtf8) = 0;

  // Takes the next pending message of the thread's queue, if any.
  virtual bool peekMessage(ConsoleMessage& message) = 0;
  // Queues a message; callable from any thread.
  virtual bool postMessage(const ConsoleMessage& message) = 0;

  virtual void sleep(unsigned milliseconds) = 0;
  virtual void beep() = 0;
};

// The platform the console uses; the SDL2 back-end unless a test installed another.
ConsolePlatform& consolePlatform();
void setConsolePlatform(std::unique_ptr<ConsolePlatform> platform);
std::unique_ptr<ConsolePlatform> makeSdlConsolePlatform();
