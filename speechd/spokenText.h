// How the module's settings and message kinds shape the text the voice reads: punctuation read
// aloud, text spelled letter by letter with its capitals told, key names and single characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "speechd/ssmlText.h"
#include "synth/voiceData.h"

enum class Punctuation { None, Some, Most, All };
enum class Capitals { None, Spell, Icon };

// The text (Windows-1252) with the marks the mode reads aloud named as a "~D" line names them:
// none; some: symbols that carry no pause (# & = @ \ _ ~); most: every mark but those of
// sentences and clauses (. , ! ? ; :); all: every one, as "~D" does.
std::string withPunctuation(const std::string& text, Punctuation mode);

// What a key name (SSIP's: "a", "enter", "control_alt_delete", "shift_kp-enter") reads as.
std::vector<SpeechPiece> keyPieces(std::string_view keyName);

// A CHAR message (one character in UTF-8, or "space").
std::vector<SpeechPiece> charPieces(std::string_view utf8);

// The text letter by letter: each character's name as the voice reads it alone, a pause between
// words, capitals told as `caps` says (a Tone piece before each with Icon). Needs the rule files
// of the voice loaded.
std::vector<SpeechPiece> spelledPieces(const std::string& text, Capitals caps, const VoiceData* tables);
