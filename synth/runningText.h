// Reading of running text: the first stage of the built-in voice's text road. What news, mail
// and documents write with signs and figures becomes the words a Brazilian reader says, before
// normaliseText reads what is left. Byte strings are Windows-1252.
#pragma once

#include <string>

struct VoiceData;

// Money (R$ 12,90), dates (22/04/2024), times (9h15, 16:20), percentages, degrees, units after
// numbers (42 km), number ranges (5–8), Roman numerals after the words that take them (século
// XIX, Henrique VIII), acronyms that cannot be said as a word (UFMG), abbreviations written with
// signs (nº, p. ex., profª) or closing a sentence (etc.), telephone numbers and other digit
// groups, numbers before a feminine noun (duas mesas), typographic marks (quotes silent, dashes
// and bullets pauses). What it does not know passes unchanged. Uses the abbreviation dictionary,
// and the exception dictionary for acronyms it lists. A text of one character is left to be
// named, except the typographic marks, which get their names here.
std::string readRunningText(const VoiceData& voice, const std::string& text);
