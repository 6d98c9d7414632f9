// The console's keyboard: the key buffer, the PC-style extended and Alt codes, and six-key
// Braille chords. Pure logic over virtual-key and character messages; the window feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Virtual keys, as the window system numbers them.
constexpr uint8_t VK_CANCEL = 0x03;  // Ctrl+Break
constexpr uint8_t VK_BACK = 0x08;
constexpr uint8_t VK_TAB = 0x09;
constexpr uint8_t VK_RETURN = 0x0D;
constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint8_t VK_CONTROL = 0x11;
constexpr uint8_t VK_MENU = 0x12;  // Alt
constexpr uint8_t VK_PAUSE = 0x13;
constexpr uint8_t VK_CAPITAL = 0x14;
constexpr uint8_t VK_ESCAPE = 0x1B;
constexpr uint8_t VK_SPACE = 0x20;
constexpr uint8_t VK_PRIOR = 0x21;  // Page Up
constexpr uint8_t VK_NEXT = 0x22;   // Page Down
constexpr uint8_t VK_END = 0x23;
constexpr uint8_t VK_HOME = 0x24;
constexpr uint8_t VK_LEFT = 0x25;
constexpr uint8_t VK_UP = 0x26;
constexpr uint8_t VK_RIGHT = 0x27;
constexpr uint8_t VK_DOWN = 0x28;
constexpr uint8_t VK_INSERT = 0x2D;
constexpr uint8_t VK_DELETE = 0x2E;
// '0'..'9' and 'A'..'Z' are their own virtual keys.
constexpr uint8_t VK_NUMPAD0 = 0x60;
constexpr uint8_t VK_F1 = 0x70;
constexpr uint8_t VK_F10 = 0x79;
constexpr uint8_t VK_F11 = 0x7A;
constexpr uint8_t VK_F12 = 0x7B;
constexpr uint8_t VK_UNKNOWN = 0xFF;  // a key with no virtual-key number of its own

// Keys pressed with Alt but without Ctrl, and F10, are system keys (WM_SYSKEYDOWN).
bool isSystemKey(uint8_t vk, unsigned modifiers);

// The character a key-down message translates into for keys that give no text of their own
// (Enter, Backspace, Tab, Escape, Ctrl+letter); printable text comes as text input.
std::optional<uint8_t> translateKey(uint8_t vk, unsigned modifiers);

// The extended code of a key (0 when it has none): plain, with Shift, with Ctrl.
uint8_t extendedCode(uint8_t vk, unsigned modifiers);
// The Alt code of a letter or digit key (0 for other keys).
uint8_t altCode(uint8_t vk);
// The character of a six-dot Braille cell (dot 1 = bit 0 ... dot 6 = bit 5).
uint8_t brailleChar(uint8_t dots);

constexpr uint8_t kNoChar = 0xFE;      // a chord that types nothing
constexpr uint8_t kCapitalSign = 0x7B;  // "{", dots 4-6
constexpr uint8_t kNumberSign = 0x23;   // "#", dots 3-4-5-6

class ConsoleKeyboard {
 public:
  static constexpr size_t kCapacity = 64;

  // What a key message asks of the window beyond the key buffer.
  enum class Action { none, defaultHandling, brailleOff, brailleNext, ctrlBreak };

  // A character message (WM_CHAR).
  void character(uint8_t c, unsigned modifiers);
  // A key-down (systemKey: WM_SYSKEYDOWN) or key-up message.
  Action keyDown(uint8_t vk, unsigned modifiers, bool systemKey);
  Action keyUp(uint8_t vk, unsigned modifiers);

  int brailleMode() const { return brailleMode_; }
  // Sets the mode; mode 0 also forgets the chord and the sign states.
  void setBrailleMode(int mode);
  void forgetChord();

  bool keyWaiting() const { return count_ > 0; }
  // Takes the first byte (0 when none is waiting).
  uint8_t takeKey();
  void clear() { count_ = 0; }
  size_t count() const { return count_; }
  const uint8_t* keyBuffer() const { return keyBuffer_; }

  bool ctrlBreakHandling = true;

 private:
  void store(uint8_t c);
  void clearSigns();
  uint8_t chordChar();

  uint8_t keyBuffer_[kCapacity] = {};
  size_t count_ = 0;
  int brailleMode_ = 0;
  uint8_t chord_ = 0, held_ = 0;
  bool capital_ = false, capsLock_ = false, numberMode_ = false;
};
