#include "synth/uttsTonica.h"

#include <gtest/gtest.h>

TEST(FindStressPosition, FollowsAccentsAndEndings) {
  struct Case {
    std::string word;
    int position;
  } cases[] = {
      {"CASA", 2},   {"CASAS", 2},  {"AMOR", 3},   {"PAPEL", 4},       {"AQUI", 4},   {"TATU", 4},
      {"QUE", 3},    {"QUEM", 3},   {"PEGUE", 2},  {"GUERRA", 3},      {"QUASE", 3},  {"AGUAM", 1},
      {"HOMEM", 2},  {"FALAM", 2},  {"HOMENS", 4}, {"JARDIM", 5},      {"BOM", 2},    {"UM", 1},
      {"RUA", 2},    {"DIA", 2},    {"PAI", 2},    {"MEU", 2},         {"CAIXA", 2},  {"RAINHA", 2},
      {"LING\xDCI\xC7" "A", 6},     {"SEGUI", 5},  {"\xC1GUA", 1},     {"CAF\xC9", 4},
      {"IRM\xC3O", 4},              {"\xD3RG\xC3O", 4},                 {"PRR", 0},    {"X", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindStressPosition(c.word), c.position) << c.word;
}

TEST(FindStressPosition, LowerAndMixedCaseAndOddWords) {
  struct Case {
    std::string word;
    int position;
  } cases[] = {
      {"casa", 2},
      {"Quem", 3},
      {"ling\xFCi\xE7" "a", 6},
      {"\xF3rg\xE3o", 4},
      {"pAPEL", 4},
      {"", 0},
      {"GUI", 3},   // a silent u after g before a final i
      {"QUA", 3},   // the automaton runs on past the g or q to the start of the word
      {"\xDC", 0},  // ü is no accent, and alone it ends no syllable the automaton knows
      {"A-B", 1},   // non-letters are consonants to the automaton
      {std::string("CA\0SA", 5), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(FindStressPosition(c.word), c.position) << c.word;
}
