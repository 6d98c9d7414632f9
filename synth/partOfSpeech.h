// The tagger: every word of an utterance gets its part of speech and features (person, tense,
// number, gender) from its sentence, before the transcription, which reads some words by them.
#pragma once

#include <string_view>

#include "synth/utterance.h"

struct ExceptionDictionary;

// Tags the word tokens in place; marks and sentence boundaries are left alone and part the
// sentences and clauses. Function words are known by name, other words by their ending. A word
// the exception dictionary lists with a verb reading (JOGO/V) is a verb or a noun by its
// neighbours: a subject pronoun, a clitic, "não", "que" or a conjunction before it and an object,
// an article or an adverb after it make a verb; an article, a possessive, a demonstrative, a
// preposition or an adjective before it, or a verb after it, make a noun. A few words said by
// their meaning get a sense (sede, cor, forma).
void tagTokens(const ExceptionDictionary& exceptions, Tokens& tokens);

// The name by which the exception dictionary lists a reading for a part: "N" noun, "V" verb,
// "A" adjective, "R" adverb; "" for the other parts, which no entry names.
std::string_view partTag(PartOfSpeech part);
