// The console window over SDL's offscreen driver: real drawing with the real font, and real
// SDL key events through the event queue into the key buffer and the line reader.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/consoleTone.h"

namespace {

// ---- a minimal PNG writer (stored deflate blocks), for the screenshot a person can look at ----

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void putBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  putBe32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  putBe32(png, crc32(body));
}

bool savePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      raw += static_cast<char>(p >> 16);
      raw += static_cast<char>(p >> 8);
      raw += static_cast<char>(p);
    }
  }
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
    if (raw.empty()) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putBe32(z, (b << 16) | a);

  std::string ihdr;
  putBe32(ihdr, static_cast<uint32_t>(width));
  putBe32(ihdr, static_cast<uint32_t>(height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1A\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out << png;
  return static_cast<bool>(out);
}

// ---- synthetic events, pushed where the window system's own would arrive ----

void pushKey(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A key as a keyboard types it: down, its text if it has any, up.
void type(SDL_Keycode sym, const char* text = nullptr, Uint16 mod = KMOD_NONE) {
  pushKey(SDL_KEYDOWN, sym, mod);
  if (text) pushText(text);
  pushKey(SDL_KEYUP, sym, mod);
}

class ConsoleWindowSdl : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The settings this window is made with: yellow on blue, the default font, no Braille.
    const std::string dir = testing::TempDir() + "consoleSdl-" + std::to_string(getpid());  // tests run side by side
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/ORIVEL.INI") << "[VIDEO]\r\nCORFUNDO=1\r\nCORLETRA=14\r\n";
    setenv("ORIVEL_WINDIR", dir.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    screenSize(40, 7);
    consoleSetTitle("Console de teste");
  }
};

uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// The pixels of one cell that are neither of two colours.
int otherPixels(const std::vector<uint32_t>& px, int width, int x0, int y0, int cw, int ch, uint32_t a, uint32_t b) {
  int n = 0;
  for (int y = y0; y < y0 + ch; ++y) {
    for (int x = x0; x < x0 + cw; ++x) {
      uint32_t p = px[static_cast<size_t>(y) * width + x];
      if (p != a && p != b) ++n;
    }
  }
  return n;
}

int countOf(const std::vector<uint32_t>& px, int width, int x0, int y0, int cw, int ch, uint32_t colour) {
  int n = 0;
  for (int y = y0; y < y0 + ch; ++y) {
    for (int x = x0; x < x0 + cw; ++x) n += px[static_cast<size_t>(y) * width + x] == colour;
  }
  return n;
}

TEST_F(ConsoleWindowSdl, ColouredTextIsDrawnIntoTheCellsOfTheWindow) {
  consoleWrite("Ol\xE1 ", 4);  // yellow on blue from the settings
  setTextAttr(0x4F);            // white on red
  consoleWrite("  ##  ", 6);
  setTextAttr(0x2A);            // light green on green: barely visible, but its own colours
  consoleWrite("\xC7", 1);
  setTextAttr(0x1E);
  consoleWrite("\r\nsegunda linha", 15);

  ASSERT_NE(consoleWindow(), nullptr);
  const ConsoleFontMetrics& m = consoleCrt().metrics();
  EXPECT_EQ(m.cellWidth, 9);  // the width ORIVEL.INI asks for (LARGURALETRA defaults to 9)
  EXPECT_GE(m.cellHeight, 18);
  EXPECT_LE(m.cellHeight, 22);

  std::vector<uint32_t> px;
  int width = 0, height = 0;
  ASSERT_TRUE(consoleReadPixels(px, width, height));
  EXPECT_EQ(width, 40 * m.cellWidth);
  EXPECT_EQ(height, 7 * m.cellHeight);
  const std::string shot = std::string(VOZUREDA_BINARY_DIR) + "/tests/console-window.png";
  EXPECT_TRUE(savePng(shot, px, width, height)) << shot;

  const int cw = m.cellWidth, ch = m.cellHeight;
  const uint32_t blue = rgb(0, 0, 255), yellow = rgb(255, 255, 0), red = rgb(255, 0, 0), white = rgb(255, 255, 255);
  const uint32_t green = rgb(0, 255, 0), lightGreen = rgb(128, 255, 128);
  // "O" at (0, 0): yellow strokes on blue, and nothing but the two and their blends.
  EXPECT_GT(countOf(px, width, 0, 0, cw, ch, yellow), 4);
  EXPECT_GT(countOf(px, width, 0, 0, cw, ch, blue), cw * ch / 3);
  // The space at (3, 0) is all blue, the two at (4, 0) and (5, 0) all red.
  EXPECT_EQ(countOf(px, width, 3 * cw, 0, cw, ch, blue), cw * ch);
  EXPECT_EQ(countOf(px, width, 4 * cw, 0, 2 * cw, ch, red), 2 * cw * ch);
  // "#" at (6, 0): white on red.
  EXPECT_GT(countOf(px, width, 6 * cw, 0, cw, ch, white), 4);
  EXPECT_GT(countOf(px, width, 6 * cw, 0, cw, ch, red), cw * ch / 3);
  // "Ç" at (10, 0): light green on green.
  EXPECT_GT(countOf(px, width, 10 * cw, 0, cw, ch, lightGreen), 2);
  EXPECT_GT(countOf(px, width, 10 * cw, 0, cw, ch, green), cw * ch / 3);
  // The rest of row 0 was never written: blue cells of the settings' attribute.
  EXPECT_EQ(countOf(px, width, 11 * cw, 0, 29 * cw, ch, blue), 29 * cw * ch);
  // "s" at (0, 1), and an empty row 6.
  EXPECT_GT(countOf(px, width, 0, ch, cw, ch, yellow), 2);
  EXPECT_EQ(otherPixels(px, width, 0, 6 * ch, 40 * cw, ch, blue, blue), 0);
}

TEST_F(ConsoleWindowSdl, ScrollingMovesThePixelsUp) {
  consoleWrite("\r\n", 2);
  for (int i = 0; i < 7; ++i) consoleWrite(i == 6 ? "\x1B[last" : "linha\r\n", i == 6 ? 6 : 7);
  std::vector<uint32_t> px;
  int width = 0, height = 0;
  ASSERT_TRUE(consoleReadPixels(px, width, height));
  const int cw = consoleCrt().metrics().cellWidth, ch = consoleCrt().metrics().cellHeight;
  EXPECT_EQ(consoleCharAt(0, 6), '[');
  EXPECT_EQ(consoleCharAt(0, 5), 'l');
  // The last row shows "[last" and the rows above "linha": yellow strokes in both.
  EXPECT_GT(countOf(px, width, 0, 6 * ch, cw, ch, rgb(255, 255, 0)), 2);
  EXPECT_GT(countOf(px, width, 0, 5 * ch, cw, ch, rgb(255, 255, 0)), 2);
  EXPECT_EQ(countOf(px, width, 6 * cw, 6 * ch, 34 * cw, ch, rgb(0, 0, 255)), 34 * cw * ch);
}

TEST_F(ConsoleWindowSdl, TheRightButtonMagnifiesTheWindowImage) {
  consoleWrite("Lupa", 4);
  std::vector<uint32_t> before, during, after;
  int width = 0, height = 0;
  ASSERT_TRUE(consoleReadPixels(before, width, height));

  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.state = SDL_PRESSED;
  e.button.x = 0;  // the view starts at (0 - 0 / 2, 0 - 0 / 2)
  e.button.y = 0;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  consolePump();
  ASSERT_TRUE(consoleCrt().magnifying());
  ASSERT_TRUE(consoleReadPixels(during, width, height));
  // Factor 2: the top-left quarter fills the window, each pixel a 2 x 2 block (the stretch may
  // round a source row or column either way).
  auto at = [&](const std::vector<uint32_t>& px, int x, int y) {
    return px[static_cast<size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
  };
  int differences = 0;
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      const uint32_t p = at(during, 2 * x, 2 * y);
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy) {
        for (int dx = -1; dx <= 1 && !found; ++dx) found = at(before, x + dx, y + dy) == p;
      }
      differences += !found;
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_NE(during, before);

  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  consolePump();
  EXPECT_FALSE(consoleCrt().magnifying());
  ASSERT_TRUE(consoleReadPixels(after, width, height));
  EXPECT_EQ(after, before);
}

TEST_F(ConsoleWindowSdl, KeyEventsReachReadLine) {
  consolePoll();
  type(SDLK_o, "o");
  type(SDLK_l, "l");
  type(SDLK_a, "\xC3\xA1");  // a dead-key composition arrives as the text of the last key
  type(SDLK_x, "x");
  type(SDLK_BACKSPACE);
  type(SDLK_F1);  // an extended key: no text
  type(SDLK_SPACE, " ");
  type(SDLK_c, "\xC3\x87", KMOD_LSHIFT);
  type(SDLK_RETURN);
  char line[64];
  uint16_t n = consoleReadLine(line, sizeof line);
  EXPECT_EQ(std::string(line, n), "ol\xE1 \xC7\r\n");
}

TEST_F(ConsoleWindowSdl, CtrlAndAltCombinationsThroughTheEventQueue) {
  consolePoll();
  type(SDLK_q, nullptr, KMOD_LCTRL | KMOD_LALT);
  type(SDLK_1, "1", KMOD_LCTRL | KMOD_LALT);  // text with Ctrl is not a character
  type(SDLK_RETURN, nullptr, KMOD_LCTRL);
  type(SDLK_INSERT, nullptr, KMOD_LSHIFT);
  type(SDLK_q, "q", KMOD_LALT);  // a system key: nothing
  type(SDLK_LEFT, nullptr, KMOD_LALT);
  type(SDLK_b, "b");
  std::vector<uint8_t> keys;
  for (int i = 0; i < 10; ++i) keys.push_back(consoleReadKey());
  EXPECT_EQ(keys, (std::vector<uint8_t>{0, 0x10, 0, 0x78, 10, 0, 0xFE, 0, 0x4B, 'b'}));
  EXPECT_FALSE(consolePoll());
}

TEST_F(ConsoleWindowSdl, BrailleChordsFromKeyUpEvents) {
  consolePoll();
  type(SDLK_F11, nullptr, KMOD_LCTRL | KMOD_LALT);  // mode 1, with its two tones
  consolePoll();  // the mode takes effect after its tones
  ASSERT_EQ(consoleCrt().keyboard().brailleMode(), 1);
  pushKey(SDL_KEYDOWN, SDLK_f);
  pushText("f");
  pushKey(SDL_KEYDOWN, SDLK_d);
  pushText("d");
  pushKey(SDL_KEYUP, SDLK_f);
  pushKey(SDL_KEYUP, SDLK_d);
  EXPECT_EQ(consoleReadKey(), 'b');
  pushKey(SDL_KEYDOWN, SDLK_SPACE);
  pushText(" ");
  pushKey(SDL_KEYUP, SDLK_SPACE);
  EXPECT_EQ(consoleReadKey(), ' ');
  type(SDLK_F12, nullptr, KMOD_LCTRL | KMOD_LALT);
  consolePoll();
  EXPECT_EQ(consoleCrt().keyboard().brailleMode(), 0);
  EXPECT_FALSE(consolePoll());
}

TEST_F(ConsoleWindowSdl, StandardInputReadsLinesThroughTheConsole) {
  consoleStartup();
  consolePoll();
  type(SDLK_o, "o");
  type(SDLK_i, "i");
  type(SDLK_RETURN);
  std::string line;
  ASSERT_TRUE(std::getline(std::cin, line));
  EXPECT_EQ(line, "oi");
}

// The tone as the sound device receives it: SDL's disk driver writes what it is given, in the
// format asked for (8-bit mono at 11025 a second), at the pace of a real device.
TEST(ConsoleTone, TheLoopingImageReachesTheSoundDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = std::string(VOZUREDA_BINARY_DIR) + "/tests/console-tone.raw";
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        consoleToneStart(800);
        SDL_Delay(1300);
        consoleToneStop();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> image = toneImage(800);
  const std::vector<uint8_t> data(image.begin() + 44, image.begin() + 44 + waveDataSize(image));
  size_t start = 0;
  while (start < played.size() && played[start] == 0x80) ++start;  // the device's silence first
  ASSERT_GT(played.size(), start + data.size() + 1000) << "too little was played";
  for (size_t i = 0; i < data.size() + 1000; ++i) {
    ASSERT_EQ(played[start + i], data[i % data.size()]) << i;  // and round again
  }
}

TEST(ConsoleTone, NoSoundDeviceIsSilenceNotACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        consoleToneStart(800);
        consoleWrite("\x07", 1);
        consoleSleep(10);
        consoleToneStop();
        setBrailleMode(1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The server's start: sized, the window made by the first output and hidden at once, with no
// display at all. A close request ends it with exit code 0 from inside its waiting.
void serverLikeStart() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  consoleStartup();
  screenSize(40, 7);
  std::cout << "\n";
  consoleShowWindow(false);
  consoleSetTitle("Servidor Sapi");
  std::cout << "Servidor de fala - v1.2\n";
  if (!consoleWindow()) std::_Exit(3);
  if (SDL_GetWindowFlags(static_cast<SDL_Window*>(consoleWindow())) & SDL_WINDOW_SHOWN) std::_Exit(4);
}

TEST(ConsoleCloseRequest, SignalEndsAHiddenHeadlessConsoleWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          serverLikeStart();
          raise(sig);
          for (;;) consoleSleep(100);
        },
        testing::ExitedWithCode(0), "")
        << sig;
  }
}

TEST(ConsoleCloseRequest, WindowCloseEventEndsTheWaitWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        serverLikeStart();
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(consoleWindow()));
        SDL_PushEvent(&e);
        for (;;) consoleSleep(100);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ConsoleCloseRequest, CtrlBreakEndsWith255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        serverLikeStart();
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_PAUSE;
        e.key.keysym.mod = KMOD_LCTRL;
        SDL_PushEvent(&e);
        for (;;) consoleSleep(100);
      },
      testing::ExitedWithCode(255), "");
}

}  // namespace
