// The transcription pass, which turns the marked segments of an utterance into phoneme lines with
// the voice's exception dictionary, stress placement and letter-to-sound rules.
#pragma once

#include <string>

#include "synth/utterance.h"

struct VoiceData;

// The phones of the marked tokens: for every token its header, then "__" and the end of a word for
// a sentence boundary, a pause for a punctuation mark, or the word's phones and the end of the word;
// a closing "__"; then a word-final r2 or s2 before a word that begins with a vowel sound becomes r
// or z. A text transcribed piece by piece, each piece starting at a sentence boundary, gives the
// same phones when only the last piece is `closing`. Throws std::invalid_argument when a rule
// writes a pause "_ N" without an integer.
PhoneLines transcribeTokens(const VoiceData& voice, const Tokens& tokens, bool closing = true);

// The word path of the pass for one upper-case word: exception lookup (the reading for the word's
// meaning and part first, where the tagger found them), stress placement unless the word is
// unstressed, letter-to-sound rules with the mid vowel a derived word takes from its base
// (baseMidVowel). Appends the phones and the end of the word.
void transcribeWordToken(const VoiceData& voice, std::string word, PhoneLines& out,
                         const WordFeatures& features = {});

// Fewer than three letters, or one of POR DAS DOS COM NÃO SIM.
bool isUnstressedWord(const std::string& word);
