// A platform that records what the console asks of it, for tests without a window system.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/consolePlatform.h"

// Stands in for the window system with plain public fields: tests set the conditions and the
// message queue, and the overrides store their arguments or add to counters. Painting follows a
// small cycle: invalidate() collects damage, peekMessage() announces it once, and beginPaint()
// hands it over and clears it.
struct FakePlatform : ConsolePlatform {
  struct Text {
    int x, y, width, height;
    std::string text;
    ConsoleRgb fg, bg;
  };

  // ---- what the test sets ----
  ConsoleFontMetrics fontMetrics{9, 22, 17, 0};
  bool windowAvailable = true;
  bool active = false;
  // This is 360 by 154 pixels, the size of a 40 by 7 grid in the font above. Creating a window
  // does not change it, so a test that needs another position sets it directly.
  ConsoleRect window{100, 100, 460, 254};
  ConsoleRect screen{0, 0, 1920, 1080};
  std::function<void()> onWait;  // runs while the console waits for a message

  // ---- what the console did ----
  std::vector<std::string> fontFaces;  // "" for the stock font
  bool created = false, destroyed = false;
  int createdWidth = 0, createdHeight = 0;
  bool visible = false, maximised = false;
  std::string title;
  ConsoleRect minSize, maxSize;  // as width and height in right/bottom
  std::vector<Text> texts;
  std::vector<std::pair<ConsoleRect, ConsoleRgb>> fills;
  std::vector<int> scrolls;
  // The damage stays invalid until beginPaint() takes it, while paintDue just says that a WM_PAINT
  // is still to be delivered.
  bool invalid = false, erase = false, paintDue = false;
  ConsoleRect invalidRect;
  int paints = 0, flushes = 0;
  bool caretShown = false;
  ConsoleRect caret;
  bool snapshot = false;
  ConsoleRect snapshotSize, snapshotSource, snapshotTarget;
  std::deque<ConsoleMessage> queue;
  unsigned sleptMs = 0;
  int beeps = 0, stops = 0;
  std::vector<std::vector<uint8_t>> played;

  ConsoleFontMetrics selectFont(const ConsoleFontRequest* request) override {
    // A null request stands for the stock font. The metrics are the same for any font asked for,
    // which keeps the pixel sums in the tests fixed.
    fontFaces.push_back(request ? request->face : "");
    return fontMetrics;
  }
  bool createWindow(const std::string& t, int width, int height) override {
    if (!windowAvailable) return false;
    created = true;
    title = t;
    createdWidth = width;
    createdHeight = height;
    return true;
  }
  void destroyWindow() override {
    destroyed = true;
    created = false;
  }
  void* windowHandle() override { return created ? this : nullptr; }
  void showWindow(bool v) override { visible = v; }
  void maximiseWindow() override { maximised = true; }
  void setTitle(const std::string& t) override { title = t; }
  void setSizeLimits(int minW, int minH, int maxW, int maxH) override {
    minSize = {0, 0, minW, minH};
    maxSize = {0, 0, maxW, maxH};
  }
  bool isActiveWindow() override { return active; }
  ConsoleRect windowRect() override { return window; }
  ConsoleRect screenRect() override { return screen; }
  void drawText(int x, int y, int w, int h, std::string_view t, ConsoleRgb fg, ConsoleRgb bg) override {
    // The text is copied, because the view may point into a buffer that changes after the call.
    texts.push_back({x, y, w, h, std::string(t), fg, bg});
  }
  void fillRect(const ConsoleRect& r, ConsoleRgb c) override { fills.push_back({r, c}); }
  void scrollUp(int pixels) override { scrolls.push_back(pixels); }
  void invalidate(const ConsoleRect* rect, bool e) override {
    ConsoleRect r = rect ? *rect : ConsoleRect{0, 0, std::max(createdWidth, maxSize.right), std::max(createdHeight, maxSize.bottom)};
    // Damage grows into one enclosing rectangle: (0,0,9,22) and (18,22,27,44) become (0,0,27,44),
    // including cells that neither covered.
    invalidRect = invalid ? ConsoleRect{std::min(invalidRect.left, r.left), std::min(invalidRect.top, r.top),
                                        std::max(invalidRect.right, r.right), std::max(invalidRect.bottom, r.bottom)}
                          : r;
    invalid = paintDue = true;
    erase = erase || e;
  }
  bool beginPaint(ConsoleRect& damaged) override {
    if (!invalid) return false;
    damaged = invalidRect;
    // Clearing paintDue as well means that a paint done directly, without waiting for the message,
    // is not followed by a second one.
    invalid = paintDue = erase = false;
    ++paints;
    return true;
  }
  void flush() override { ++flushes; }
  void showCaret(int x, int y, int w, int h) override {
    caretShown = true;
    caret = {x, y, x + w, y + h};
  }
  void hideCaret() override { caretShown = false; }
  void takeSnapshot(int w, int h) override {
    snapshot = true;
    snapshotSize = {0, 0, w, h};
  }
  void drawSnapshot(const ConsoleRect& s, const ConsoleRect& t) override {
    snapshotSource = s;
    snapshotTarget = t;
  }
  void freeSnapshot() override { snapshot = false; }
  bool peekMessage(ConsoleMessage& m) override {
    // Queued messages come first and a paint message is made up when none are left, as Windows
    // does. Clearing paintDue on delivery keeps a loop that does not paint from receiving it
    // forever.
    if (!queue.empty()) {
      m = queue.front();
      queue.pop_front();
      return true;
    }
    if (paintDue) {
      paintDue = false;
      m = {WM_PAINT, 0, 0};
      return true;
    }
    return false;
  }
  void waitMessage(unsigned) override {
    // Returns at once instead of blocking, so a test that reads keys must queue enough beforehand
    // or supply them through onWait.
    if (onWait) onWait();
  }
  // Adds up the time without spending it, so tests can check pauses and still run fast.
  void sleep(unsigned ms) override { sleptMs += ms; }
  void beep() override { ++beeps; }
  void playLoop(std::vector<uint8_t> image) override { played.push_back(std::move(image)); }
  void stopSound() override { ++stops; }
  bool readPixels(std::vector<uint32_t>&, int&, int&) override { return false; }
};
