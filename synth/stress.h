// Stress placement from the written word alone.
#pragma once

#include <string>

// The 1-based byte position of the stressed letter of `word` (any case), or 0 when the word has
// no vowel: the rightmost accented vowel, otherwise the ending of the word decides.
int findStressPosition(const std::string& word);
