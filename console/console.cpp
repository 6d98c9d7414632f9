#include "console/console.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <streambuf>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "common/report.h"

namespace {

constexpr int kWindowPollMs = 50;

// The console of the process. Never destroyed: output may still arrive from exit handlers
// and static destructors after main has returned.
ConsoleWindow& crt() {
  static ConsoleWindow* window = [] {
    auto* w = new ConsoleWindow;
    // The window system's queue has no descriptor to wait on: the loop looks at it this often.
    loopSetPoller([w] { w->pump(); }, kWindowPollMs);
    return w;
  }();
  return *window;
}

// Standard output: every write goes to the grid, and is echoed (as UTF-8) to the terminal
// the program was started from, so an operator sees the banner and the received lines.
class ConsoleOutBuf final : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    emit(&c, 1);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    emit(s, static_cast<size_t>(n));
    return n;
  }

 private:
  static void emit(const char* s, size_t n) {
    consoleWrite(s, n);
    std::string echo = ansi::toUtf8(std::string_view(s, n));
    size_t done = 0;
    while (done < echo.size()) {
      ssize_t w = ::write(STDOUT_FILENO, echo.data() + done, echo.size() - done);
      if (w <= 0) break;  // no terminal to echo to: the console still has the text
      done += static_cast<size_t>(w);
    }
  }
};

// Standard input: one edited line at a time from the console's keyboard. The line's CR LF
// reaches the reader as a single line feed, as a text-mode read gives it.
class ConsoleInBuf final : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    uint16_t n = consoleReadLine(line_, sizeof line_);
    if (n >= 2 && line_[n - 2] == '\r' && line_[n - 1] == '\n') {
      line_[n - 2] = '\n';
      --n;
    }
    setg(line_, line_, line_ + n);
    return n == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

 private:
  char line_[256];
};

void onExit() { crt().programEnded(); }

}  // namespace

void consoleStartup() {
  static auto* out = new ConsoleOutBuf;
  static auto* in = new ConsoleInBuf;
  std::cout.rdbuf(out);
  std::cout.setf(std::ios::unitbuf);
  std::cin.rdbuf(in);
  consolePlatform();  // installs the close-request handling before the exit handler
  std::atexit(onExit);
  // What any layer reports is shown on the console too, once the program has one.
  setReportDisplay([](const std::string& text) {
    if (!crt().created()) return;
    std::string line = text + "\r\n";
    consoleWrite(line.data(), line.size());
  });
}

void screenSize(int columns, int rows) { crt().setScreenSize(columns, rows); }

uint8_t textAttr() { return crt().textAttr; }
void setTextAttr(uint8_t attr) { crt().textAttr = attr; }

ConsoleHandle consoleWindow() { return consolePlatform().windowHandle(); }

void consoleShowWindow(bool visible) { crt().showWindow(visible); }

void consoleSetTitle(std::string_view text) { crt().setTitle(text); }

void consoleWrite(const char* bytes, size_t count) { crt().write(bytes, count); }

void consolePump() {
  crt();  // registers the window with the loop
  loopPump();
}

bool consolePoll() {
  crt().ensureWindow();
  loopPump();
  return crt().keyboard().keyWaiting();
}

void consoleSleep(uint16_t milliseconds) {
  crt();
  loopSleep(milliseconds);
}

void consoleClose() { crt().close(); }

uint8_t consoleReadKey() { return crt().readKey(); }

uint16_t consoleReadLine(char* buffer, uint16_t capacity) { return crt().readLine(buffer, capacity); }

void setBrailleMode(int mode) { crt().setBrailleMode(mode); }

void consoleToneStart(uint16_t frequency) { crt().toneStart(frequency); }

void consoleToneStop() { crt().toneStop(); }

char consoleCharAt(int x, int y) {
  const ConsoleGrid& g = crt().grid();
  if (!g.allocated() || x < 0 || y < 0 || x >= g.columns() || y >= g.rows()) return ' ';
  return g.charAt(x, y);
}

bool consoleReadPixels(std::vector<uint32_t>& pixels, int& width, int& height) {
  return consolePlatform().readPixels(pixels, width, height);
}

ConsoleWindow& consoleCrt() { return crt(); }
