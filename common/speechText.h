// UTF-8 text that is to be spoken, made into the Windows-1252 text every engine reads.
#pragma once

#include <string>
#include <string_view>

namespace ansi {

// Characters of the code page become their byte. Others become a reading where a listener
// expects one (an arrow "seta", a non-breaking space a blank, a curly dash the code page's dash),
// a Latin letter with a foreign accent its base letter (ğ g), a combining accent the accented
// letter it makes with the letter before it (e + U+0301 é), and anything else (emoji, other
// scripts) nothing. Bytes that do not form UTF-8 are taken as Windows-1252 already, so a client
// that sends Latin-1 text is still understood.
std::string speechTextFromUtf8(std::string_view utf8);

}  // namespace ansi
