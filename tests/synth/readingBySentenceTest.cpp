// Velisa's data read by the sentence: words whose stressed vowel opens or closes with their part
// (eu reforço, o reforço), their number (caroço, caroços) or their meaning (sede), through every
// text stage on the real rule files.
#include <gtest/gtest.h>

#include <string>

#include "common/ansi.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"

namespace {

// The build supplies the source folder, so the tests read the project's own rule files and a
// change to those files can make them fail.
const std::string kData = std::string(VOZUREDA_SOURCE_DIR) + "/data/";

// Each test gives whole sentences to the pipeline and compares the stressed phone of one word. The
// same spelling recurs across the tests with the other vowel, so a rule changed to mend one
// reading should be checked against all of them.
class ReadingBySentence : public ::testing::Test {
 protected:
  // An empty result means the data loaded. A fatal failure here makes GoogleTest skip the test
  // body, so no sentence runs on a half-loaded voice.
  void SetUp() override { ASSERT_EQ(loadVoiceData(ruleFiles({"br4", kData, "portug"}), voice), std::nullopt); }

  // The stressed phone of the n-th (from 1) occurrence of the word, as the pipeline says it.
  std::string stressedVowel(const std::string& sentence, const std::string& word, int nth = 1) const {
    const PhoneLines lines = textToPhonemes(voice, sentence);
    for (size_t i = 0; i < lines.size(); ++i) {
      // The order of the conditions matters: nth is lowered only on a line whose name matches.
      // With nth = 2 the first match leaves 1 and is passed over, and the second leaves 0 and is
      // used.
      if (lines[i].Type != PhoneLine::Kind::Word || ansi::lower(lines[i].Name) != ansi::lower(word) || --nth > 0) continue;
      // Stops at the first line that is not a phone, so the stress of a following word is never
      // taken for this one's.
      for (size_t j = i + 1; j < lines.size() && lines[j].Type == PhoneLine::Kind::Phone; ++j)
        if (lines[j].Stressed) return lines[j].Name;
      // Neither this text nor the one below is a phone name, so the comparison fails and its
      // message tells which step went wrong.
      return "(none)";
    }
    return "(no such word)";
  }

  struct Case {
    const char* sentence;
    const char* word;
    const char* vowel;  // oo, ee open; o, e closed
  };

  void check(std::initializer_list<Case> cases) const {
    // The checks are not fatal, so one run lists every misread sentence.
    for (const Case& c : cases) EXPECT_EQ(stressedVowel(c.sentence, c.word), c.vowel) << c.sentence << " [" << c.word << "]";
  }

  VoiceData voice;
};

TEST_F(ReadingBySentence, VerbsWithASubjectOpenTheVowelTheNounKeepsClosed) {
  check({
      {"Eu refor\xE7o o pedido.", "refor\xE7o", "oo"}, {"Eu consolo a crian\xE7" "a.", "consolo", "oo"},
      {"Eu jogo futebol.", "jogo", "oo"},        {"Eu come\xE7o amanh\xE3.", "come\xE7o", "ee"},
      {"Eu aperto o bot\xE3o.", "aperto", "ee"},    {"Eu governo a cidade.", "governo", "ee"},
      {"Ele for\xE7" "a a porta.", "for\xE7" "a", "oo"},     {"Ela pela o tomate.", "pela", "ee"},
      {"Ela cerca o pr\xE9" "dio.", "cerca", "ee"},    {"Eles almo\xE7" "am cedo.", "almo\xE7" "am", "oo"},
  });
}

// Several words return from the test above with the closed vowel: "Eu jogo" has oo, "Este jogo"
// has o.
TEST_F(ReadingBySentence, NounsAfterDeterminersPrepositionsAndAdjectives) {
  check({
      {"O refor\xE7o chegou.", "refor\xE7o", "o"},     {"Foi um consolo.", "consolo", "o"},
      {"Tenho apego \xE0 casa.", "apego", "e"},     {"Meu esfor\xE7o valeu.", "esfor\xE7o", "o"},
      {"Este jogo \xE9 bom.", "jogo", "o"},         {"Preciso de sossego.", "sossego", "e"},
      {"Um grande esfor\xE7o.", "esfor\xE7o", "o"},    {"Senti um aperto no peito.", "aperto", "e"},
      {"A for\xE7" "a do vento.", "for\xE7" "a", "o"},       {"A seca atingiu o sert\xE3o.", "seca", "e"},
  });
}

// "Eu o refor\xE7o agora" expects oo although "O refor\xE7o chegou" expects o, so the word just
// before is not enough to decide. A first word can go either way too, as "Refor\xE7o o" and "Jogo
// de" show.
TEST_F(ReadingBySentence, VerbsAfterCliticsNegationRelativesAndWithoutSubject) {
  check({
      {"N\xE3o me apego a nada.", "apego", "ee"},   {"Me esfor\xE7o muito.", "esfor\xE7o", "oo"},
      {"N\xE3o refor\xE7o esse pedido.", "refor\xE7o", "oo"}, {"Eu o refor\xE7o agora.", "refor\xE7o", "oo"},
      {"O pedido que refor\xE7o \xE9 justo.", "refor\xE7o", "oo"}, {"A hora em que acordo varia.", "acordo", "oo"},
      {"Amanh\xE3 come\xE7o cedo.", "come\xE7o", "ee"},   {"Quando acordo tarde, perco o \xF4nibus.", "acordo", "oo"},
      {"Refor\xE7o o pedido.", "refor\xE7o", "oo"},    {"Jogo de futebol \xE9 divertido.", "jogo", "o"},
  });
}

// The spelling of a plural does not tell its vowel: "ovos" opens and "lobos" stays closed.
TEST_F(ReadingBySentence, PluralAndFeminineMetaphonyAndPluralsThatStayClosed) {
  check({
      {"O caro\xE7o.", "caro\xE7o", "o"},   {"Os caro\xE7os.", "caro\xE7os", "oo"}, {"O miolo.", "miolo", "o"},
      {"Os miolos.", "miolos", "oo"}, {"Os ovos.", "ovos", "oo"},       {"A porca.", "porca", "oo"},
      {"Os corpos.", "corpos", "oo"}, {"Os ossos.", "ossos", "oo"},     {"Os sopros.", "sopros", "o"},
      {"Os rolos.", "rolos", "o"},    {"Os bolos.", "bolos", "o"},      {"Os gostos.", "gostos", "o"},
      {"Os esposos.", "esposos", "o"}, {"Os lobos.", "lobos", "o"},
  });
}

// Both sentences with "de cor" have the same two words at their end, so only what comes earlier
// can tell oo from o.
TEST_F(ReadingBySentence, HomographsByMeaning) {
  check({
      {"Estou com sede.", "sede", "e"},          {"A sede da empresa fica no centro.", "sede", "ee"},
      {"A colher caiu.", "colher", "ee"},        {"Vou colher as frutas.", "colher", "e"},
      {"Sei a li\xE7\xE3o de cor.", "cor", "oo"},      {"O c\xE9u mudou de cor.", "cor", "o"},
      {"Cerca de dez pessoas.", "cerca", "e"},   {"O muro cerca o pr\xE9" "dio.", "cerca", "ee"},
      {"Unte a forma com manteiga.", "forma", "o"}, {"Desta forma fica melhor.", "forma", "oo"},
  });
}

TEST_F(ReadingBySentence, TheLetterNamesWithACircumflexAreClosed) {
  const PhoneLines ecirc = textToPhonemes(voice, "\xEA");
  const PhoneLines ocirc = textToPhonemes(voice, "\xF4");
  // Goes by name alone and ignores stress, returning the first e or o phone, open or closed.
  auto firstVowel = [](const PhoneLines& lines) {
    for (const PhoneLine& l : lines)
      if (l.Type == PhoneLine::Kind::Phone && (l.Name == "e" || l.Name == "ee" || l.Name == "o" || l.Name == "oo"))
        return l.Name;
    // Wrapped in std::string because both returns of the lambda must have the same type for it to
    // be deduced.
    return std::string("(none)");
  };
  EXPECT_EQ(firstVowel(ecirc), "e");
  EXPECT_EQ(firstVowel(ocirc), "o");
  // The acute letter must still be open, which shows that the closed result belongs to the
  // circumflex.
  EXPECT_EQ(firstVowel(textToPhonemes(voice, "\xE9")), "ee");
}

}  // namespace
