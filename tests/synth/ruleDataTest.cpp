// The voice's own rule files in data/: what they make of the main spelling regularities of
// Brazilian Portuguese, and that they write only what the br4 database can speak.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ansi.h"
#include "synth/transcribe.h"
#include "synth/voiceData.h"

namespace {

const std::string kData = std::string(VOZUREDA_SOURCE_DIR) + "/data/";

// The br4 phoneme inventory.
const std::set<std::string> kBr4 = {"_",  "a", "@", "an", "b",  "d", "e",  "ee", "en", "f", "g",  "h", "i",
                                    "in", "j", "k", "l",  "lh", "m", "m2", "n",  "nh", "o", "oo", "on",
                                    "p",  "r", "r2", "rr", "s", "s2", "t", "u",  "un", "v", "w",  "x", "y", "z"};

// Written by a rule in front of a phoneme: the stress lengthening stops there.
constexpr char kLengthEnd = '\xA8';

class RuleData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loadVoiceData(ruleFiles({"br4", kData, "portug"}), voice, {VoiceFile::Rules, VoiceFile::Exceptions}),
              std::nullopt);
  }

  // The word's phoneme lines joined by blanks, with the 0xA8 marks that end the stress
  // lengthening written as "~" (or left out, which is how velisa --transcribe shows the word).
  std::string transcribe(const std::string& word, bool withLengthMarks = false) const {
    PhoneLines phones;
    transcribeWordToken(voice, ansi::upper(word), phones);
    std::string result;
    for (const PhoneLine& phone : phones) {
      if (phone.Type == PhoneLine::Kind::WordEnd) continue;
      if (!result.empty()) result += ' ';
      if (phone.Stressed) result += '>';
      if (phone.EndsLengthening && withLengthMarks) result += '~';
      result += phone.Name;
    }
    return result;
  }

  VoiceData voice;
};

TEST_F(RuleData, MainSpellingRegularities) {
  struct Case {
    const char* word;  // Windows-1252
    const char* phonemes;
  } cases[] = {
      // s between vowels, strong r at the start and doubled, coda r and s, final e and o reduced
      {"casa", "k >a z a"},
      {"carro", "k >a rr w"},
      {"rato", "rr >a t w"},
      {"mar", "m >a r2"},
      {"arte", ">a r2 t y"},
      {"festa", "f >ee s2 t a"},
      // digraphs, the coda l, h
      {"chuva", "x >u v a"},
      {"filho", "f >i lh w"},
      {"ninho", "n >i nh w"},
      {"sol", "s >oo w"},
      {"hoje", ">o j y"},
      // nasal vowels and diphthongs
      {"campo", "k >an p w"},
      {"falam", "f >a l @ m2"},
      {"m\xE3o", "m >@ w"},
      {"p\xF5" "e", "p >on y"},
      {"bem", "b >en"},
      {"homens", ">o m en s2"},
      // c, g, gu, qu before front and back vowels
      {"cinema", "s i n >e m a"},
      {"gente", "j >en t y"},
      {"guerra", "g >ee rr a"},
      {"quando", "k w >an d w"},
      {"lingui\xE7" "a", "l in g w >i s a"},
      // the u heard before e in -quent-, -quênc- and quinquênio, silent in banquete
      {"eloquente", "e l o k w >en t y"},
      {"quinqu\xEAnio", "k in k w >e n i w"},
      {"banquete", "b an k >e t y"},
      // x in its values, sc
      {"exame", "e z >a m y"},
      {"xarope", "x a r >oo p y"},
      {"t\xE1xi", "t >a k s i"},
      {"texto", "t >e s2 t w"},
      {"peixe", "p >e y x y"},
      {"nascer", "n a s >e r2"},
      // open and closed o from the ending, consonant pairs br4 lacks
      {"gostoso", "g o s2 t >o z w"},
      {"gostosa", "g o s2 t >oo z a"},
      {"abd\xF4men", "a b y d >o m en"},
      {"pneu", "p y n >e w"},
      // glides and hiatus
      {"praia", "p r >a y a"},
      {"rainha", "rr a >i nh a"},
      {"ideia", "i d >ee y a"},
      // the exception dictionary: a demonstrative, an acronym, a tilde beside an acute accent
      {"este", ">e s2 t y"},
      {"cpf", "s e p e >ee f y"},
      {"\xF3rg\xE3o", ">oo r2 g @ w"},
      {"oxal\xE1", "o x a l >a"},
  };
  for (const auto& c : cases) EXPECT_EQ(transcribe(c.word), c.phonemes) << ansi::toUtf8(c.word);
}

// Endings, derivations and loan spellings that tell the quality of a stressed e or o, shown on
// words of each family, with the near neighbours the rules must leave alone.
TEST_F(RuleData, EndingsAndLoanSpellingsTellTheMidVowels) {
  struct Case {
    const char* word;  // Windows-1252
    const char* phonemes;
  } cases[] = {
      // English ee and oo are long i and u; the Portuguese ee and oo are a hiatus
      {"jeep", "j >i p"},
      {"coffee", "k o f >i"},
      {"boot", "b >u t"},
      {"reeditar", "rr e e d i t >a r2"},
      {"voo", "v >o w"},
      {"\xE1lcool", ">a w k oo w"},
      // endings that open the stressed vowel, and the closed words beside them
      {"flecha", "f l >ee x a"},
      {"fecha", "f >e x a"},
      {"rocha", "rr >oo x a"},
      {"manopla", "m a n >oo p l a"},
      {"peroba", "p e r >oo b a"},
      {"arroba", "a rr >o b a"},
      {"terremoto", "t e rr e m >oo t w"},
      {"condessa", "k on d >e s a"},
      {"confessa", "k on f >ee s a"},
      {"modelo", "m o d >e l w"},
      // -eta and -eto after a vowel are learned and open, after a consonant mostly diminutive
      {"dieta", "d i >ee t a"},
      {"quieto", "k i >ee t w"},
      {"poeta", "p o >ee t a"},
      {"caneta", "k a n >e t a"},
      {"dueto", "d u >e t w"},
      {"octeto", "o k t >e t w"},
      {"bisneto", "b i s2 n >ee t w"},
      {"soneto", "s o n >e t w"},
      {"chefe", "x >ee f y"},
      // -oÃ§a is open but in moÃ§a
      {"carro\xE7" "a", "k a rr >oo s a"},
      {"mo\xE7" "as", "m >o s a s2"},
      // -mente keeps the vowel of its adjective, -velmente stays unstressed
      {"fielmente", "f i ee w m >en t y"},
      {"genericamente", "j e n ee r i k a m >en t y"},
      {"possivelmente", "p o s i v e w m >en t y"},
      // the -am and -em of the present keep the open o of the verb, the plural that of -oz
      {"formam", "f >oo r2 m @ m2"},
      {"bebem", "b >ee b en"},
      {"mexe", "m >ee x y"},
      {"correm", "k >oo rr en"},
      {"escolhem", "e s2 k >oo lh en"},
      {"mordem", "m >oo r2 d en"},
      {"ordem", ">oo r2 d en"},
      {"desordem", "d e z >oo r2 d en"},
      {"jovens", "j >oo v en s2"},
      {"vozes", "v >oo z y s2"},
      {"volto", "v >oo w t w"},
      {"envolto", "en v >o w t w"},
      // the past endings of the regular -er verbs are closed, those of the strong verbs open
      {"vivesse", "v i v >e s y"},
      {"tivesse", "t i v >ee s y"},
      {"comeste", "k o m >e s2 t y"},
      {"promessa", "p r o m >ee s a"},
      // -erem: closed in the regular verbs, open in the strong ones and the present of -erir, querer
      {"comerem", "k o m >e r en"},
      {"venderem", "v en d >e r en"},
      {"fizerem", "f i z >ee r en"},
      {"derem", "d >ee r en"},
      {"preferem", "p r e f >ee r en"},
      {"querem", "k >ee r en"},
      {"esperem", "e s2 p >ee r en"},
      // -eram: closed in the past of the regular -er verbs, open in the strong verbs and the -ar verbs
      {"escreveram", "e s2 k r e v >e r @ m2"},
      {"bateram", "b a t >e r @ m2"},
      {"trouxeram", "t r o w s >ee r @ m2"},
      {"aceleram", "a s e l >ee r @ m2"},
      {"consideres", "k on s i d >ee r y s2"},
      {"romperem", "rr on p >e r en"},
      // the subjunctive -oste, -olte of the -ar verbs is open
      {"goste", "g >oo s2 t y"},
      {"voltes", "v >oo w t y s2"},
      // -pe\xE7a, -pe\xE7o of pedir and its kin are open, pre\xE7o closed
      {"pe\xE7" "a", "p >ee s a"},
      {"impe\xE7o", "in p >ee s w"},
      {"pre\xE7o", "p r >e s w"},
      // -eia is open in the learned nouns, closed in the forms of the -ear verbs
      {"geleia", "j e l >ee y a"},
      {"plateia", "p l a t >ee y a"},
      {"chateia", "x a t >e y a"},
      {"penteia", "p en t >e y a"},
      {"golpeia", "g o w p >e y a"},
      {"colcheia", "k o w x >e y a"},
      {"passeia", "p a s >e y a"},
      {"odisseia", "o d i s >ee y a"},
      {"nomeia", "n o m >e y a"},
      {"colmeia", "k o w m >ee y a"},
      {"incendeia", "in s en d >e y a"},
      {"anseia", "an s >e y a"},
      {"bronzeia", "b r on z >e y a"},
      // learned prefixes keep their open e, except in the old -logia words and the word itself
      {"tecnocrata", "t ee k n o k r >a t a"},
      {"tecnologia", "t e k n o l o j >i a"},
      {"termodin\xE2mica", "t ee r2 m o d i n >a m i k a"},
      {"termos", "t >e r2 m w s2"},
      // x at the end: -oxo, -oxa is x, the Greek -doxo ks; trouxe has s, trouxa x
      {"muxoxo", "m u x >o x w"},
      {"paradoxo", "p a r a d >oo k s w"},
      {"trouxa", "t r >o w x a"},
      {"trouxe", "t r >o w s y"},
      // x between vowels that repeats the x of the word is x, not the learned ks of axila
      {"xaxim", "x a x >in"},
      {"maxixe", "m a x >i x y"},
      {"axila", "a k s >i l a"},
      // vexame has x, convexo ks like the other -exo
      {"vexame", "v e x >a m y"},
      {"convexo", "k on v >ee k s w"},
      {"bexiga", "b e x >i g a"},
      // the u of gu is heard in pinguim, unguento and bilÃ­ngue, not in sangue
      {"pinguim", "p in g w >in"},
      {"unguento", "un g w >en t w"},
      {"bil\xEDngue", "b i l >in g w y"},
      {"sangue", "s >an g y"},
      // the m of c\xE3imbra only nasalises the diphthong
      {"c\xE3imbra", "k >@ y b r a"},
      // an e or o after the stressed syllable is closed also behind a digraph or in hiatus with
      // the accented vowel, whatever ending follows
      {"n\xEDquel", "n >i k e w"},
      {"v\xED" "deo", "v >i d e w"},
      {"var\xEDola", "v a r >i o l a"},
      {"aur\xE9ola", "a w r >ee o l a"},
      // endings that open the stressed vowel hold at the end of the word only: completa, but
      // completar; ergue, but erguer
      {"completa", "k on p l >ee t a"},
      {"completar", "k on p l e t >a r2"},
      // -eta after orr and irr is open, after arr the closed diminutive
      {"correta", "k o rr >ee t a"},
      {"semirreta", "s e m i rr >ee t a"},
      {"carreta", "k a rr >e t a"},
      {"secretaria", "s e k r e t a r >i a"},
      {"ergue", ">ee r2 g y"},
      {"erguer", "e r2 g >e r2"},
      {"cerque", "s >ee r2 k y"},
      {"cerqueira", "s e r2 k >e y r a"},
      // -essem is open like -esse, save in the regular -er verbs; golpe, colo, -efa, tetra-
      {"fizessem", "f i z >ee s en"},
      {"interessem", "in t e r >ee s en"},
      {"comessem", "k o m >e s en"},
      {"golpe", "g >oo w p y"},
      {"protocolo", "p r o t o k >oo l w"},
      {"tarefa", "t a r >ee f a"},
      {"tetraedro", "t ee t r a >ee d r w"},
      // the final -ex is open, also after an accent; loan spellings Portuguese never has
      {"c\xF3rtex", "k >oo r2 t ee k s2"},
      {"l\xE1tex", "l >a t ee k s2"},
      {"rock", "rr >oo k y"},
      {"bot", "b >oo t"},
      {"best", "b >ee s2 t"},
      // sc and xc before \xEA are s, as before e; the x of exs- is silent
      {"adolesc\xEAncia", "a d o l e s >en s i a"},
      {"exc\xEAntrico", "e s >en t r i k w"},
      {"exsudar", "e s u d >a r2"},
      // English i and y before a consonant and a silent e
      {"strike", "i s2 t r >a y k y"},
      {"bytes", "b >a y t y s2"},
      {"megabyte", "m e g >a b a y t y"},
      // English h before ack and igh is the strong r, the Portuguese h is silent
      {"hackear", "rr a k e >a r2"},
      {"highlander", "rr a y l an d >e r2"},
      {"hotel", "o t >ee w"},
      // English -tion and -igh
      {"station", "i s2 t e y x >on"},
      {"light", "l >a y t"},
  };
  for (const auto& c : cases) EXPECT_EQ(transcribe(c.word), c.phonemes) << ansi::toUtf8(c.word);
}

TEST_F(RuleData, DerivedWordsKeepTheMidVowelOfTheirBase) {
  struct Case {
    const char* word;  // Windows-1252
    const char* phonemes;
  } cases[] = {
      // -inho, -inha in place of the base's final vowel: moda, cova, bola, moleca (qu for c), copo
      {"modinha", "m oo d >i nh a"},
      {"covinha", "k oo v >i nh a"},
      {"bolinhas", "b oo l >i nh a s2"},
      {"molequinha", "m o l ee k >i nh a"},
      {"copinho", "k oo p >i nh w"},
      // closed bases stay closed, read by the dictionary as well (preto, bolo, cabeça)
      {"pretinho", "p r e t >i nh w"},
      {"bolinho", "b o l >i nh w"},
      {"cabecinha", "k a b e s >i nh a"},
      // -zinho after the whole base: neve, mulheres, papel
      {"nevezinha", "n ee v e z >i nh a"},
      {"mulherezinhas", "m u lh ee r e z >i nh a s2"},
      {"papelzinho", "p a p ee w z >i nh w"},
      // the frequent ones from a word whose stressed final vowel lost its accent: caf\xE9, s\xF3
      {"cafezinho", "k a f ee z >i nh w"},
      {"sozinho", "s oo z >i nh w"},
      // the -s and -m forms keep the stressed vowel of the form without them (leva, mostra, seca)
      {"levam", "l >ee v @ m2"},
      {"mostram", "m >oo s2 t r @ m2"},
      {"mostras", "m >oo s2 t r a s2"},
      {"secam", "s >e k @ m2"},
      {"mostrem", "m >oo s2 t r en"},
      // only an open vowel is taken: gostem keeps its own; the -es of flores is a plural of its own;
      // qu and x keep their reading before the vowel
      {"gostem", "g >oo s2 t en"},
      {"flores", "f l >o r y s2"},
      {"pequenas", "p e k >e n a s2"},
      {"trouxeram", "t r o w s >ee r @ m2"},
      // after a prefix, the dictionary's vowel of the word that follows (gota, foco, solo); des- is
      // left out, despesa is no des- + pesa
      {"antigota", "an t i g >o t a"},
      {"autofoco", "a w t o f >oo k w"},
      {"subsolos", "s u b s >oo l w s2"},
      {"despesa", "d e s2 p >e z a"},
      // no diminutive of a base: flor or flora, a vowel before -inho, a base of one syllable
      {"florinha", "f l o r >i nh a"},
      {"moinho", "m o >i nh w"},
      {"cozinha", "k o z >i nh a"},
  };
  for (const auto& c : cases) EXPECT_EQ(transcribe(c.word), c.phonemes) << ansi::toUtf8(c.word);
}

// An output longer than the engine applies would lose phonemes without notice, and a symbol the
// database lacks would be replaced by silence.
TEST_F(RuleData, RulesWriteOnlyBr4PhonemesWithinTheAppliedLength) {
  size_t rules = 0;
  for (const SoundRuleList& list : voice.rules.ByFirstLetter) {
    for (const SoundRule& rule : list) {
      ++rules;
      const std::string where = ansi::toUtf8(rule.Left + "(" + rule.Target + ")" + rule.Right + "=" + rule.Output);
      EXPECT_LE(rule.Output.size(), kRuleOutputApplied) << where;
      if (rule.Output.empty()) continue;
      std::stringstream parts(rule.Output);
      std::string phoneme;
      while (std::getline(parts, phoneme, '&')) {
        if (!phoneme.empty() && phoneme[0] == kLengthEnd) phoneme.erase(0, 1);
        EXPECT_TRUE(kBr4.count(phoneme)) << where << ": " << phoneme;
      }
    }
  }
  EXPECT_GT(rules, 300u);
}

// The stress lengthening covers the stressed syllable only: every syllable after it starts with
// a mark that ends it (shown as "~"), while the coda and glide of the stressed syllable keep it.
TEST_F(RuleData, LengtheningEndsWithTheStressedSyllable) {
  struct Case {
    const char* word;  // Windows-1252
    const char* phonemes;
  } cases[] = {
      {"casa", "~k >a ~z a"},
      {"hist\xF3rias", "i s2 ~t >oo ~r i ~a s2"},  // two syllables after the stress
      {"carro", "~k >a ~rr w"},
      {"arte", ">a r2 ~t y"},                    // the coda r stays in the stressed syllable
      {"pacto", "~p >a k ~t w"},                 // so does the k of a consonant pair
      {"sexo", "~s >ee k ~s w"},                 // and the k of x = ks
      {"praia", "~p ~r >a y ~a"},                // the glide stays, the vowel after it does not
      {"pessoa", "~p e ~s >o ~a"},               // hiatus: a vowel that is a syllable of its own
      {"frio", "~f ~r >i ~w"},
      {"abd\xF4men", "a ~b y ~d >o ~m en"},     // the vowel a missing diphone needs is a syllable
      {"mais", "~m >a y s2"},
      {"falam", "~f >a ~l @ m2"},
  };
  for (const auto& c : cases) EXPECT_EQ(transcribe(c.word, true), c.phonemes) << ansi::toUtf8(c.word);
}

// End to end through the prosody stage: only the phonemes of the stressed syllable are longer
// than the duration table says.
TEST_F(RuleData, OnlyTheStressedSyllableIsLengthened) {
  ASSERT_TRUE(loadProsody(kData + "portug.pro", voice.prosody));
  ASSERT_TRUE(loadDiphones(kData + "portug.dfn", voice.diphones));
  PhoneLineCarry carry;
  struct Case {
    const char* word;  // Windows-1252, at most 9 letters so that nothing is shortened
    std::vector<std::string> lengthened;
  } cases[] = {
      {"hist\xF3rias", {"oo"}}, {"casa", {"a"}},          {"arte", {"a", "r2"}},
      {"pessoa", {"o"}},         {"caf\xE9", {"ee"}},     {"mais", {"a", "y", "s2"}},
      {"m\xFAsica", {"u"}},     {"trabalho", {"a"}},      {"pacto", {"a", "k"}},
  };
  for (const auto& c : cases) {
    PhoneLines lines = {PhoneLine::word(c.word, "555")};
    transcribeWordToken(voice, ansi::upper(c.word), lines);
    std::vector<std::string> lengthened;
    for (const PhoneLine& line : makePhonemeLines(voice, carry, lines, 1.0, 1.0)) {
      if (line.Type != PhoneLine::Kind::Phone) continue;
      if (line.DurationMs > PhonemeDuration(voice.prosody, line.Name)) lengthened.push_back(line.Name);
    }
    EXPECT_EQ(lengthened, c.lengthened) << ansi::toUtf8(c.word);
  }
}

// The loader cuts a context or target longer than five characters without notice, which would
// silently change what the rule means.
TEST(RuleDataFile, ContextsAndTargetsFitTheirCapacity) {
  std::ifstream file(kData + "portug.nrl", std::ios::binary);
  ASSERT_TRUE(file.is_open());
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const size_t open = line.find('('), close = line.find(')'), equals = line.find('=');
    ASSERT_TRUE(open != std::string::npos && close > open && equals > close) << "line " << number;
    EXPECT_LE(open, kRuleLeftCapacity) << "line " << number;
    EXPECT_LE(close - open - 1, kRuleTargetCapacity) << "line " << number;
    EXPECT_LE(equals - close - 1, kRuleRightCapacity) << "line " << number;
  }
}

// Every letter that Portuguese text may bring has a rule, so none is dropped; h alone is silent.
TEST_F(RuleData, EveryLetterIsSpoken) {
  const std::string letters =
      "ABCDEFGIJKLMNOPQRSTUVWXYZ\xC0\xC1\xC2\xC3\xC7\xC9\xCA\xCD\xD3\xD4\xD5\xDA\xDC";
  for (char letter : letters) {
    std::string word(1, letter);
    StringList lines;
    transcribeWord(voice.rules, word, 0, lines);
    ASSERT_GE(lines.size(), 2u) << ansi::toUtf8(word);
    EXPECT_FALSE(lines.front().empty()) << ansi::toUtf8(word);
  }
}

// An entry whose written form the rules cannot read would make the word worse than no entry.
TEST_F(RuleData, EveryExceptionTranscribesToBr4Phonemes) {
  std::ifstream file(kData + "portug.exc", std::ios::binary);
  ASSERT_TRUE(file.is_open());
  std::string line;
  size_t lines = 0;
  while (std::getline(file, line)) {
    if (!line.empty()) ++lines;  // the loader keeps every non-empty line, remarks included
    const size_t equals = line.find('=');
    // A heading is a line without "="; one with "=" would be loaded as an entry.
    if (!line.empty() && line[0] == ';') {
      EXPECT_EQ(equals, std::string::npos) << line;
      continue;
    }
    if (equals == std::string::npos) continue;
    const std::string word = line.substr(0, equals);
    std::istringstream phonemes(transcribe(word));
    std::string p;
    size_t count = 0;
    while (phonemes >> p) {
      if (p[0] == '>') p.erase(0, 1);
      EXPECT_TRUE(kBr4.count(p)) << ansi::toUtf8(word) << ": " << p;
      ++count;
    }
    EXPECT_GT(count, 1u) << ansi::toUtf8(word);
  }
  EXPECT_EQ(lines, voice.exceptions.Entries.size());
}

}  // namespace
