// The text of a speech-dispatcher message (SSML, UTF-8) as the voice reads it: pieces of
// Windows-1252 text and the index marks between them, in order. Tags are dropped, entities
// decoded; <say-as interpret-as="characters"> (or "spell") marks its text to be read letter by
// letter; <sub alias="..."> reads the alias. Malformed markup is read as text, never refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SpeechPiece {
  enum class Kind { Text, Mark, Tone };
  Kind kind = Kind::Text;
  std::string text;    // Text: Windows-1252; Mark: the name as it came
  bool spell = false;  // Text: read letter by letter
};

std::vector<SpeechPiece> ParseSsml(std::string_view utf8);
