/*
 * Runs the console window against a recording platform. A test queues messages or writes text,
 * lets the console take them through a pump, poll, sleep or read call, and then compares the
 * recorded drawing, sound and window calls with the grid and keyboard state. The window is made on
 * the first write, so the settings file, the grid size and the platform's screen have to be in
 * place before that. Ending the process is replaced by an exception, which lets a test see the
 * exit code and carry on.
 */
#include "console/consoleWindow.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "console/consoleTone.h"
#include "fakePlatform.h"

namespace {

// Thrown where the process would end. It unwinds out of the console call, so nothing after the
// exit request runs, just as with a real exit.
struct ExitCalled {
  int code;
};

// The image comes in a buffer of fixed size, but the platform is handed just the header and the
// samples in use. For 800 Hz that is the header plus 10969 bytes, so the unused tail must go
// before comparing.
std::vector<uint8_t> playedTone(uint16_t f) {
  std::vector<uint8_t> image = toneImage(f);
  image.resize(kWaveHeaderSize + waveDataSize(image));
  return image;
}

class ConsoleWindowTest : public testing::Test {
 protected:
  // An empty settings file gives the defaults, and a grid of 40 by 7 scrolls after a few lines.
  // Nothing is read yet, so a test may still call ini() or setScreenSize() before its first write.
  ConsoleWindowTest() : crt(fake) {
    crt.exitProcess = [](int code) { throw ExitCalled{code}; };
    ini("");
    crt.setScreenSize(40, 7);
  }

  // The settings file of this test (tests may run side by side).
  void ini(const std::string& text) {
    // The path depends on the process and the test name alone, so a second call within a test
    // replaces the constructor's empty file.
    crt.iniPath = testing::TempDir() + "crt-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    std::ofstream(crt.iniPath, std::ios::binary) << text;
  }
  void write(const std::string& s) { crt.write(s.data(), s.size()); }
  // Queues the press and the release without running them. The modifiers travel in the message's
  // last field, and isSystemKey decides which kind of key-down the combination produces.
  void key(uint8_t vk, unsigned mods = 0) {
    fake.queue.push_back({isSystemKey(vk, mods) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, static_cast<intptr_t>(mods)});
    fake.queue.push_back({WM_KEYUP, vk, static_cast<intptr_t>(mods)});
  }
  void text(const std::string& s) {
    // Without the cast, a character such as 0xE7 could be sign-extended into a negative value
    // where char is signed.
    for (char c : s) fake.queue.push_back({WM_CHAR, static_cast<uint8_t>(c), 0});
  }
  // Types while the console waits for keys, a few at a time, as a person would.
  void typeWhileWaiting(const std::string& s) {
    // The text is kept in a member because the callback runs long after this call has returned.
    // Each wait queues up to 16 characters, so 131 characters need nine waits; once the text is
    // used up, further waits add nothing.
    typing = s;
    fake.onWait = [this] {
      text(typing.substr(0, 16));
      typing.erase(0, 16);
    };
  }
  // Returns -1 when the action comes back without asking to exit, which cannot be confused with
  // the codes 0 and 255 tested here.
  int exitCodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return -1;
  }
  // Blanks at the end are cut, so untouched cells do not count, but a written blank at the end of
  // a row does not show either.
  std::string row(int y) {
    std::string s;
    for (int x = 0; x < crt.grid().columns(); ++x) s += crt.grid().charAt(x, y);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // Must stand before crt, which is built on it: members are constructed in this order and
  // destroyed in reverse, so the platform outlives the console.
  FakePlatform fake;
  ConsoleWindow crt;
  std::string typing;
};

TEST_F(ConsoleWindowTest, TheWindowIsMadeOnTheFirstWriteAndSizedFromTheFont) {
  EXPECT_FALSE(fake.created);
  write("x");
  ASSERT_TRUE(fake.created);
  EXPECT_EQ(fake.fontFaces, std::vector<std::string>{"Lucida Console"});
  // 80 columns of 9 pixels, held to the 40 columns of the grid by the size limits.
  EXPECT_EQ(fake.createdWidth, 360);
  EXPECT_EQ(fake.createdHeight, 7 * 22);
  EXPECT_EQ(fake.maxSize, (ConsoleRect{0, 0, 360, 154}));
  // The lower limit is 16 columns by 4 rows, or 144 by 88 pixels with this font.
  EXPECT_EQ(fake.minSize, (ConsoleRect{0, 0, 16 * 9, 4 * 22}));
  EXPECT_TRUE(fake.visible);
  EXPECT_FALSE(fake.maximised);
  EXPECT_EQ(crt.textAttr, 0x0F);
  EXPECT_EQ(crt.grid().columns(), 40);
  // The last cell was never written, so its attribute shows that the colours from the settings
  // reach the whole grid.
  EXPECT_EQ(crt.grid().attrAt(39, 6), 0x0F);
}

// The grid would need 100 * 9 = 900 by 30 * 22 = 660 pixels. The width opens at 80 * 9 = 720 and
// may grow to the screen's 800, while the height is held to 600 from the start.
TEST_F(ConsoleWindowTest, AWideGridOpensEightyColumnsWideAndMayGrowToTheScreen) {
  crt.setScreenSize(100, 30);
  fake.screen = {0, 0, 800, 600};
  write("x");
  EXPECT_EQ(fake.createdWidth, 720);
  EXPECT_EQ(fake.maxSize, (ConsoleRect{0, 0, 800, 600}));
  EXPECT_EQ(fake.createdHeight, 600);
}

TEST_F(ConsoleWindowTest, ScreenSizeHasNoEffectOnceTheWindowExists) {
  write("x");
  crt.setScreenSize(80, 25);
  EXPECT_EQ(crt.grid().columns(), 40);
  EXPECT_EQ(crt.grid().rows(), 7);
}

TEST_F(ConsoleWindowTest, CantotelaOtherThanSimOpensMaximised) {
  ini("[VIDEO]\nCANTOTELA=NAO\n");
  write("x");
  EXPECT_TRUE(fake.visible);
  EXPECT_TRUE(fake.maximised);
}

TEST_F(ConsoleWindowTest, AWindowHiddenBeforeCreationIsNotShown) {
  crt.showWindow(false);
  write("x");
  EXPECT_FALSE(fake.visible);
}

// The grid keeps working while hidden. The seventh line feed scrolls the first row away, so the
// top row starts with "2" when shown again. Each row has a single attribute and is therefore one
// drawn text, seven in all.
TEST_F(ConsoleWindowTest, AHiddenWindowDrawsNothingAndIsRepaintedWhenShown) {
  write("x");
  crt.showWindow(false);
  fake.texts.clear();
  const int flushes = fake.flushes;
  write("1\n2\n3\n4\n5\n6\n7\nab");
  EXPECT_TRUE(fake.texts.empty());
  EXPECT_EQ(fake.flushes, flushes);
  crt.showWindow(true);
  EXPECT_TRUE(fake.visible);
  ASSERT_EQ(fake.texts.size(), 7u);  // every row at once
  EXPECT_EQ(fake.texts[0].text.substr(0, 2), "2 ");
  EXPECT_EQ(fake.texts[6].text.substr(0, 3), "ab ");
}

TEST_F(ConsoleWindowTest, EmptyFonteAsksForTheStockFont) {
  ini("[VIDEO]\nFONTE=\n");
  write("x");
  EXPECT_EQ(fake.fontFaces, std::vector<std::string>{""});
}

TEST_F(ConsoleWindowTest, WithoutAWindowSystemTheGridStillWorks) {
  fake.windowAvailable = false;
  write("abc\r\nd");
  EXPECT_EQ(row(0), "abc");
  EXPECT_EQ(row(1), "d");
  EXPECT_TRUE(fake.texts.empty());
  // created() is true although the platform refused the window, so it does not tell whether there
  // is something to draw on.
  EXPECT_TRUE(crt.created());
}

TEST_F(ConsoleWindowTest, TitleIsTrimmedAndCutAt140) {
  EXPECT_EQ(consoleTitleText("  Servidor Sapi \r\n"), "Servidor Sapi");
  EXPECT_EQ(consoleTitleText(std::string(140, 'a')), std::string(140, 'a'));
  EXPECT_EQ(consoleTitleText(std::string(200, 'a')), std::string(140, 'a') + "...");
  // A title set before creation is kept and passed on when the window is made; a later one reaches
  // the window at once.
  crt.setTitle("Servidor S\xE3o");
  write("x");
  EXPECT_EQ(fake.title, "Servidor S\xC3\xA3o");  // the window gets UTF-8
  crt.setTitle(std::string(200, 'b'));
  EXPECT_EQ(fake.title, std::string(140, 'b') + "...");
}

TEST_F(ConsoleWindowTest, RowSpansArePaintedInRunsOfEqualAttributesThroughTheColourMap) {
  ini("[VIDEO]\nTABCORES=15,14,13\nCORFUNDO=0\nCORLETRA=2\n");
  // Even an empty write makes the window, so the cells have attribute 0x02 from the settings
  // before the test changes textAttr.
  write("");
  fake.texts.clear();
  crt.textAttr = 0x01;
  write("ab");
  crt.textAttr = 0x12;
  write("cd");
  // With the map 0 to 15, 1 to 14 and 2 to 13, attribute 0x01 is colour 14 on 15 and 0x12 is
  // colour 13 on 14. The second run starts at column 2, which is pixel 18.
  ASSERT_EQ(fake.texts.size(), 2u);
  const ConsoleRgb white{255, 255, 255}, yellow{255, 255, 0}, lightMagenta{255, 128, 255};
  EXPECT_EQ(fake.texts[0].text, "ab");
  EXPECT_EQ(fake.texts[0].fg, yellow);
  EXPECT_EQ(fake.texts[0].bg, white);
  EXPECT_EQ(fake.texts[1].x, 18);
  EXPECT_EQ(fake.texts[1].text, "cd");
  EXPECT_EQ(fake.texts[1].fg, lightMagenta);
  EXPECT_EQ(fake.texts[1].bg, yellow);

  fake.texts.clear();
  fake.invalidate(nullptr, false);
  crt.pump();
  ASSERT_GE(fake.texts.size(), 3u);
  EXPECT_EQ(fake.texts[0].text, "ab");
  EXPECT_EQ(fake.texts[1].text, "cd");
  EXPECT_EQ(fake.texts[2].text, std::string(36, ' '));
  EXPECT_EQ(fake.texts[2].x, 36);
  EXPECT_EQ(fake.texts[2].width, 36 * 9);
  EXPECT_EQ(fake.texts[2].fg, lightMagenta);  // colour 2 maps to 13
  EXPECT_EQ(fake.texts[2].bg, white);         // colour 0 maps to 15
}

// Pixels 10 to 30 across touch columns 1 to 3, and 23 to 45 down touch rows 1 and 2. Drawing
// starts at the cell edges 9 and 22 rather than at the damaged pixels, because cells are repainted
// whole.
TEST_F(ConsoleWindowTest, RepaintTurnsTheDamagedRectangleIntoCells) {
  write("0123456789\r\nabcdefghij\r\nABCDEFGHIJ\r\nxyz");
  fake.texts.clear();
  ConsoleRect damaged{10, 23, 30, 45};  // columns 1 to 3, rows 1 and 2
  fake.invalidate(&damaged, false);
  crt.pump();
  ASSERT_EQ(fake.texts.size(), 2u);
  EXPECT_EQ(fake.texts[0].text, "bcd");
  EXPECT_EQ(fake.texts[0].x, 9);
  EXPECT_EQ(fake.texts[0].y, 22);
  EXPECT_EQ(fake.texts[1].text, "BCD");
  EXPECT_EQ(fake.texts[1].y, 44);
}

TEST_F(ConsoleWindowTest, ScrollingRepaintsTheWholeWindowUnlessLentoCanCopy) {
  write("1\n2\n3\n4\n5\n6\n7");
  const int paints = fake.paints;
  // Seven lines fill the grid and leave the cursor in the last row, so this line feed has to
  // scroll.
  write("\n");
  EXPECT_TRUE(fake.scrolls.empty());
  EXPECT_EQ(fake.paints, paints + 1);  // painted at once, not left for the pump
  EXPECT_EQ(row(0), "2");
}

TEST_F(ConsoleWindowTest, LentoCopiesTheImageUpWhenActiveAndClearOfTheScreenBottom) {
  ini("[VIDEO]\nLENTO=S\nCORFUNDO=1\n");
  write("1\n2\n3\n4\n5\n6\n7");
  fake.active = true;
  const int paints = fake.paints;
  write("\n");
  // The image moves up by one row of 22 pixels, and the bottom row it uncovers is filled with
  // background colour 1. No repaint is counted, since the copy replaces it.
  EXPECT_EQ(fake.scrolls, std::vector<int>{22});
  ASSERT_EQ(fake.fills.size(), 1u);
  EXPECT_EQ(fake.fills[0].first, (ConsoleRect{0, 6 * 22, 360, 7 * 22}));
  EXPECT_EQ(fake.fills[0].second, (ConsoleRgb{0, 0, 255}));
  EXPECT_EQ(fake.paints, paints);

  fake.active = false;  // not the active window: repaint
  write("\n");
  EXPECT_EQ(fake.scrolls.size(), 1u);
  fake.active = true;
  fake.window.bottom = fake.screen.bottom - 32;  // too close to the screen's bottom: repaint
  write("\n");
  EXPECT_EQ(fake.scrolls.size(), 1u);
  EXPECT_EQ(fake.paints, paints + 2);
}

TEST_F(ConsoleWindowTest, BellBeeps) {
  write("a\x07");
  EXPECT_EQ(fake.beeps, 1);
  EXPECT_EQ(row(0), "a");
}

TEST_F(ConsoleWindowTest, CloseRequestEmptiesTheKeysDestroysTheWindowAndExitsWithZero) {
  write("x");
  text("abc");
  // Pumping first moves the characters from the message queue to the keyboard, so that the close
  // request has waiting keys to discard.
  crt.pump();
  ASSERT_TRUE(crt.keyboard().keyWaiting());
  fake.queue.push_back({WM_CLOSE, 0, 0});
  EXPECT_EQ(exitCodeOf([&] { crt.pump(); }), 0);
  EXPECT_TRUE(fake.destroyed);
  EXPECT_FALSE(crt.keyboard().keyWaiting());
  EXPECT_FALSE(crt.created());
  EXPECT_FALSE(crt.dispatch({WM_CHAR, 'a', 0}));  // the window procedure is detached
}

TEST_F(ConsoleWindowTest, QuitMessageAndCtrlBreakEndWith255) {
  fake.queue.push_back({WM_QUIT, 0, 0});
  EXPECT_EQ(exitCodeOf([&] { crt.sleep(10); }), 255);
  // The 10 ms are counted although the quit message broke out of the call, so the sleep comes
  // before the messages are handled.
  EXPECT_EQ(fake.sleptMs, 10u);
  key(VK_CANCEL, kKeyCtrl);
  EXPECT_EQ(exitCodeOf([&] { crt.poll(); }), 255);
}

TEST_F(ConsoleWindowTest, TheExitHandlerRetitlesAndTurnsCtrlBreakOff) {
  write("x");
  crt.programEnded();
  EXPECT_EQ(fake.title, "Programa terminado");
  EXPECT_FALSE(crt.keyboard().ctrlBreakHandling);
  EXPECT_FALSE(crt.dispatch({WM_KEYDOWN, VK_CANCEL, kKeyCtrl}));
}

TEST_F(ConsoleWindowTest, OtherMessagesGetTheDefaultHandling) {
  EXPECT_FALSE(crt.dispatch({2980, 0, 0}));
  EXPECT_FALSE(crt.dispatch({3000, 0, 5}));
  fake.queue.push_back({3000, 0, 5});
  fake.queue.push_back({2980, 0, 0});
  crt.pump();
  EXPECT_TRUE(fake.queue.empty()) << "taken and let go";
}

TEST_F(ConsoleWindowTest, KeyDownIsTranslatedIntoACharacterBeforeTheNextMessage) {
  // No character messages are queued for the first three keys, so their bytes come from
  // translating the key-downs. Ctrl+Enter gives 10 and Ctrl+Backspace 127, while F1 gives two
  // bytes, a 0 and then 0x3B.
  key(VK_RETURN, kKeyCtrl);
  key(VK_BACK, kKeyCtrl);
  key(VK_F1);
  text("\xE7");
  EXPECT_TRUE(crt.poll());
  std::vector<uint8_t> keys;
  while (crt.keyboard().keyWaiting()) keys.push_back(crt.keyboard().takeKey());
  EXPECT_EQ(keys, (std::vector<uint8_t>{10, 127, 0, 0x3B, 0xE7}));
}

TEST_F(ConsoleWindowTest, ReadLineEditsEchoesAndEndsWithCrLf) {
  text("ab\bc");
  key(VK_LEFT);  // an extended key is no text
  text("d\r");
  char line[16];
  uint16_t n = crt.readLine(line, sizeof line);
  // The backspace takes back the b, the arrow key adds nothing, and the returned length of 5
  // includes the carriage return and line feed.
  EXPECT_EQ(std::string(line, n), "acd\r\n");
  EXPECT_EQ(row(0), "acd");
  EXPECT_EQ(crt.grid().cursorY(), 1);
}

// Two bytes of the buffer are held back for the line end: 128 - 2 = 126 characters fit, and the
// last four of the 130 typed are dropped. The full buffer has no room for a terminating zero, so
// the length must be used.
TEST_F(ConsoleWindowTest, ReadLineWithCapacity128TakesAtMost126Bytes) {
  typeWhileWaiting(std::string(130, 'x') + "\r");
  char line[128];
  uint16_t n = crt.readLine(line, sizeof line);
  ASSERT_EQ(n, 128);
  EXPECT_EQ(std::string(line, 126), std::string(126, 'x'));
  EXPECT_EQ(line[126], '\r');
  EXPECT_EQ(line[127], '\n');
}

TEST_F(ConsoleWindowTest, ReadLineNeverWritesPastATinyBuffer) {
  text("ab\r");
  // The dashes mark bytes that must stay untouched. With a capacity of 1 just the carriage return
  // fits, and the returned length shrinks to match.
  char line[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(crt.readLine(line, 1), 1);
  EXPECT_EQ(std::string(line, 4), "\r---");
}

TEST_F(ConsoleWindowTest, TheCaretShowsAtTheCursorWhileAKeyIsAwaitedWithFocus) {
  write("ab");
  fake.queue.push_back({WM_SETFOCUS, 0, 0});
  crt.pump();
  EXPECT_FALSE(fake.caretShown);
  bool seen = false;
  fake.onWait = [&] {
    seen = fake.caretShown;
    // Two characters of 9 pixels put the caret at 18. It is one cell wide and two pixels high,
    // near the bottom of the row.
    EXPECT_EQ(fake.caret, (ConsoleRect{18, 17, 27, 19}));
    text("k");
  };
  EXPECT_EQ(crt.readKey(), 'k');
  EXPECT_TRUE(seen);
  EXPECT_FALSE(fake.caretShown);

  fake.queue.push_back({WM_KILLFOCUS, 0, 0});
  crt.pump();
  // The flag is still true from the first half, so a false at the end proves that this callback
  // ran and found no caret. It must also queue a key, or the read would have nothing to return.
  fake.onWait = [&] {
    seen = fake.caretShown;
    text("k");
  };
  crt.readKey();
  EXPECT_FALSE(seen);
}

// The steps build on each other, as each starts in the mode the last one left. Going from 0 to 0
// is silent, while leaving mode 2 for 0 plays the low tone. Each tone is followed by a sleep of
// 200 ms.
TEST_F(ConsoleWindowTest, BrailleModeTones) {
  struct Step {
    int mode;
    std::vector<uint16_t> tones;
    int modeAfter;
  } steps[] = {
      {0, {}, 0},  {1, {800, 1600}, 1}, {2, {800, 400}, 2}, {0, {100}, 0},
      {3, {800, 1600}, 1},  // above 2 counts as 1
  };
  write("x");
  for (const auto& s : steps) {
    fake.played.clear();
    fake.sleptMs = 0;
    crt.setBrailleMode(s.mode);
    ASSERT_EQ(fake.played.size(), s.tones.size()) << s.mode;
    for (size_t i = 0; i < s.tones.size(); ++i) EXPECT_EQ(fake.played[i], playedTone(s.tones[i])) << s.mode;
    EXPECT_EQ(fake.sleptMs, 200 * s.tones.size());
    EXPECT_EQ(crt.keyboard().brailleMode(), s.modeAfter);
  }
}

TEST_F(ConsoleWindowTest, CtrlAltF11StepsThroughTheModesAndCtrlAltF12EndsWithALowTone) {
  write("x");
  std::vector<int> modes;
  for (int i = 0; i < 3; ++i) {
    key(VK_F11, kKeyCtrl | kKeyAlt);
    crt.pump();
    modes.push_back(crt.keyboard().brailleMode());
  }
  // Stepping on from mode 2 leads back to 1, not to 0; switching off is left to the other key.
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 1}));
  fake.played.clear();
  key(VK_F12, kKeyCtrl | kKeyAlt);
  crt.pump();
  EXPECT_EQ(crt.keyboard().brailleMode(), 0);
  ASSERT_EQ(fake.played.size(), 1u);
  EXPECT_EQ(fake.played[0], playedTone(100));
}

TEST_F(ConsoleWindowTest, TheIniModeIsAppliedWithItsTonesWhenTheWindowIsMade) {
  ini("[BRAILLE]\nMODO=2\n");
  write("x");
  EXPECT_EQ(crt.keyboard().brailleMode(), 2);
  ASSERT_EQ(fake.played.size(), 2u);
  // Both modes begin with the 800 Hz tone, so the second one tells them apart: 400 Hz for mode 2,
  // 1600 Hz for mode 1.
  EXPECT_EQ(fake.played[1], playedTone(400));
}

TEST_F(ConsoleWindowTest, BrailleChordsThroughTheWindow) {
  ini("[BRAILLE]\nMODO=1\n");
  write("x");
  // Both keys go down before either is released, which makes them one chord and a single
  // character.
  for (uint8_t vk : {'F', 'D'}) fake.queue.push_back({WM_KEYDOWN, vk, 0});
  text("fd");  // the keys' own text is dropped in Braille mode
  for (uint8_t vk : {'D', 'F'}) fake.queue.push_back({WM_KEYUP, vk, 0});
  EXPECT_EQ(crt.readKey(), 'b');
  EXPECT_FALSE(crt.keyboard().keyWaiting());
}

TEST_F(ConsoleWindowTest, ToneStartPlaysTheLoopAndZeroHertzIsSilence) {
  crt.toneStart(800);
  ASSERT_EQ(fake.played.size(), 1u);
  EXPECT_EQ(fake.played[0], playedTone(800));
  // Starting a tone may itself stop an earlier one, so the stops are compared with this count and
  // not with zero.
  const int stops = fake.stops;
  crt.toneStart(0);
  EXPECT_EQ(fake.played.size(), 1u);
  EXPECT_GT(fake.stops, stops);
  crt.toneStop();
  EXPECT_GT(fake.stops, stops + 1);
}

// With factor 2 the source is half the window, 180 by 77. Its corner is the pointer minus the
// pointer divided by the factor, 100 - 50 = 50, so the spot under the pointer stays in place; 301
// gives 301 - 150 = 151. Positions left of or above the window are held to 0.
TEST_F(ConsoleWindowTest, MagnifierFollowsThePointerWhileTheRightButtonIsHeld) {
  write("x");
  fake.queue.push_back({WM_RBUTTONDOWN, 0, mouseParam(100, 50)});
  crt.pump();
  ASSERT_TRUE(fake.snapshot);
  EXPECT_TRUE(crt.magnifying());
  EXPECT_EQ(fake.snapshotSize, (ConsoleRect{0, 0, 360, 154}));
  EXPECT_EQ(fake.snapshotSource, (ConsoleRect{50, 25, 50 + 180, 25 + 77}));
  EXPECT_EQ(fake.snapshotTarget, (ConsoleRect{0, 0, 360, 154}));

  fake.queue.push_back({WM_MOUSEMOVE, 0, mouseParam(301, 141)});
  crt.pump();
  EXPECT_EQ(fake.snapshotSource, (ConsoleRect{151, 71, 151 + 180, 71 + 77}));
  fake.queue.push_back({WM_MOUSEMOVE, 0, mouseParam(-10, -4)});
  crt.pump();
  EXPECT_EQ(fake.snapshotSource, (ConsoleRect{0, 0, 180, 77}));

  fake.invalid = false;
  fake.queue.push_back({WM_RBUTTONUP, 0, mouseParam(0, 0)});
  // Dispatched directly, because a pump would go on to deliver the paint message, and painting
  // clears the invalid and erase flags checked below.
  crt.dispatch(fake.queue.front());
  fake.queue.clear();
  EXPECT_FALSE(fake.snapshot);
  EXPECT_FALSE(crt.magnifying());
  EXPECT_TRUE(fake.invalid);
  EXPECT_TRUE(fake.erase);
}

TEST_F(ConsoleWindowTest, MagnifierFactorThree) {
  ini("[VIDEO]\nAMPLIF=3\n");
  write("x");
  fake.queue.push_back({WM_RBUTTONDOWN, 0, mouseParam(90, 30)});
  crt.pump();
  // The corner is 90 - 30 = 60 and 30 - 10 = 20. The height 154 / 3 is rounded down to 51.
  EXPECT_EQ(fake.snapshotSource, (ConsoleRect{60, 20, 60 + 120, 20 + 51}));
}

TEST_F(ConsoleWindowTest, MagnifierIsOffWithFactorZero) {
  ini("[VIDEO]\nAMPLIF=0\n");
  write("x");
  fake.queue.push_back({WM_RBUTTONDOWN, 0, mouseParam(90, 30)});
  fake.queue.push_back({WM_MOUSEMOVE, 0, mouseParam(91, 30)});
  crt.pump();
  EXPECT_FALSE(fake.snapshot);
  EXPECT_FALSE(crt.magnifying());
}

}  // namespace
