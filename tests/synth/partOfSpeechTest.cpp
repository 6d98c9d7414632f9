// The tagger: the part of speech and features each word gets from its sentence, on a small
// dictionary of words that are both verb and noun.
#include "synth/partOfSpeech.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <string>

#include "common/ansi.h"
#include "synth/exceptionDictionary.h"

namespace {

class TagTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = ::testing::TempDir() + "tagger_" + std::to_string(::getpid()) + ".exc";
    std::ofstream(path, std::ios::binary) << (
        "ACORDO/V=AC\xD3RDO\nALMO\xC7O/V=ALM\xD3\xC7O\nAPEGO/V=AP\xC9GO\nCERCA/V=C\xC9RCA\nCOLHER/V=COLH\xCAR\nCOME\xC7O/V=COM\xC9\xC7O\n"
        "CONSOLO/V=CONS\xD3LO\nFOR\xC7" "A/V=F\xD3R\xC7" "A\nGOSTO/V=G\xD3STO\nJOGO/V=J\xD3GO\nPELA/V=P\xC9LA\nPELO/V=P\xC9LO\n"
        "PELO/N=P\xCALO\nREFOR\xC7O/V=REF\xD3R\xC7O\nTROCO/V=TR\xD3" "CO\n");
    ASSERT_TRUE(loadExceptions(path, exceptions));
  }

  // The tokens of a sentence as segmentation gives them: a boundary, then words and marks.
  Tokens tagged(const std::string& text) const {
    Tokens tokens{{"", "--", "555"}};
    for (size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (std::isalnum(c) || c >= 0xC0) {
        size_t end = i;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     static_cast<unsigned char>(text[end]) >= 0xC0))
          ++end;
        tokens.push_back({text.substr(i, end - i), "XX", "555"});
        i = end;
      } else {
        if (c != ' ') tokens.push_back({std::string(1, text[i]), std::string(2, text[i]), "555"});
        ++i;
      }
    }
    tagTokens(exceptions, tokens);
    return tokens;
  }

  // The features of the n-th (from 1) occurrence of a word.
  WordFeatures featuresOf(const std::string& sentence, const std::string& word, int nth = 1) const {
    for (const Token& t : tagged(sentence))
      if (ansi::lower(t.Text) == ansi::lower(word) && --nth == 0) return t.Features;
    ADD_FAILURE() << word << " is not in " << sentence;
    return {};
  }

  ExceptionDictionary exceptions;
};

using P = PartOfSpeech;

TEST_F(TagTokensTest, AVerbOrANounByItsNeighbours) {
  struct Case {
    const char* sentence;
    const char* word;
    PartOfSpeech part;
  } cases[] = {
      // a subject pronoun before it
      {"Eu refor\xE7o o pedido.", "refor\xE7o", P::Verb}, {"Ele for\xE7" "a a porta.", "for\xE7" "a", P::Verb},
      {"Ela pela o tomate.", "pela", P::Verb},      {"Voc\xEAs acordo", "acordo", P::Verb},
      // a clitic, "não" or an adverb that stands before verbs
      {"N\xE3o me apego a nada.", "apego", P::Verb},   {"Eu o refor\xE7o agora.", "refor\xE7o", P::Verb},
      {"Ele a for\xE7" "a a sair.", "for\xE7" "a", P::Verb},    {"N\xE3o jogo mais.", "jogo", P::Verb},
      {"J\xE1 come\xE7o a entender.", "come\xE7o", P::Verb}, {"Ele nos consolo", "consolo", P::Verb},
      // a relative or a conjunction, no subject
      {"O pedido que refor\xE7o \xE9 justo.", "refor\xE7o", P::Verb},
      {"Quando acordo tarde, perco o \xF4nibus.", "acordo", P::Verb},
      {"A casa onde almo\xE7o \xE9 perto.", "almo\xE7o", P::Verb},
      {"Chego em casa e almo\xE7o.", "almo\xE7o", P::Verb},
      // at the start of a sentence, by what follows
      {"Amanh\xE3 come\xE7o cedo.", "come\xE7o", P::Verb},   {"Refor\xE7o o pedido.", "refor\xE7o", P::Verb},
      {"Jogo bola todo domingo.", "jogo", P::Verb}, {"Gosto de chocolate.", "gosto", P::Verb},
      {"Troco de roupa e saio.", "troco", P::Verb}, {"Refor\xE7o-o amanh\xE3.", "refor\xE7o", P::Verb},
      {"Acordo \xE0s seis.", "acordo", P::Verb},
      {"Jogo de futebol \xE9 divertido.", "jogo", P::Noun}, {"Acordo fechado vale.", "acordo", P::Noun},
      {"Refor\xE7o chegou.", "refor\xE7o", P::Noun},
      // articles, possessives, demonstratives, prepositions, adjectives before it
      {"O refor\xE7o chegou.", "refor\xE7o", P::Noun},    {"Foi um consolo.", "consolo", P::Noun},
      {"Tenho apego \xE0 casa.", "apego", P::Noun},    {"Este jogo \xE9 bom.", "jogo", P::Noun},
      {"Meu esfor\xE7o e seu apego", "apego", P::Noun}, {"Ficou sem consolo.", "consolo", P::Noun},
      {"Um novo come\xE7o.", "come\xE7o", P::Noun},       {"Ganhou o jogo de ontem.", "jogo", P::Noun},
      {"O acordo que assinamos vale.", "acordo", P::Noun}, {"Nos jogos", "jogos", P::Noun},
      {"Fique com o troco.", "troco", P::Noun},     {"Que bom gosto!", "gosto", P::Noun},
      // an infinitive, the contractions, the adverb
      {"Vou colher as frutas.", "colher", P::Verb}, {"\xC9 hora de colher o milho.", "colher", P::Verb},
      {"A colher caiu.", "colher", P::Noun},        {"Uma colher de pau.", "colher", P::Noun},
      {"O pelo do gato.", "pelo", P::Noun},         {"Saiu pela manh\xE3.", "pela", P::Preposition},
      {"Eu pelo o frango.", "pelo", P::Verb},       {"Cerca de dez pessoas.", "cerca", P::Adverb},
      {"O muro cerca o pr\xE9" "dio.", "cerca", P::Verb}, {"A cerca caiu.", "cerca", P::Noun},
  };
  for (const Case& c : cases) EXPECT_EQ(featuresOf(c.sentence, c.word).Part, c.part) << c.sentence;
}

TEST_F(TagTokensTest, SensesTheSentenceShows) {
  struct Case {
    const char* sentence;
    const char* word;
    const char* sense;
  } cases[] = {
      {"Estou com sede.", "sede", ""},           {"Morri de sede.", "sede", ""},
      {"Vamos matar a sede.", "sede", ""},       {"A sede da empresa fica no centro.", "sede", "LOCAL"},
      {"A empresa mudou de sede.", "sede", "LOCAL"}, {"Fui \xE0 sede do clube.", "sede", "LOCAL"},
      {"Sei a li\xE7\xE3o de cor.", "cor", "MEMORIA"}, {"Sabe tudo de cor e salteado.", "cor", "MEMORIA"},
      {"O c\xE9u mudou de cor.", "cor", ""},        {"L\xE1pis de cor.", "cor", ""},
      {"Unte a forma com manteiga.", "forma", "MOLDE"}, {"Uma forma de bolo.", "forma", "MOLDE"},
      {"Desta forma fica melhor.", "forma", ""}, {"A forma do objeto.", "forma", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(featuresOf(c.sentence, c.word).Sense, c.sense) << c.sentence;
}

TEST_F(TagTokensTest, PersonTenseNumberAndGender) {
  const WordFeatures first = featuresOf("Eu refor\xE7o o pedido.", "refor\xE7o");
  EXPECT_EQ(first.Person, 1);
  EXPECT_EQ(first.Number, WordNumber::Singular);
  EXPECT_EQ(first.Time, Tense::Present);
  const WordFeatures plural = featuresOf("Eles for\xE7" "am a porta.", "for\xE7" "am");
  EXPECT_EQ(plural.Part, P::Verb);
  EXPECT_EQ(plural.Person, 3);
  EXPECT_EQ(plural.Number, WordNumber::Plural);
  const WordFeatures past = featuresOf("Eles chegaram cedo.", "chegaram");
  EXPECT_EQ(past.Part, P::Verb);
  EXPECT_EQ(past.Time, Tense::Preterite);
  const WordFeatures second = featuresOf("Tu jogas bem.", "jogas");
  EXPECT_EQ(second.Part, P::Verb) << "after a subject pronoun";
  EXPECT_EQ(second.Person, 2);
  EXPECT_EQ(featuresOf("Vou colher.", "colher").Time, Tense::Infinitive);
  const WordFeatures noun = featuresOf("As casas.", "casas");
  EXPECT_EQ(noun.Part, P::Noun);
  EXPECT_EQ(noun.Number, WordNumber::Plural);
  EXPECT_EQ(noun.Gender, WordGender::Feminine);
  const WordFeatures article = featuresOf("Os jogos.", "Os");
  EXPECT_EQ(article.Part, P::Article);
  EXPECT_EQ(article.Gender, WordGender::Masculine);
  EXPECT_EQ(featuresOf("Belo jogo.", "Belo").Part, P::Adjective);
  EXPECT_EQ(featuresOf("Fala rapidamente.", "rapidamente").Part, P::Adverb);
}

TEST_F(TagTokensTest, MarksAndBoundariesAreLeftAloneAndPartSentences) {
  Tokens tokens = tagged("Foi o jogo. Jogo bola, refor\xE7o.");
  for (const Token& t : tokens) {
    if (t.Text.empty() || !std::isalnum(static_cast<unsigned char>(t.Text[0]))) {
      EXPECT_EQ(t.Features, WordFeatures{}) << t.Text;
    }
  }
  EXPECT_EQ(featuresOf("Foi o jogo. Jogo bola.", "Jogo", 2).Part, P::Verb) << "the point ends the sentence before";
  Tokens empty;
  tagTokens(exceptions, empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
