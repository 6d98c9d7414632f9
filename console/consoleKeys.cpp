/*
 * Turns key events into the bytes a program reads from the console. translateKey gives the byte
 * for keys such as Return or Ctrl with a letter, and character stores a byte; keyDown stores a 0
 * and then a code for keys that have no character. In Braille mode keyDown gathers the dots of the
 * chord keys, and keyUp stores the character once none is held. The bytes share one bounded buffer
 * that takeKey empties from the front, while mode changes and breaks are returned as actions for
 * the caller.
 */
#include "console/consoleKeys.h"

#include <cstring>

#include "console/consolePlatform.h"

namespace {

// ctrl is the code given while Ctrl is down, plain the code otherwise; keyDown stores either one
// after a 0 byte.
struct ExtendedKey {
  uint8_t vk, plain, ctrl;
};

constexpr ExtendedKey kExtendedKeys[] = {
    {VK_F1, 0x3B, 0x5E},     {VK_F1 + 1, 0x3C, 0x5F}, {VK_F1 + 2, 0x3D, 0x60}, {VK_F1 + 3, 0x3E, 0x61},
    {VK_F1 + 4, 0x3F, 0x62}, {VK_F1 + 5, 0x40, 0x63}, {VK_F1 + 6, 0x41, 0x64}, {VK_F1 + 7, 0x42, 0x65},
    {VK_F1 + 8, 0x43, 0x66}, {VK_F10, 0x44, 0x67},    {VK_F11, 0x45, 0x68},    {VK_F12, 0x46, 0x69},
    {VK_INSERT, 0x52, 0xFF}, {VK_DELETE, 0x53, 0x53}, {VK_HOME, 0x47, 0x77},   {VK_END, 0x4F, 0x75},
    {VK_PRIOR, 0x49, 0x84},  {VK_NEXT, 0x51, 0x76},   {VK_UP, 0x48, 0x71},     {VK_DOWN, 0x50, 0x72},
    {VK_LEFT, 0x4B, 0x73},   {VK_RIGHT, 0x4D, 0x74},
};

constexpr uint8_t kAltLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Starts with the digit 0, so altCode can index it by vk - '0'.
constexpr uint8_t kAltDigits[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

// Indexed by the dot bits: dots 1-3 pick the column (low three bits), dots 4-6 the row.
constexpr uint8_t kBraille[64] = {
    0x20, 0x61, 0x2C, 0x62, 0x27, 0x6B, 0x3B, 0x6C,  // -
    0x5E, 0x63, 0x69, 0x66, 0xED, 0x6D, 0x73, 0x70,  // 4
    0x7E, 0x65, 0x3A, 0x68, 0x2A, 0x6F, 0x21, 0x72,  // 5
    0xAC, 0x64, 0x6A, 0x67, 0xE3, 0x6E, 0x74, 0x71,  // 45
    0xFD, 0xE2, 0x3F, 0xEA, 0x2D, 0x75, 0x22, 0x76,  // 6
    0x7B, 0xEE, 0xF5, 0xE0, 0xF3, 0x78, 0xE8, 0xE7,  // 46
    0x24, 0xFB, 0xFF, 0xFC, 0x7D, 0x7A, 0x3D, 0xE1,  // 56
    0x5F, 0xF4, 0x77, 0xEF, 0x23, 0x79, 0xFA, 0xE9,  // 456
};

// Lies above the six dot bits, so a mask of 0x3F separates the dots from the space bar. F, J and K
// together give 0x19, and 0x59 with the space bar.
constexpr uint8_t kSpaceBit = 0x40;

// The chord bit of a Braille key: F D S J K L give dots 1 to 6, the space bar its own bit.
uint8_t brailleBit(uint8_t vk) {
  switch (vk) {
    case 'F': return 0x01;
    case 'D': return 0x02;
    case 'S': return 0x04;
    case 'J': return 0x08;
    case 'K': return 0x10;
    case 'L': return 0x20;
    case VK_SPACE: return kSpaceBit;
    default: return 0;
  }
}

bool isLetterKey(uint8_t vk) { return vk >= 'A' && vk <= 'Z'; }
bool isAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Alt together with Ctrl does not count, which lets keyDown see the Ctrl+Alt combinations when it
// is passed this result.
bool isSystemKey(uint8_t vk, unsigned modifiers) {
  return ((modifiers & kKeyAlt) && !(modifiers & kKeyCtrl)) || vk == VK_F10;
}

// An empty result means the key has no byte here, as with a plain letter. Ctrl+C gives 'C' - 'A' +
// 1 = 3.
std::optional<uint8_t> translateKey(uint8_t vk, unsigned modifiers) {
  if (modifiers & kKeyAlt) return std::nullopt;
  const bool ctrl = modifiers & kKeyCtrl;
  switch (vk) {
    case VK_BACK: return 8;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_TAB:
      if (!ctrl) return 9;
      return std::nullopt;
    default:
      if (ctrl && isLetterKey(vk)) return static_cast<uint8_t>(vk - 'A' + 1);
      return std::nullopt;
  }
}

// Ctrl is tested first, so Ctrl+Shift+Insert gives the Ctrl code. 0 means the key has no extended
// code.
uint8_t extendedCode(uint8_t vk, unsigned modifiers) {
  for (const auto& key : kExtendedKeys) {
    if (key.vk != vk) continue;
    if (modifiers & kKeyCtrl) return key.ctrl;
    if (vk == VK_INSERT && (modifiers & kKeyShift)) return 0xFE;
    return key.plain;
  }
  return 0;
}

uint8_t altCode(uint8_t vk) {
  if (isLetterKey(vk)) return kAltLetters[vk - 'A'];
  if (vk >= '0' && vk <= '9') return kAltDigits[vk - '0'];
  return 0;
}

uint8_t brailleChar(uint8_t dots) { return kBraille[dots & 0x3F]; }

// Drops the byte when the buffer is full, so a caller that stores a pair must first make sure
// there is room for both.
void ConsoleKeyboard::store(uint8_t c) {
  if (count_ < kCapacity) keyBuffer_[count_++] = c;
}

// An empty buffer also gives 0, the same value that starts a two-byte code, so the caller has to
// know that a key is waiting.
uint8_t ConsoleKeyboard::takeKey() {
  if (count_ == 0) return 0;
  uint8_t c = keyBuffer_[0];
  // The decrement comes first and leaves the number of bytes still to shift: with three stored,
  // two move down.
  std::memmove(keyBuffer_, keyBuffer_ + 1, --count_);
  return c;
}

void ConsoleKeyboard::clearSigns() { capital_ = capsLock_ = numberMode_ = false; }

void ConsoleKeyboard::forgetChord() {
  chord_ = held_ = 0;
  clearSigns();
}

// Only turning the mode off drops a half-made chord and the signs; a switch between modes 1 and 2
// keeps them.
void ConsoleKeyboard::setBrailleMode(int mode) {
  if (mode == 0) forgetChord();
  brailleMode_ = mode;
}

void ConsoleKeyboard::character(uint8_t c, unsigned modifiers) {
  // Braille chords type the space and the letters.
  if (brailleMode_ != 0 && (c == ' ' || isAsciiLetter(c))) return;
  if (count_ >= kCapacity) return;
  const bool ctrl = modifiers & kKeyCtrl;
  // translateKey returns 8 and 13 for Backspace and Return with or without Ctrl; the Ctrl forms
  // become 127 and 10 here.
  if (c == 8 && ctrl) c = 127;
  else if (c == 13 && ctrl) c = 10;
  store(c);
}

ConsoleKeyboard::Action ConsoleKeyboard::keyDown(uint8_t vk, unsigned modifiers, bool systemKey) {
  // Left and Right go on even as system keys: altCode has nothing for them, so they end up at
  // extendedCode.
  if (systemKey && vk != VK_LEFT && vk != VK_RIGHT) return Action::defaultHandling;
  const bool ctrl = modifiers & kKeyCtrl;
  if (ctrlBreakHandling && vk == VK_CANCEL) return Action::ctrlBreak;
  if (modifiers & kKeyAlt) {
    // Desktops keep Ctrl+Alt+F1..F12 for switching terminals, so Ctrl+Alt+B and Ctrl+Alt+N do
    // the same where those never arrive.
    if (ctrl && (vk == VK_F12 || vk == 'N')) return Action::brailleOff;
    if (ctrl && (vk == VK_F11 || vk == 'B')) return Action::brailleNext;
    if (uint8_t code = altCode(vk)) {
      // Both bytes or neither: half a code would garble every key after it.
      if (count_ <= kCapacity - 2) {
        store(0);
        store(code);
      }
      return Action::none;
    }
  }
  if (!ctrl && brailleMode_ != 0) {
    if (uint8_t bit = brailleBit(vk)) {
      // chord_ collects every dot pressed since the chord began, held_ only those still down.
      // Auto-repeat sets the same bits again and changes nothing.
      chord_ |= bit;
      held_ |= bit;
      return Action::none;
    }
  }
  if (count_ > kCapacity - 2) return Action::none;
  if (uint8_t code = extendedCode(vk, modifiers)) {
    store(0);
    store(code);
  }
  return Action::none;
}

ConsoleKeyboard::Action ConsoleKeyboard::keyUp(uint8_t vk, unsigned modifiers) {
  if (brailleMode_ == 0) return Action::defaultHandling;
  // Releasing a key such as Return or an arrow ends capitals and number mode.
  if ((modifiers & kKeyCtrl) || !(vk == VK_SPACE || isLetterKey(vk))) {
    clearSigns();
    return Action::defaultHandling;
  }
  held_ &= static_cast<uint8_t>(~brailleBit(vk));
  // The fingers seldom lift together, so the chord is read only when the last key is up, from
  // chord_, which still has all its dots.
  if (held_ != 0) return Action::none;
  uint8_t c = chordChar();
  if (c != kNoChar && count_ <= kCapacity - 1) store(c);
  chord_ = 0;
  return Action::none;
}

// Reads the finished chord and updates the signs that affect later ones. A capital or number sign
// gives kNoChar, which keyUp does not store.
uint8_t ConsoleKeyboard::chordChar() {
  const uint8_t dots = chord_ & 0x3F;
  if (chord_ & kSpaceBit) {
    clearSigns();
    if (dots == 0) return ' ';
    // Keeping the low five bits turns 'c' (0x63) into 3, the byte Ctrl+C gives.
    return brailleChar(dots) & 0x1F;  // space with dots: a control character
  }
  uint8_t c = brailleChar(dots);
  if (brailleMode_ != 2) return c;

  // Letters a to i become 1 to 9 and j becomes 0: 'c' gives '1' + 2 = '3'. This comes before the
  // capital step, so a digit is never raised.
  if (numberMode_) {
    if (c == '\'') c = '.';
    else if (c >= 'a' && c <= 'i') c = static_cast<uint8_t>('1' + (c - 'a'));
    else if (c == 'j') c = '0';
    else if (c == '~') numberMode_ = false;
  }
  if ((capital_ || capsLock_) && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  if (c == kNumberSign) {
    numberMode_ = true;
    c = kNoChar;
  } else if (c == kCapitalSign) {
    // A second capital sign directly after the first locks capitals. The lock outlasts the next
    // letter and holds until clearSigns, which a chord with the space bar also calls.
    if (capital_) capsLock_ = true;
    capital_ = true;
    c = kNoChar;
  } else {
    capital_ = false;  // one capital sign raises one letter
  }
  return c;
}
