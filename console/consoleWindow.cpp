/*
 * Runs a text console on a platform window. Written bytes go into the cell grid, which calls back
 * through paintSpan and scrolled to have the changes drawn; input travels from pump through
 * dispatch to the keyboard, where readKey and readLine collect it. The window is made lazily by
 * ensureWindow, so the screen size has to be set before the first write or poll. The work is done
 * by whichever call pumps messages: while a program neither polls, reads nor sleeps, its window
 * handles no input.
 */
#include "console/consoleWindow.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/ansi.h"
#include "common/speechText.h"
#include "common/iniLookup.h"
#include "console/consoleTone.h"

namespace {

constexpr int kMaxGridSide = 1000;  // keeps the grid and the pixel sizes far from overflow
constexpr size_t kMaxTitle = 140;
constexpr size_t kMaxProgramTitle = 80;

// The executable's path, as the title a window has before the program names it.
std::string programTitle() {
  char path[4096];
  // readlink adds no terminating zero, so the text is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0) return "";
  std::string title = ansi::speechTextFromUtf8(std::string_view(path, static_cast<size_t>(n)));
  if (title.size() > kMaxProgramTitle) title.resize(kMaxProgramTitle);
  return title;
}

}  // namespace

std::string consoleTitleText(std::string_view text) {
  std::string title = ansi::trim(text);
  if (title.size() > kMaxTitle) title = title.substr(0, kMaxTitle) + "...";
  return title;
}

ConsoleWindow::ConsoleWindow() : title_(programTitle()) {}

ConsoleWindow::ConsoleWindow(ConsolePlatform& platform) : fixedPlatform_(&platform), title_(programTitle()) {}

ConsolePlatform& ConsoleWindow::platform() { return fixedPlatform_ ? *fixedPlatform_ : consolePlatform(); }

void ConsoleWindow::setScreenSize(int columns, int rows) {
  // The grid and the window are sized from these numbers at creation, so later calls are ignored.
  // Values are clamped: 0 becomes 1 and 5000 becomes 1000.
  if (created_) return;
  columns_ = std::clamp(columns, 1, kMaxGridSide);
  rows_ = std::clamp(rows, 1, kMaxGridSide);
}

void ConsoleWindow::setTitle(std::string_view text) {
  title_ = consoleTitleText(text);
  if (hasWindow_) platform().setTitle(ansi::toUtf8(title_));
}

void ConsoleWindow::showWindow(bool visible) {
  const bool wasVisible = visible_;
  visible_ = visible;
  if (!hasWindow_) return;
  platform().showWindow(visible);
  // Nothing is drawn while hidden: the window shows up with a full repaint.
  if (visible && !wasVisible) {
    platform().invalidate(nullptr, true);
    updateWindow();
  }
}

int ConsoleWindow::clientWidth() const { return columns_ * metrics_.cellWidth; }
int ConsoleWindow::clientHeight() const { return rows_ * metrics_.cellHeight; }

// The order matters: the settings choose the font, the font gives the cell size, and the cell size
// gives the window's limits. If the platform makes no window, created_ is still set, so creation
// is not retried and writes reach the grid alone.
void ConsoleWindow::ensureWindow() {
  if (created_) return;
  settings_ = readConsoleSettings(iniPath.empty() ? orivelIniPath() : iniPath);
  textAttr = settings_.textAttr;
  metrics_ = platform().selectFont(settings_.hasFont ? &settings_.font : nullptr);
  // At least one pixel each way, because paint divides by the cell size.
  metrics_.cellWidth = std::max(metrics_.cellWidth, 1);
  metrics_.cellHeight = std::max(metrics_.cellHeight, 1);

  // The window opens 80 columns wide whatever the grid's width; the size limits then bring it
  // within the grid and the screen.
  const int cw = metrics_.cellWidth, ch = metrics_.cellHeight;
  const ConsoleRect screen = platform().screenRect();
  // With 120 columns, 30 rows, cells of 9 by 22 and a 1024 by 768 screen, the limits are 1024 and
  // 660 and the window opens 720 by 660. The maximum is applied last, so it wins over the minimum
  // on a very small grid.
  const int maxWidth = std::min(clientWidth(), screen.width());
  const int maxHeight = std::min(clientHeight(), screen.height());
  const int minWidth = 16 * cw, minHeight = 4 * ch;
  windowWidth_ = std::min(std::max(80 * cw, minWidth), maxWidth);
  windowHeight_ = std::min(std::max(rows_ * ch, minHeight), maxHeight);
  hasWindow_ = platform().createWindow(ansi::toUtf8(title_), windowWidth_, windowHeight_);
  if (hasWindow_) platform().setSizeLimits(minWidth, minHeight, maxWidth, maxHeight);

  grid_.allocate(columns_, rows_, textAttr);
  created_ = true;

  if (hasWindow_) {
    if (visible_) {
      platform().showWindow(true);
      if (settings_.maximise) platform().maximiseWindow();
    }
    platform().invalidate(nullptr, true);
    updateWindow();
  }
  // Comes last because its tones pump messages: a close request handled there must find created_
  // set to destroy the window.
  setBrailleMode(settings_.brailleMode);
}

void ConsoleWindow::write(const char* bytes, size_t count) {
  ensureWindow();
  writing_ = true;  // one flush at the end, however many rows and repaints the text takes
  grid_.write(bytes, count, textAttr, this);
  writing_ = false;
  if (hasWindow_ && visible_) platform().flush();
}

// Draws the cells x1 up to but excluding x2, with one drawText call per run of equal attributes.
// The low four bits choose the letter colour and the high four the background, both through the
// colour map: 0x1F takes entries 15 and 1. A hidden window can be skipped because showWindow
// repaints it whole.
void ConsoleWindow::paintSpan(int row, int x1, int x2) {
  if (!hasWindow_ || !visible_) return;
  const int cw = metrics_.cellWidth, ch = metrics_.cellHeight;
  auto colour = [this](int number) { return paletteColour(settings_.colourMap[number]); };
  std::string run;
  for (int x = x1; x < x2;) {
    const uint8_t attr = grid_.attrAt(x, row);
    int end = x;
    run.clear();
    while (end < x2 && grid_.attrAt(end, row) == attr) run += grid_.charAt(end++, row);
    platform().drawText(x * cw + metrics_.overhang, row * ch, (end - x) * cw, ch, run, colour(attr & 15),
                       colour(attr >> 4));
    x = end;
  }
}

void ConsoleWindow::scrolled() {
  if (!hasWindow_ || !visible_) return;
  const int ch = metrics_.cellHeight;
  const bool copy = settings_.scrollByCopy && platform().isActiveWindow() &&
                    platform().windowRect().bottom < platform().screenRect().bottom - 32;
  // The quick path moves the picture up one row and clears the last one in the current background;
  // otherwise the whole window is marked for repainting from the grid.
  if (copy) {
    platform().scrollUp(ch);
    platform().fillRect({0, (rows_ - 1) * ch, clientWidth(), rows_ * ch},
                       paletteColour(settings_.colourMap[textAttr >> 4]));
  } else {
    platform().invalidate(nullptr, false);
  }
  updateWindow();
}

void ConsoleWindow::beep() { platform().beep(); }

void ConsoleWindow::updateWindow() { paint(); }

void ConsoleWindow::paint() {
  ConsoleRect damaged;
  if (!platform().beginPaint(damaged)) return;
  if (grid_.allocated()) {
    const int cw = metrics_.cellWidth, ch = metrics_.cellHeight;
    // Damage is widened to whole cells, left and top rounding down, right and bottom up. With
    // 9-pixel cells, damage from 10 to 20 covers columns 1 and 2, as (20 + 8) / 9 gives an
    // exclusive end of 3.
    const int firstColumn = std::max(0, damaged.left / cw);
    const int endColumn = std::min(columns_, (damaged.right + cw - 1) / cw);
    const int firstRow = std::max(0, damaged.top / ch);
    const int endRow = std::min(rows_, (damaged.bottom + ch - 1) / ch);
    for (int row = firstRow; row < endRow; ++row) {
      if (firstColumn < endColumn) paintSpan(row, firstColumn, endColumn);
    }
  }
  // Inside write the flush is left to write itself.
  if (!writing_) platform().flush();
}

void ConsoleWindow::pump() {
  ConsoleMessage m;
  while (platform().peekMessage(m)) {
    if (m.message == WM_QUIT) endProcess(255);
    // Key messages are translated into character messages before they are dispatched.
    std::optional<uint8_t> c;
    if (m.message == WM_KEYDOWN) c = translateKey(static_cast<uint8_t>(m.wParam), static_cast<unsigned>(m.lParam));
    dispatch(m);
    if (c) dispatch({WM_CHAR, *c, m.lParam});
  }
}

bool ConsoleWindow::poll() {
  ensureWindow();
  pump();
  return keyboard_.keyWaiting();
}

void ConsoleWindow::sleep(uint16_t milliseconds) {
  // Messages are handled after the full wait, not during it.
  platform().sleep(milliseconds);
  pump();
}

void ConsoleWindow::close() {
  if (created_) {
    keyboard_.clear();
    // From here on dispatch refuses messages, including those that arrive while the window is
    // being destroyed.
    procedureAttached_ = false;
    toneStop();
    platform().destroyWindow();
    hasWindow_ = false;
    created_ = false;
  }
  endProcess(0);
}

void ConsoleWindow::programEnded() {
  toneStop();  // the sound must not outlive the memory it plays from
  if (!created_) return;
  if (hasWindow_) platform().setTitle("Programa terminado");
  keyboard_.ctrlBreakHandling = false;
  procedureAttached_ = false;
}

void ConsoleWindow::endProcess(int code) {
  // A hook that returns does not keep the process alive: std::exit follows, so the function never
  // returns normally.
  if (exitProcess) exitProcess(code);
  std::exit(code);
}

bool ConsoleWindow::dispatch(const ConsoleMessage& m) {
  if (!procedureAttached_) return false;
  const auto key = static_cast<uint8_t>(m.wParam);
  const auto modifiers = static_cast<unsigned>(m.lParam);
  switch (m.message) {
    case WM_CLOSE:
      // close does not return, so control cannot run on into the paint case.
      close();
    case WM_PAINT:
      paint();
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focus(m.message == WM_SETFOCUS);
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (keyboard_.keyDown(key, modifiers, m.message == WM_SYSKEYDOWN)) {
        case ConsoleKeyboard::Action::defaultHandling: return false;
        case ConsoleKeyboard::Action::ctrlBreak: endProcess(255);
        case ConsoleKeyboard::Action::brailleOff: setBrailleMode(0); return true;
        case ConsoleKeyboard::Action::brailleNext: setBrailleMode(keyboard_.brailleMode() + 1); return true;
        case ConsoleKeyboard::Action::none: return true;
      }
      return true;
    case WM_KEYUP:
      return keyboard_.keyUp(key, modifiers) != ConsoleKeyboard::Action::defaultHandling;
    case WM_CHAR:
      keyboard_.character(key, modifiers);
      return true;
    case WM_RBUTTONDOWN:
      // A factor of 0 would divide by zero: the magnifier is then off.
      if (magnifying_ || !hasWindow_ || settings_.magnifyFactor < 1) return true;
      magnifying_ = true;
      platform().takeSnapshot(windowWidth_, windowHeight_);
      magnify(mouseX(m.lParam), mouseY(m.lParam));
      return true;
    case WM_MOUSEMOVE:
      if (magnifying_) magnify(mouseX(m.lParam), mouseY(m.lParam));
      return true;
    case WM_RBUTTONUP:
      if (magnifying_) {
        magnifying_ = false;
        platform().freeSnapshot();
        // The enlarged picture covered the window, so the text is repainted from the grid.
        platform().invalidate(nullptr, true);
      }
      return true;
    default:
      return false;
  }
}

// Stretches a part of the snapshot over the window so that the point under the pointer stays in
// place. With factor 2, x = 300 and a width of 720, the source runs from 150 to 510, and (300 -
// 150) * 2 is 300 again. Negative positions are held at 0.
void ConsoleWindow::magnify(int x, int y) {
  const int f = settings_.magnifyFactor;
  ConsoleRect source;
  source.left = std::max(0, x - x / f);
  source.top = std::max(0, y - y / f);
  source.right = source.left + windowWidth_ / f;
  source.bottom = source.top + windowHeight_ / f;
  platform().drawSnapshot(source, {0, 0, windowWidth_, windowHeight_});
  platform().flush();
}

// The caret is shown only while readKey waits; focused_ is recorded in any case, so that a later
// read knows whether to show it.
void ConsoleWindow::focus(bool gained) {
  if (gained) {
    focused_ = true;
    if (reading_) {
      platform().showCaret(grid_.cursorX() * metrics_.cellWidth,
                          grid_.cursorY() * metrics_.cellHeight + metrics_.ascent, metrics_.cellWidth, 2);
      platform().flush();
    }
  } else {
    if (reading_) {
      platform().hideCaret();
      platform().flush();
    }
    focused_ = false;
  }
}

uint8_t ConsoleWindow::readKey() {
  if (!keyboard_.keyWaiting()) {
    // Set before the wait, so that focus changes arriving during poll show or hide the caret.
    reading_ = true;
    if (focused_) focus(true);
    while (!poll()) platform().waitMessage(50);
    if (focused_) {
      platform().hideCaret();
      platform().flush();
    }
    reading_ = false;
  }
  return keyboard_.takeKey();
}

// Returns the count including CR LF and adds no terminating zero. Ordinary characters leave room
// for those two: with capacity 256 at most 254 are accepted, and further ones are dropped without
// echo.
uint16_t ConsoleWindow::readLine(char* buffer, uint16_t capacity) {
  uint16_t n = 0;
  for (;;) {
    const uint8_t c = readKey();
    if (c == 0) {
      // An extended key: its code byte is stored with it and is no text.
      if (keyboard_.keyWaiting()) keyboard_.takeKey();
    } else if (c == 8) {
      // With nothing typed no backspace is echoed, so text before the input is left alone.
      if (n > 0) {
        --n;
        write("\b", 1);
      }
    } else if (c == 13) {
      if (n < capacity) buffer[n++] = '\r';
      if (n < capacity) buffer[n++] = '\n';
      write("\r\n", 2);
      return n;
    } else if (c >= 32 && n + 2 < capacity) {
      buffer[n++] = static_cast<char>(c);
      write(reinterpret_cast<const char*>(&c), 1);
    }
  }
}

// Values above 2 wrap to 1, so stepping goes 0, 1, 2, 1 and reaches 0 only by an explicit request.
// Switching off sounds one low tone, and only if the mode was on; mode 1 sounds a rising pair and
// mode 2 a falling one.
void ConsoleWindow::setBrailleMode(int mode) {
  if (mode < 0) mode = 0;
  if (mode > 2) mode = 1;
  if (mode == 0) {
    const bool wasOn = keyboard_.brailleMode() != 0;
    keyboard_.forgetChord();
    if (wasOn) tone(100);
  } else {
    tone(800);
    tone(mode == 1 ? 1600 : 400);
  }
  // Set after the tones, so keys handled while they sound still follow the previous mode.
  keyboard_.setBrailleMode(mode);
}

void ConsoleWindow::tone(uint16_t frequency) {
  toneStart(frequency);
  // The sound loops until stopped, so this wait sets its length and holds up the caller.
  sleep(200);
  toneStop();
}

void ConsoleWindow::toneStart(uint16_t frequency) {
  toneStop();
  if (frequency == 0) return;  // no period to build: silence
  std::vector<uint8_t> image = toneImage(frequency);
  // At frequency 100 the header gives 10914 data bytes, so 10958 of the 11071 bytes are kept;
  // looping over the tail would add a gap.
  image.resize(kWaveHeaderSize + waveDataSize(image));  // the buffer's tail is not part of the image
  platform().playLoop(std::move(image));
}

void ConsoleWindow::toneStop() { platform().stopSound(); }
