// Echo console: shows the console window, reads lines typed into it and writes them back.
// Ctrl+Alt+F11 or Ctrl+Alt+B switches the six-key Braille input on (F D S J K L and the space bar)
// and steps its modes, Ctrl+Alt+F12 or Ctrl+Alt+N switches it off; holding the right mouse button
// magnifies. An empty line or closing the window ends it.
#include <iostream>

#include "common/iniLookup.h"
#include "console/console.h"

int main() {
  startupDir();
  consoleStartup();
  consoleSetTitle("Eco");
  std::cout << "Escreva uma linha e tecle Enter; uma linha vazia termina.\n";
  char line[256];
  for (;;) {
    uint16_t n = consoleReadLine(line, sizeof line);
    std::string text(line, n >= 2 ? n - 2 : 0);  // without CR LF
    if (text.empty()) break;
    setTextAttr(static_cast<uint8_t>((textAttr() & 0xF0) | 0x0E));
    std::cout << "> " << text << "\n";
    setTextAttr(static_cast<uint8_t>((textAttr() & 0xF0) | 0x0F));
  }
  consoleClose();
}
