// The transcription pass, which turns the marked segments of an utterance into phoneme lines with
// the voice's exception dictionary, stress placement and letter-to-sound rules.
#pragma once

#include <string>

#include "synth/stringList.h"

struct VoiceData;

// Marked lines "pattern|token" in, phoneme list out: for every line a header ";" + line, then "__"
// and an empty line for an empty token, a pause line for a punctuation token, or the word's
// phoneme lines and one empty line; a closing "__"; then a word-final r2 or s2 before a word that
// begins with a vowel sound becomes r or z. A text transcribed piece by piece, each piece starting
// at a sentence boundary, gives the same lines when only the last piece is `closing`.
StringList TranscribeTokens(const VoiceData& voice, const StringList& tokens, bool closing = true);

// The word path of the pass for one upper-case word: exception lookup, stress placement unless
// the word is unstressed, letter-to-sound rules. Appends the phoneme lines and one empty line.
void TranscribeWordToken(const VoiceData& voice, std::string word, StringList& out);

// Fewer than three letters, or one of POR DAS DOS COM NÃO SIM.
bool IsUnstressedWord(const std::string& word);
