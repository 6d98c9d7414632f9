// The console window: the cell grid drawn on a platform window, its settings, the window
// procedure that routes every message of the thread, the keyboard, the caret, the magnifier and
// the tones. console.cpp holds the one instance of the process; tests make their own over a fake
// platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/consoleGrid.h"
#include "console/consoleKeys.h"
#include "console/consolePlatform.h"
#include "console/consoleSettings.h"

using ConsoleHandle = void*;

// The title text: trimmed, and cut to 140 characters followed by "..." when longer.
std::string consoleTitleText(std::string_view text);

class ConsoleWindow final : private ConsoleGrid::Painter {
 public:
  // The console of the process draws on whatever platform is installed at the time.
  ConsoleWindow();
  explicit ConsoleWindow(ConsolePlatform& platform);

  // Ends the process; std::exit unless a test put something else here.
  std::function<void(int)> exitProcess;
  // The settings file; ORIVEL.INI as found by orivelIniPath when empty.
  std::string iniPath;

  void setScreenSize(int columns, int rows);
  void setTitle(std::string_view text);
  const std::string& title() const { return title_; }
  void showWindow(bool visible);

  // Creates the window on the first write or poll.
  void ensureWindow();
  bool created() const { return created_; }
  void write(const char* bytes, size_t count);

  void pump();
  bool poll();
  void sleep(uint16_t milliseconds);
  [[noreturn]] void close();
  // The exit handler: the window outlives the program's code for a moment.
  void programEnded();

  // The window procedure; false sends the message to the default handling.
  bool dispatch(const ConsoleMessage& message);

  uint8_t readKey();
  uint16_t readLine(char* buffer, uint16_t capacity);
  void setBrailleMode(int mode);

  void toneStart(uint16_t frequency);
  void toneStop();

  uint8_t textAttr = 0x07;
  const ConsoleSettings& settings() const { return settings_; }
  const ConsoleFontMetrics& metrics() const { return metrics_; }
  const ConsoleGrid& grid() const { return grid_; }
  ConsoleKeyboard& keyboard() { return keyboard_; }
  bool magnifying() const { return magnifying_; }

 private:
  void paintSpan(int row, int x1, int x2) override;
  void scrolled() override;
  void beep() override;

  void updateWindow();
  void paint();
  void focus(bool gained);
  void magnify(int x, int y);
  void keyDown(const ConsoleMessage& message, bool systemKey);
  void tone(uint16_t frequency);
  [[noreturn]] void endProcess(int code);
  int clientWidth() const;
  int clientHeight() const;

  ConsolePlatform& platform();

  ConsolePlatform* fixedPlatform_ = nullptr;
  int columns_ = 80, rows_ = 25;
  bool created_ = false;
  bool hasWindow_ = false;
  bool procedureAttached_ = true;
  bool visible_ = true;
  bool writing_ = false;
  std::string title_;
  ConsoleSettings settings_;
  ConsoleFontMetrics metrics_;
  int windowWidth_ = 0, windowHeight_ = 0;  // as made at creation: the magnifier's snapshot size
  ConsoleGrid grid_;
  ConsoleKeyboard keyboard_;
  bool reading_ = false, focused_ = false;
  bool magnifying_ = false;
};
