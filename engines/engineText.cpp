#include "engines/engineText.h"

namespace {

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

bool isBlank(unsigned char c) { return c == ' ' || c == 0xA0; }

bool isLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
      return true;
    default:
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// eSpeak NG reads a letter its voice's language lacks by the rules of another language. Two such
// letters of different languages side by side make it switch twice within a word and read freed
// memory (Portuguese and Afrikaans voices, among others). The letters, by the language they send
// it to: 0 for none.
int switchingLanguage(unsigned char c) {
  switch (c) {
    case 0xDF: return 1;                                      // ß
    case 0xD0: case 0xF0: case 0xDE: case 0xFE: return 2;     // ð þ
    case 0xD1: case 0xF1: return 3;                           // ñ
    case 0xB5: return 4;                                      // µ
    case 0x83: return 5;                                      // ƒ
    default: return 0;
  }
}

bool isSwitchingPair(unsigned char a, unsigned char b) {
  return switchingLanguage(a) && switchingLanguage(b) && switchingLanguage(a) != switchingLanguage(b);
}

// At most, in UTF-8: the bytes 0x80..0x9F stand for characters of up to three bytes.
size_t utf8Bytes(unsigned char c) { return c < 0x80 ? 1 : c < 0xA0 ? 3 : 2; }

}  // namespace

std::string engineText(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  size_t symbols = 0;     // symbols in a row
  size_t tokenBytes = 0;  // of the token being written
  size_t initials = 0;    // in the current chain
  // The chain is counted on what is written, as the library will read it.
  auto last = [&](size_t back) -> unsigned char { return out.size() >= back ? out[out.size() - back] : ' '; };
  auto emit = [&](unsigned char c) {
    if (c == '.' && isLetter(last(1)) && !isLetter(last(2)) && !isDigit(last(2))) {
      if (++initials == kEngineInitialsChain) {
        c = ' ';  // the letter stands alone: that ends the chain
        initials = 0;
      }
    } else if (isLetter(last(1)) || isDigit(last(1))) {
      initials = 0;  // a word, a number or a letter without its point
    }
    if (isBlank(c)) symbols = tokenBytes = 0;
    out += static_cast<char>(c);
  };
  for (char ch : cp1252) {
    auto c = static_cast<unsigned char>(ch);
    if (isControl(c)) c = ' ';
    if (isBlank(c)) {
      emit(c);
      continue;
    }
    const bool symbol = !isLetter(c) && !isDigit(c);
    symbols = symbol ? symbols + 1 : 0;
    if (symbols > kEngineSymbolRun) continue;
    tokenBytes += utf8Bytes(c);
    if (tokenBytes > kEngineTokenBytes || isSwitchingPair(last(1), c)) {
      emit(' ');
      symbols = symbol ? 1 : 0;
      tokenBytes = utf8Bytes(c);
    }
    emit(c);
  }
  return out;
}
