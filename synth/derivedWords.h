// Words derived by a diminutive suffix keep the open or closed stressed e or o of the word they
// come from as an unstressed vowel (janela, janelinha; bola, bolinha; bolo, bolinho; papel,
// papelzinho), which the letter-to-sound rules cannot see from the derived word's ending.
#pragma once

#include <string>

struct VoiceData;

// The upper-case `word` with the vowel its base stresses written with an accent (É Ó open, Ê Ô
// closed) when the word ends in -inho, -inha, -zinho, -zinha (plural too), the base's stressed
// vowel is a plain E or O before the suffix and the rules and dictionary read it open or closed;
// otherwise `word` unchanged. The stress of the word itself is not moved by this: place it first.
std::string MarkBaseVowel(const VoiceData& voice, const std::string& word);
