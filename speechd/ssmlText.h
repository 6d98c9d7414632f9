// The text of a speech-dispatcher message (SSML, UTF-8) as the voice reads it: pieces of
// Windows-1252 text and the index marks and pauses between them, in order. Tags are dropped,
// entities decoded; <break> is a pause of its time or strength; <prosody> and <emphasis> scale the
// rate, pitch and volume of their text; <say-as interpret-as="characters"> (or "spell", "digits")
// marks its text to be read letter by letter, "ordinal" reads its number as an ordinal;
// <sub alias="..."> reads the alias; <audio> is not fetched: its content is read instead, as when
// the sound cannot be had. Malformed markup is read as text, never refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SpeechPiece {
  enum class Kind { Text, Mark, Tone, Pause };
  Kind kind = Kind::Text;
  std::string text;    // Text: Windows-1252; Mark: the name as it came
  bool spell = false;  // Text: read letter by letter
  // Text: multipliers of the message's own rate (2: twice as fast), pitch and volume.
  double rate = 1.0;
  double pitch = 1.0;
  double volume = 1.0;
  int pauseMs = 0;  // Pause: its length
};

std::vector<SpeechPiece> parseSsml(std::string_view utf8);
