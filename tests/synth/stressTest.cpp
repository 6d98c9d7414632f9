#include "synth/stress.h"

#include <gtest/gtest.h>

TEST(findStressPosition, FollowsAccentsAndEndings) {
  struct Case {
    std::string word;
    int position;
  } cases[] = {
      {"CASA", 2},   {"CASAS", 2},  {"AMOR", 3},   {"PAPEL", 4},       {"AQUI", 4},   {"TATU", 4},
      {"QUE", 3},    {"QUEM", 3},   {"PEGUE", 2},  {"GUERRA", 3},      {"QUASE", 3},  {"AGUAM", 1},
      {"HOMEM", 2},  {"FALAM", 2},  {"HOMENS", 2}, {"JARDIM", 5},      {"BOM", 2},    {"UM", 1},
      {"RUA", 2},    {"DIA", 2},    {"PAI", 2},    {"MEU", 2},         {"CAIXA", 2},  {"RAINHA", 3},
      {"LING\xDCI\xC7" "A", 6},     {"SEGUI", 5},  {"\xC1GUA", 1},     {"CAF\xC9", 4},
      {"IRM\xC3O", 4},              {"\xD3RG\xC3O", 1},                 {"PRR", 0},    {"X", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(findStressPosition(c.word), c.position) << c.word;
}

TEST(findStressPosition, LowerAndMixedCaseAndOddWords) {
  struct Case {
    std::string word;
    int position;
  } cases[] = {
      {"casa", 2},
      {"Quem", 3},
      {"ling\xFCi\xE7" "a", 6},
      {"\xF3rg\xE3o", 1},
      {"pAPEL", 4},
      {"", 0},
      {"GUI", 3},   // a silent u after g before a final i
      {"QUA", 3},   // the automaton runs on past the g or q to the start of the word
      {"\xDC", 0},  // ü is no accent, and alone it ends no syllable the automaton knows
      {"A-B", 1},   // non-letters are consonants to the automaton
      {std::string("CA\0SA", 5), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(findStressPosition(c.word), c.position) << c.word;
}

// Where the plain automaton would stress the wrong syllable: a glide i between vowels, a
// stressed i or u before nh or a nasal coda, -ens, and a tilde beside an acute or circumflex.
TEST(findStressPosition, GlidesHiatusAndTildes) {
  struct Case {
    std::string word;
    int position;
  } cases[] = {
      {"PRAIA", 3},   {"MEIO", 2},    {"CUIA", 2},       {"IDEIAS", 3},  {"JOIA", 2},
      {"GUIA", 3},    {"SEGUIA", 5},  {"DIA", 2},        {"SAIR", 3},
      {"CAINDO", 3},  {"AINDA", 2},   {"INCLUINDO", 6},  {"MOINHO", 3},  {"SEGUINDO", 5},
      {"MUITO", 2},   {"COISA", 2},   {"SAUNA", 2},      {"FUNDO", 2},
      {"JOVENS", 2},  {"BENS", 2},    {"BONS", 2},       {"HOMEM", 2},
      {"\xD3RF\xC3", 1},             {"B\xCAN\xC7\xC3OS", 2},            {"IRM\xC3", 4},
      {"CORA\xC7\xD5" "ES", 6},      {"S\xD3T\xC3O", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(findStressPosition(c.word), c.position) << c.word;
}
