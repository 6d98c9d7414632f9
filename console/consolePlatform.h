// What the console needs of the platform's window system: one window with a persistent image
// it draws text into, a thread message queue that other threads may post to, sleeping, and a
// sound that loops from memory. The SDL2 back-end implements it; tests install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;

// Key messages: wParam is the virtual key (WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP) or the
// Windows-1252 character (WM_CHAR); lParam holds the modifiers held when the key was pressed.
constexpr intptr_t kKeyShift = 0x1;
constexpr intptr_t kKeyCtrl = 0x2;
constexpr intptr_t kKeyAlt = 0x4;

// Mouse messages: lParam holds x in the low 16 bits and y in the next 16 (both signed).
constexpr intptr_t mouseParam(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                               static_cast<uint16_t>(x));
}
constexpr int mouseX(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
constexpr int mouseY(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

struct ConsoleRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const ConsoleRgb&) const = default;
};

// A rectangle in pixels; right and bottom are exclusive.
struct ConsoleRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const ConsoleRect&) const = default;
};

// The font the console asks for (face name, character width and height in pixels, weight
// 100..900); a width of 0 keeps the face's own proportions.
struct ConsoleFontRequest {
  std::string face;
  int width = 0, height = 0, weight = 400;
};

struct ConsoleFontMetrics {
  int cellWidth = 8;   // average character width
  int cellHeight = 16;  // character height plus external leading
  int ascent = 12;
  int overhang = 0;
};

class ConsolePlatform {
 public:
  virtual ~ConsolePlatform() = default;

  // ---- the window and the thread's message queue ----

  // Creates the window hidden, with a client area of the given size; false when the window
  // system offers none (the console then keeps its grid without drawing it).
  virtual bool createWindow(const std::string& titleUtf8, int width, int height) = 0;
  virtual void destroyWindow() = 0;
  virtual void* windowHandle() = 0;
  virtual void showWindow(bool visible) = 0;
  virtual void setTitle(const std::string& titleUtf8) = 0;

  // Takes the next pending message of the thread's queue, if any.
  virtual bool peekMessage(ConsoleMessage& message) = 0;

  virtual void sleep(unsigned milliseconds) = 0;
  // The system beep.
  virtual void beep() = 0;

  // ---- what a visible console draws with; a platform without a screen keeps the defaults ----

  // Makes the font text is drawn with; nullptr asks for the stock fixed-pitch font. Returns the
  // metrics of the font actually selected for painting.
  virtual ConsoleFontMetrics selectFont(const ConsoleFontRequest* request) {
    (void)request;
    return {};
  }
  virtual void maximiseWindow() {}
  // Limits of the client area when the user resizes or maximises the window.
  virtual void setSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    (void)minWidth, (void)minHeight, (void)maxWidth, (void)maxHeight;
  }
  // Whether the window is the active (keyboard-focused) one, where it is on the screen, and
  // the size of the screen it is on.
  virtual bool isActiveWindow() { return false; }
  virtual ConsoleRect windowRect() { return {}; }
  virtual ConsoleRect screenRect() { return {0, 0, 1024, 768}; }

  // Drawing on the window's image. A text run is drawn with an opaque background over the
  // cell box (x, y, width, height); the bytes are Windows-1252.
  virtual void drawText(int x, int y, int width, int height, std::string_view text, ConsoleRgb fg, ConsoleRgb bg) {
    (void)x, (void)y, (void)width, (void)height, (void)text, (void)fg, (void)bg;
  }
  virtual void fillRect(const ConsoleRect& rect, ConsoleRgb colour) { (void)rect, (void)colour; }
  // Moves the whole image up by `pixels`; the band uncovered at the bottom is left as it was.
  virtual void scrollUp(int pixels) { (void)pixels; }
  // Marks a part of the client area (all of it when rect is nullptr) for repainting; with
  // `erase` it is filled with the background first. A WM_PAINT is then due.
  virtual void invalidate(const ConsoleRect* rect, bool erase) { (void)rect, (void)erase; }
  // Takes the damaged rectangle and validates it; false when nothing is damaged.
  virtual bool beginPaint(ConsoleRect& damaged) {
    (void)damaged;
    return false;
  }
  // Puts what was drawn on the screen.
  virtual void flush() {}

  // The caret: a small block shown over the image at a pixel position.
  virtual void showCaret(int x, int y, int width, int height) { (void)x, (void)y, (void)width, (void)height; }
  virtual void hideCaret() {}

  // The magnifier: a snapshot of the client image, and a view of part of it stretched over
  // the window in place of the live image.
  virtual void takeSnapshot(int width, int height) { (void)width, (void)height; }
  virtual void drawSnapshot(const ConsoleRect& source, const ConsoleRect& target) { (void)source, (void)target; }
  virtual void freeSnapshot() {}

  // Returns when a message is pending or after at most `milliseconds`.
  virtual void waitMessage(unsigned milliseconds) { sleep(milliseconds); }

  // A WAVE image played in a loop until stopSound.
  virtual void playLoop(std::vector<uint8_t> waveImage) { (void)waveImage; }
  virtual void stopSound() {}

  // What the window shows now, as 0xRRGGBB pixels row by row; false when it cannot be read.
  virtual bool readPixels(std::vector<uint32_t>& pixels, int& width, int& height) {
    (void)pixels, (void)width, (void)height;
    return false;
  }
};

// The platform the console uses: the SDL2 back-end unless a test installed another.
ConsolePlatform& consolePlatform();
void setConsolePlatform(std::unique_ptr<ConsolePlatform> platform);
std::unique_ptr<ConsolePlatform> makeSdlConsolePlatform();
