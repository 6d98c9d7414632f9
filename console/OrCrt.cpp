/*
 * Collects what the program prints in a text grid, opens a window for it and runs the main
 * thread's messages. consoleStartup has to come first: it routes std::cout through the stream
 * buffer to consoleWrite, which creates the window on first use and then fills the grid. Sleeping
 * and polling both call consolePump, which hands each message to windowProcedure. The functions
 * share the one state() object without a lock.
 */
#include "console/OrCrt.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <streambuf>

#include "common/ansi.h"
#include "console/consoleGrid.h"

namespace {

// columns and rows are only a request until createWindow sizes the grid from them. The title stays
// in Windows-1252 and is converted to UTF-8 for each platform call.
struct ConsoleState {
  int columns = 80, rows = 25;
  uint8_t textAttr = 0x0F;
  bool created = false;
  bool visible = true;
  std::string title;
  ConsoleGrid grid;
  std::map<uint32_t, ConsoleMessageHandler> handlers;
  WaveDoneHandler waveDone = nullptr;
  bool waveDoneEnabled = false;
};

ConsoleState& state() {
  static ConsoleState s;
  return s;
}

// Cell metrics until the window draws with a real font.
constexpr int kCellWidth = 9, kCellHeight = 22;

// Returns at once when the window exists, so writers and pollers can call it every time. A title,
// size or visibility set earlier waits in the state and is applied here.
void createWindow() {
  auto& s = state();
  if (s.created) return;
  s.created = true;
  s.grid.allocate(s.columns, s.rows, s.textAttr);
  consolePlatform().createWindow(ansi::toUtf8(s.title), 80 * kCellWidth, s.rows * kCellHeight);
  consolePlatform().showWindow(s.visible);
}

void windowProcedure(const ConsoleMessage& m) {
  auto& s = state();
  switch (m.message) {
    case WM_CLOSE:
      // consoleClose does not return, so control never runs on into the next case.
      consoleClose();
    case MM_WOM_DONE:
      if (s.waveDoneEnabled && s.waveDone) s.waveDone(consoleWindow(), m.wParam, m.lParam);
      return;
    default: {
      // The cases above take WM_CLOSE and MM_WOM_DONE first, so a handler registered for either is
      // not called from here. An empty handler makes its message ignored.
      auto it = s.handlers.find(m.message);
      if (it != s.handlers.end() && it->second) it->second(m.wParam, m.lParam);
      return;
    }
  }
}

// Standard output: every write goes to the grid, and is echoed (as UTF-8) to the terminal
// the program was started from, so an operator sees the banner and the received lines.
class ConsoleStreamBuf final : public std::streambuf {
 protected:
  // No put area is set, so characters come here or to xsputn at once and none wait in the buffer.
  // An eof argument carries no character and is answered with a success value.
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
      // write may accept only part of the bytes, so the next round continues from done.
      ssize_t w = ::write(STDOUT_FILENO, echo.data() + done, echo.size() - done);
      if (w <= 0) break;  // no terminal to echo to: the console still has the text
      done += static_cast<size_t>(w);
    }
  }
};

// consoleClose clears created before it exits, so this title appears only when the program ends
// another way with its window still open.
void onExit() {
  auto& s = state();
  if (s.created && consoleWindow()) consolePlatform().setTitle("Programa terminado");
}

}  // namespace

void consoleStartup() {
  static ConsoleStreamBuf buffer;
  std::cout.rdbuf(&buffer);
  std::cout.setf(std::ios::unitbuf);
  consolePlatform();  // installs the close-request handling
  std::atexit(onExit);
}

void screenSize(int columns, int rows) {
  auto& s = state();
  // The grid is sized once, in createWindow; a later change would leave the state disagreeing with
  // the cells.
  if (s.created) return;
  s.columns = std::max(columns, 1);
  s.rows = std::max(rows, 1);
}

ConsoleHandle consoleWindow() { return consolePlatform().windowHandle(); }

void consoleShowWindow(bool visible) {
  state().visible = visible;
  consolePlatform().showWindow(visible);
}

void consoleSetTitle(std::string_view text) {
  std::string title = ansi::trim(text);
  // The cut is made on Windows-1252 bytes, before conversion, so it cannot split a UTF-8 sequence.
  // The longest title is 143 bytes.
  if (title.size() > 140) title = title.substr(0, 140) + "...";
  state().title = title;
  consolePlatform().setTitle(ansi::toUtf8(title));
}

void consoleWrite(const char* bytes, size_t count) {
  createWindow();
  auto& s = state();
  s.grid.write(bytes, count, s.textAttr, nullptr);
}

// Handlers run inside this call, and so inside consoleSleep and consolePoll: callers must expect
// state to change across a wait, or the process to end on WM_CLOSE.
void consolePump() {
  ConsoleMessage m;
  while (consolePlatform().peekMessage(m)) windowProcedure(m);
}

bool consolePoll() {
  createWindow();
  consolePump();
  return consoleKeyWaiting();
}

void consoleSleep(uint16_t milliseconds) {
  consolePlatform().sleep(milliseconds);
  consolePump();
}

void consoleClose() {
  auto& s = state();
  if (s.created) {
    consolePlatform().destroyWindow();
    s.created = false;
  }
  std::cout.flush();
  std::exit(0);
}

bool consolePostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return consolePlatform().postMessage({message, wParam, lParam});
}

// A second handler for the same message replaces the first.
void consoleSetMessageHandler(uint32_t message, ConsoleMessageHandler handler) {
  state().handlers[message] = std::move(handler);
}

void waveDoneHook(WaveDoneHandler handler, bool enabled) {
  state().waveDone = handler;
  state().waveDoneEnabled = enabled;
}

// Writes to the grid directly and not through std::cout, so the text is not echoed to standard
// output as well.
void consoleShowMessage(std::string_view text) {
  std::string utf8 = ansi::toUtf8(text);
  std::cerr << utf8 << std::endl;
  std::string line(text);
  line += "\r\n";
  consoleWrite(line.data(), line.size());
}

bool consoleKeyWaiting() { return false; }

char consoleCharAt(int x, int y) {
  auto& g = state().grid;
  // charAt does not check its indexes, so positions outside the grid, or any position before it is
  // allocated, read as a blank here.
  if (!g.allocated() || x < 0 || y < 0 || x >= g.columns() || y >= g.rows()) return ' ';
  return g.charAt(x, y);
}
