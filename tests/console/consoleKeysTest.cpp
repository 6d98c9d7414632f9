/*
 * Drives the keyboard logic without a window: key-down, character and key-up calls go in, and
 * buffered bytes or an Action for the caller come out. Plain characters take one byte in the
 * buffer, while extended keys and Alt codes take two, a 0 and then the code. In the Braille modes
 * the keys F D S J K L and the space bar form chords, which are gathered on key-down and turned
 * into a character on release. Mode 2 adds number and capital signs whose effect carries over to
 * later chords.
 */
#include "console/consoleKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/consolePlatform.h"

namespace {

using Action = ConsoleKeyboard::Action;
constexpr unsigned kNone = 0, kShift = kKeyShift, kCtrl = kKeyCtrl, kAlt = kKeyAlt;

// The loop asks keyWaiting and does not look for a 0 from takeKey, because 0 is also the first
// byte of a two-byte code.
std::vector<uint8_t> drain(ConsoleKeyboard& kb) {
  std::vector<uint8_t> keys;
  while (kb.keyWaiting()) keys.push_back(kb.takeKey());
  return keys;
}

// A key pressed and released the way the window delivers it.
void press(ConsoleKeyboard& kb, uint8_t vk, unsigned mods = kNone) {
  // Key-down comes first, then the character if the key has one. A key that stored something in
  // both calls would show up twice and fail the tables below.
  kb.keyDown(vk, mods, isSystemKey(vk, mods));
  if (auto c = translateKey(vk, mods)) kb.character(*c, mods);
}

TEST(ExtendedKeys, TableWithAndWithoutCtrl) {
  // Ctrl wins over Shift: Ctrl+Shift+Insert gives 0xFF like Ctrl+Insert. Shift changes Insert but
  // not Home, and Ctrl leaves Delete at 0x53. VK_F1 + 8 is F9.
  struct Case {
    uint8_t vk;
    unsigned mods;
    uint8_t code;
  } cases[] = {
      {VK_F1, kNone, 0x3B},      {VK_F1, kCtrl, 0x5E},       {VK_F1 + 8, kNone, 0x43},  {VK_F1 + 8, kCtrl, 0x66},
      {VK_F11, kNone, 0x45},     {VK_F11, kCtrl, 0x68},      {VK_F12, kNone, 0x46},     {VK_F12, kCtrl, 0x69},
      {VK_INSERT, kNone, 0x52},  {VK_INSERT, kShift, 0xFE},  {VK_INSERT, kCtrl, 0xFF},
      {VK_INSERT, kCtrl | kShift, 0xFF},
      {VK_DELETE, kNone, 0x53},  {VK_DELETE, kCtrl, 0x53},   {VK_HOME, kNone, 0x47},    {VK_HOME, kCtrl, 0x77},
      {VK_END, kNone, 0x4F},     {VK_END, kCtrl, 0x75},      {VK_PRIOR, kNone, 0x49},   {VK_PRIOR, kCtrl, 0x84},
      {VK_NEXT, kNone, 0x51},    {VK_NEXT, kCtrl, 0x76},     {VK_UP, kNone, 0x48},      {VK_UP, kCtrl, 0x71},
      {VK_DOWN, kNone, 0x50},    {VK_DOWN, kCtrl, 0x72},     {VK_LEFT, kNone, 0x4B},    {VK_LEFT, kCtrl, 0x73},
      {VK_RIGHT, kNone, 0x4D},   {VK_RIGHT, kCtrl, 0x74},    {VK_HOME, kShift, 0x47},
  };
  for (const auto& c : cases) {
    ConsoleKeyboard kb;
    press(kb, c.vk, c.mods);
    EXPECT_EQ(drain(kb), (std::vector<uint8_t>{0, c.code})) << std::hex << int(c.vk) << " mods " << c.mods;
  }
}

TEST(ExtendedKeys, KeysOutsideTheTableStoreNothing) {
  ConsoleKeyboard kb;
  // 'A' and '5' are here because letters and digits without modifiers must come in as characters;
  // a key-down that stored them too would double them.
  for (uint8_t vk : {VK_SHIFT, VK_CONTROL, VK_CAPITAL, VK_PAUSE, VK_UNKNOWN, uint8_t('A'), uint8_t('5')}) {
    kb.keyDown(vk, kNone, false);
  }
  EXPECT_FALSE(kb.keyWaiting());
}

TEST(AltCodes, LettersAndDigitsWithCtrlAlt) {
  // Indexed from 'A', so Q is entry 16 and gives 0x10. The entries for B and N only keep the
  // places of the others, since those two keys are toggles.
  const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                               0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // Indexed from '0', so the first entry belongs to the 0 key and the run from 0x78 starts at the
  // 1 key.
  const uint8_t digits[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};
  for (int i = 0; i < 26; ++i) {
    ConsoleKeyboard kb;
    press(kb, static_cast<uint8_t>('A' + i), kCtrl | kAlt);
    // Ctrl+Alt+B and Ctrl+Alt+N are the Braille toggles and type nothing.
    const bool toggle = i == 'B' - 'A' || i == 'N' - 'A';
    const std::vector<uint8_t> expected = toggle ? std::vector<uint8_t>() : std::vector<uint8_t>{0, letters[i]};
    EXPECT_EQ(drain(kb), expected) << char('A' + i);
  }
  for (int i = 0; i < 10; ++i) {
    ConsoleKeyboard kb;
    press(kb, static_cast<uint8_t>('0' + i), kCtrl | kAlt);
    EXPECT_EQ(drain(kb), (std::vector<uint8_t>{0, digits[i]})) << char('0' + i);
  }
}

TEST(AltCodes, SystemKeysReachOnlyLeftAndRight) {
  // Alt alone makes a system key, and adding Ctrl takes that away, which is why the Ctrl+Alt codes
  // come through as ordinary keys. F10 is a system key even without Alt.
  EXPECT_TRUE(isSystemKey('Q', kAlt));
  EXPECT_FALSE(isSystemKey('Q', kAlt | kCtrl));
  EXPECT_TRUE(isSystemKey(VK_F10, kNone));
  EXPECT_TRUE(isSystemKey(VK_F10, kCtrl));

  ConsoleKeyboard kb;
  EXPECT_EQ(kb.keyDown('Q', kAlt, true), Action::defaultHandling);
  EXPECT_EQ(kb.keyDown(VK_F10, kNone, true), Action::defaultHandling);
  EXPECT_EQ(kb.keyDown(VK_F1, kAlt, true), Action::defaultHandling);
  EXPECT_FALSE(kb.keyWaiting());
  // Left and Right are the exceptions: they are handled here and store the same codes as without
  // Alt.
  EXPECT_EQ(kb.keyDown(VK_LEFT, kAlt, true), Action::none);
  EXPECT_EQ(kb.keyDown(VK_RIGHT, kAlt, true), Action::none);
  EXPECT_EQ(drain(kb), (std::vector<uint8_t>{0, 0x4B, 0, 0x4D}));
}

TEST(CharacterMessages, CtrlTurnsEnterIntoLineFeedAndBackspaceInto127) {
  // Ctrl with a letter gives its place in the alphabet: C is 3 and Z is 26.
  struct Case {
    uint8_t vk;
    unsigned mods;
    std::vector<uint8_t> keys;
  } cases[] = {
      {VK_RETURN, kNone, {13}}, {VK_RETURN, kCtrl, {10}}, {VK_BACK, kNone, {8}}, {VK_BACK, kCtrl, {127}},
      {VK_TAB, kNone, {9}},     {VK_ESCAPE, kNone, {27}}, {'C', kCtrl, {3}},     {'Z', kCtrl, {26}},
      {'A', kNone, {}},  // printable text arrives as text input, not from the key
  };
  for (const auto& c : cases) {
    ConsoleKeyboard kb;
    press(kb, c.vk, c.mods);
    EXPECT_EQ(drain(kb), c.keys) << std::hex << int(c.vk) << " mods " << c.mods;
  }
}

TEST(CharacterMessages, CtrlBreakAsksToEndTheProcessUntilHandlingIsOff) {
  ConsoleKeyboard kb;
  EXPECT_EQ(kb.keyDown(VK_CANCEL, kCtrl, false), Action::ctrlBreak);
  kb.ctrlBreakHandling = false;
  EXPECT_EQ(kb.keyDown(VK_CANCEL, kCtrl, false), Action::none);
}

TEST(KeyBuffer, HoldsSixtyFourBytesAndDropsTheRest) {
  ConsoleKeyboard kb;
  for (int i = 0; i < 70; ++i) kb.character(static_cast<uint8_t>('0' + i % 10), kNone);
  EXPECT_EQ(kb.count(), 64u);
  // Bytes 64 to 69 were dropped and nothing older was overwritten, so the last byte held is that
  // of i = 63, a '3'.
  EXPECT_EQ(kb.keyBuffer()[63], '0' + 63 % 10);

  // A two-byte code needs room for both bytes.
  ConsoleKeyboard kb2;
  // 62 bytes plus the two of F1 fill the buffer exactly. Taking one leaves a single free byte, so
  // the next F1 and Ctrl+Alt+Q are dropped whole instead of leaving a lone 0 behind. The one-byte
  // 'y' still fits.
  for (int i = 0; i < 62; ++i) kb2.character('x', kNone);
  kb2.keyDown(VK_F1, kNone, false);
  EXPECT_EQ(kb2.count(), 64u);
  kb2.takeKey();
  kb2.keyDown(VK_F1, kNone, false);
  kb2.keyDown('Q', kCtrl | kAlt, false);
  EXPECT_EQ(kb2.count(), 63u);
  kb2.character('y', kNone);
  EXPECT_EQ(kb2.count(), 64u);
}

TEST(KeyBuffer, TakesInArrivalOrder) {
  ConsoleKeyboard kb;
  kb.character('a', kNone);
  kb.keyDown(VK_UP, kNone, false);
  kb.character('b', kNone);
  EXPECT_EQ(drain(kb), (std::vector<uint8_t>{'a', 0, 0x48, 'b'}));
  // An empty buffer also answers 0, so a caller has to ask keyWaiting to tell it from the start of
  // a two-byte code.
  EXPECT_EQ(kb.takeKey(), 0);  // nothing waiting
}

// Ctrl+Alt+F11 and F12 never reach a window under a desktop that switches terminals with them:
// Ctrl+Alt+B and Ctrl+Alt+N do the same, in Braille mode too; the other Alt letters keep their codes.
TEST(BrailleModeKeys, CtrlAltF11OrBStepsAndCtrlAltF12OrNTurnsOff) {
  struct Case {
    uint8_t vk;
    unsigned modifiers;
    Action action;
  } cases[] = {
      {VK_F11, kCtrl | kAlt, Action::brailleNext}, {'B', kCtrl | kAlt, Action::brailleNext},
      {VK_F12, kCtrl | kAlt, Action::brailleOff},  {'N', kCtrl | kAlt, Action::brailleOff},
      {'B', kAlt, Action::none},                   {'N', kCtrl, Action::none},
  };
  for (int mode : {0, 1, 2}) {
    for (const Case& c : cases) {
      // A fresh keyboard for each case, because the mode and any held keys outlast a key press.
      ConsoleKeyboard kb;
      kb.setBrailleMode(mode);
      EXPECT_EQ(kb.keyDown(c.vk, c.modifiers, false), c.action) << int(c.vk) << " " << c.modifiers << " mode " << mode;
      if (c.action != Action::none) {
        EXPECT_FALSE(kb.keyWaiting()) << "a toggle types nothing";
      }
    }
  }
  ConsoleKeyboard kb;
  kb.keyDown('Q', kCtrl | kAlt, false);
  EXPECT_EQ(kb.takeKey(), 0);
  EXPECT_EQ(kb.takeKey(), 0x10) << "Ctrl+Alt+Q still stores its Alt code";
}

// Chords: every key of the chord goes down, then every key comes up.
class Braille : public testing::Test {
 protected:
  // F, D and S are dots 1, 2 and 3; J, K and L are dots 4, 5 and 6. "FD" is thus dots 1-2, the
  // letter b. No modifier is passed, since Ctrl would keep the keys out of the chord.
  void chord(const std::string& keys) {
    for (char k : keys) kb.keyDown(static_cast<uint8_t>(k), kNone, false);
    for (char k : keys) kb.keyUp(static_cast<uint8_t>(k), kNone);
  }
  // Empties the buffer as it reads, so each check sees only what was typed since the one before.
  // The bytes are Windows-1252, as in "\xE9".
  std::string typed() {
    std::string s;
    while (kb.keyWaiting()) s += static_cast<char>(kb.takeKey());
    return s;
  }
  ConsoleKeyboard kb;
};

TEST_F(Braille, TableEntries) {
  // Dot n is bit n - 1 of the index: 0x03 is dots 1-2, and 0x2F is 1 + 2 + 4 + 8 + 32, dots
  // 1-2-3-4 and 6.
  EXPECT_EQ(brailleChar(0x01), 'a');
  EXPECT_EQ(brailleChar(0x03), 'b');
  EXPECT_EQ(brailleChar(0x2F), 0xE7);  // dots 1-2-3-4-6: c cedilla
  EXPECT_EQ(brailleChar(0x28), kCapitalSign);
  EXPECT_EQ(brailleChar(0x3C), kNumberSign);
  EXPECT_EQ(brailleChar(0x10), '~');
  EXPECT_EQ(brailleChar(0x3F), 0xE9);
  EXPECT_EQ(brailleChar(0x00), ' ');
}

TEST_F(Braille, ModeOneChords) {
  kb.setBrailleMode(1);
  chord("FD");
  EXPECT_EQ(typed(), "b");
  // The space bar can join a chord: with dot 1, the letter a, it gives byte 1, while alone it
  // types a blank.
  chord(" F");
  EXPECT_EQ(typed(), "\x01");
  chord(" ");
  EXPECT_EQ(typed(), " ");
  chord("FDSJKL");
  EXPECT_EQ(typed(), "\xE9");
  chord("JL");
  EXPECT_EQ(typed(), "{");  // no signs in mode 1
  chord("SJKL");
  EXPECT_EQ(typed(), "#");
}

TEST_F(Braille, TheCharacterComesWhenTheLastKeyIsReleased) {
  kb.setBrailleMode(1);
  kb.keyDown('F', kNone, false);
  kb.keyDown('D', kNone, false);
  // F is up before K goes down but still counts, because dots stay in the chord until no key is
  // held: 0x01, 0x02 and 0x10 together give 0x13, an h.
  kb.keyUp('F', kNone);
  EXPECT_FALSE(kb.keyWaiting());
  kb.keyDown('K', kNone, false);  // joins the chord while D is held
  kb.keyUp('D', kNone);
  kb.keyUp('K', kNone);
  EXPECT_EQ(typed(), "h");  // dots 1-2-5
}

TEST_F(Braille, LettersAndSpaceAsCharactersAreDroppedInBrailleMode) {
  kb.setBrailleMode(1);
  // A chord key also arrives as text. Dropping ASCII letters and spaces here keeps that text from
  // being typed beside the chord's character; digits and accented letters still pass.
  kb.character('f', kNone);
  kb.character('F', kNone);
  kb.character(' ', kNone);
  kb.character('1', kNone);
  kb.character('\xE7', kNone);
  EXPECT_EQ(typed(), "1\xE7");
}

TEST_F(Braille, CtrlKeepsKeysOutOfChords) {
  kb.setBrailleMode(1);
  kb.keyDown('F', kCtrl, false);
  EXPECT_EQ(kb.keyUp('F', kCtrl), Action::defaultHandling);
  EXPECT_FALSE(kb.keyWaiting());
}

TEST_F(Braille, ModeTwoNumberSign) {
  kb.setBrailleMode(2);
  // The sign types nothing itself but makes the letters that follow digits: a is 1, b is 2 and j
  // is 0.
  chord("SJKL");  // number sign
  chord("F");
  chord("FD");
  chord("S");     // apostrophe: decimal point
  chord("DJK");   // j: 0
  EXPECT_EQ(typed(), "12.0");
  // Ending number mode does not swallow the chord: dot 5 still types its own '~', and the next F
  // is a letter again.
  chord("K");  // dot 5 ends number mode
  chord("F");
  EXPECT_EQ(typed(), "~a");
}

TEST_F(Braille, ModeTwoCapitalSignOnceRaisesOneLetter) {
  kb.setBrailleMode(2);
  // One capital sign is used up by the first letter, so the second F stays small.
  chord("JL");
  chord("F");
  chord("F");
  EXPECT_EQ(typed(), "Aa");
}

TEST_F(Braille, ModeTwoCapitalSignTwiceRaisesUntilCleared) {
  kb.setBrailleMode(2);
  chord("JL");
  chord("JL");
  chord("F");
  chord("FD");
  EXPECT_EQ(typed(), "AB");
  // Reading the buffer in between does not end the capitals; dots 1-4 still give a large C.
  chord("FJ");
  EXPECT_EQ(typed(), "C");
  chord(" ");  // a chord with the space bar clears the signs
  chord("F");
  EXPECT_EQ(typed(), " a");
}

TEST_F(Braille, ReleasingAnotherKeyClearsTheSigns) {
  kb.setBrailleMode(2);
  chord("JL");
  chord("JL");
  // Shift is not a chord key, so its release drops the capital lock set by the two signs and goes
  // on to the default handling.
  EXPECT_EQ(kb.keyUp(VK_SHIFT, kNone), Action::defaultHandling);
  chord("F");
  EXPECT_EQ(typed(), "a");
}

TEST_F(Braille, ModeZeroForgetsAHalfTypedChord) {
  kb.setBrailleMode(1);
  kb.keyDown('F', kNone, false);
  // Leaving Braille mode must forget the held F, whose release never comes. If dot 1 survived, the
  // D below could not give dot 2 alone.
  kb.setBrailleMode(0);
  kb.setBrailleMode(1);
  kb.keyDown('D', kNone, false);
  kb.keyUp('D', kNone);
  EXPECT_EQ(typed(), ",");  // dot 2 alone
}

TEST_F(Braille, KeyUpOutsideBrailleModeGetsTheDefaultHandling) {
  // The fixture's keyboard starts outside Braille mode, so no mode has to be set here.
  EXPECT_EQ(kb.keyUp('F', kNone), Action::defaultHandling);
  EXPECT_FALSE(kb.keyWaiting());
}

TEST_F(Braille, AChordIsDroppedWhenTheBufferIsFull) {
  kb.setBrailleMode(1);
  // Digits still pass as characters in Braille mode, so they can fill the buffer to its 64 bytes
  // before the chord.
  for (int i = 0; i < 64; ++i) kb.character('1', kNone);
  chord("F");
  EXPECT_EQ(kb.count(), 64u);
  EXPECT_EQ(kb.keyBuffer()[63], '1');
}

}  // namespace
