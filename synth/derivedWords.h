// Words made from another word keep the open or closed stressed e or o of that word, which the
// letter-to-sound rules cannot see from their own ending: a diminutive keeps it unstressed
// (janela, janelinha; bola, bolinha; bolo, bolinho; papel, papelzinho), a form in -s or -m keeps an
// open one stressed (mostra, mostras, mostram; mostre, mostrem), and a word after a prefix keeps the
// vowel the dictionary gives it (gota, antigota).
#pragma once

#include <string>

#include "synth/letterToSound.h"

struct VoiceData;

// The quality of the upper-case word's mid vowel that its base decides: for a word in -inho,
// -inha, -zinho, -zinha (plural too), the base's stressed vowel when it is a plain E or O the word
// shares and the dictionary and rules read it open or closed; for a word in -as, -am, -es, -em, that
// of the form without the s or m when it is open; before all, for a word that begins with a prefix
// such as anti-, auto-, sub-, super-, the accented e or o of the dictionary's entry for the rest.
// No choice (Position 0) otherwise.
MidVowelChoice baseMidVowel(const VoiceData& voice, const std::string& word);
