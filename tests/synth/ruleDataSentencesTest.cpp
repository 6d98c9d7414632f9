// Velisa's own data files (data/portug.*) doing their job end to end: sentences run through every
// text stage, from normalisation to the MBROLA lines, and the facts that matter are checked: the
// words that numbers and abbreviations become, the pauses, the linking of words, the melody of
// statements and questions, and that the database holds every diphone the lines ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "synth/textPipeline.h"
#include "synth/voiceData.h"

namespace {

const std::string kData = std::string(VOZUREDA_SOURCE_DIR) + "/data/";

// The server's neutral rate gives this duration factor; pitch factor 1.
constexpr double kNeutralDuration = 0.8;

struct Phone {
  std::string name;
  int ms = 0;
  std::vector<std::pair<int, int>> targets;  // (percent of the phone, Hz)
};

// One header of the output (a word, a punctuation mark or a boundary) with the lines after it.
struct Segment {
  std::string token;
  std::vector<Phone> phones;
};

std::vector<Segment> parse(const PhoneLines& lines) {
  std::vector<Segment> out;
  for (const PhoneLine& line : lines) {
    if (line.Type == PhoneLine::Kind::WordEnd) continue;
    if (line.Type == PhoneLine::Kind::Word) {
      out.push_back({line.Name, {}});
      continue;
    }
    Phone p;
    p.name = line.Name;
    p.ms = static_cast<int>(line.DurationMs);
    for (const PitchTarget& target : line.Pitch) p.targets.emplace_back(target.Percent, static_cast<int>(target.Hertz));
    if (out.empty()) out.push_back({"", {}});
    out.back().phones.push_back(p);
  }
  return out;
}

std::vector<Segment> speak(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text) {
  return parse(textToPhonemeLines(voice, carry, text, kNeutralDuration, 1.0));
}

std::string collapseBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const Segment* wordNamed(const std::vector<Segment>& segs, const std::string& token) {
  for (const Segment& s : segs)
    if (s.token == token) return &s;
  return nullptr;
}

// The pitch targets of the words of a sentence, in order, leaving out the pauses.
std::vector<int> wordTargets(const std::vector<Segment>& segs) {
  std::vector<int> hz;
  for (const Segment& s : segs)
    for (const Phone& p : s.phones)
      if (p.name != "_")
        for (auto [at, f] : p.targets) hz.push_back(f);
  return hz;
}

// The target the generator puts on a word's stressed phoneme (at 80 % of it); 0 when none.
int stressTarget(const Segment& word) {
  for (const Phone& p : word.phones)
    for (auto [at, hz] : p.targets)
      if (at == 80) return hz;
  return 0;
}

const Segment& lastWord(const std::vector<Segment>& segs) {
  for (auto it = segs.rbegin(); it != segs.rend(); ++it)
    if (std::any_of(it->phones.begin(), it->phones.end(), [](const Phone& p) { return p.name != "_"; }))
      return *it;
  static const Segment none;
  ADD_FAILURE() << "no word in the output";
  return none;
}

class RuleDataSentences : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(loadVoiceData(ruleFiles({"br4", kData, "portug"}), voice), std::nullopt); }

  VoiceData voice;
  PhoneLineCarry carry;  // of the texts spoken in one test
};

// ---- The files themselves

TEST_F(RuleDataSentences, ProsodyTablesAreWellFormed) {
  // Every symbol of the database has a duration of its own, not the 100 ms of a missing entry.
  std::set<std::string> symbols;
  for (const std::string& pair : *voice.diphones.List) {
    auto dash = pair.find('-', 1);
    symbols.insert(pair.substr(0, dash));
    symbols.insert(pair.substr(dash + 1));
  }
  symbols.erase("_");  // a lone "_" is always 100 ms; its kinds are checked below
  EXPECT_EQ(symbols.size(), 38u);
  for (const std::string& s : symbols)
    EXPECT_TRUE(std::any_of(voice.prosody.DurationTable.begin(), voice.prosody.DurationTable.end(),
                            [&](const DurationEntry& d) { return d.Phoneme == s; }))
        << s << " has no duration";
  for (const char* pause : {"__", "_,", "_.", "_?", "_!", "_;", "_:", "_(", "_)"})
    EXPECT_TRUE(std::any_of(voice.prosody.DurationTable.begin(), voice.prosody.DurationTable.end(),
                            [&](const DurationEntry& d) { return d.Phoneme == pause; }))
        << pause << " has no duration";

  // Key codes are two characters; every pattern is three digits, or "?" and two digits.
  std::set<std::string> codes = {"XX", "--", "..", ",,", "??", "!!", ";;", "::", "((", "))", ".-"};
  for (const KeyEntry& k : voice.prosody.KeyTable) {
    EXPECT_EQ(k.Code.size(), 2u) << k.Word;
    codes.insert(k.Code);
  }
  for (const PatternRule& p : voice.prosody.SpecTable) {
    ASSERT_EQ(p.Pattern.size(), 3u) << p.PrevCode << "|" << p.CurCode << "|" << p.NextCode;
    EXPECT_TRUE(p.Pattern[0] == '?' || std::isdigit(static_cast<unsigned char>(p.Pattern[0])));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p.Pattern[1])) &&
                std::isdigit(static_cast<unsigned char>(p.Pattern[2])))
        << p.Pattern;
    for (const std::string* c : {&p.PrevCode, &p.CurCode, &p.NextCode})
      EXPECT_TRUE(c->empty() || codes.count(*c)) << "unknown code '" << *c << "'";
  }
  // Digit 0 places no target; the others climb, so a higher digit is always a higher pitch.
  EXPECT_EQ(voice.prosody.HertzTable[0], 0);
  for (int d = 2; d <= 9; ++d) EXPECT_GT(voice.prosody.HertzTable[d], voice.prosody.HertzTable[d - 1]) << d;
}

TEST_F(RuleDataSentences, DiphoneListIsTheDatabases) {
  // Facts of br4 that the rules and the bridge rely on.
  EXPECT_EQ(voice.diphones.List->size(), 1026u);
  for (const char* held : {"_-_", "@-w", "@-y", "@-m2", "on-y", "r2-_", "s2-_", "t-i", "d-y", "a-r2", "k-s"})
    EXPECT_TRUE(hasDiphone(voice.diphones, held)) << held;
  for (const char* missing : {"en-y", "un-y", "in-y", "an-y", "an-w", "a-m2", "_-m2", "_-r2", "_-s2", "m-_",
                              "r-_", "z-_", "b-d", "g-n", "t-m", "r-t", "z-m"})
    EXPECT_FALSE(hasDiphone(voice.diphones, missing)) << missing;
}

// ---- Numbers and abbreviations

TEST_F(RuleDataSentences, NumbersAndAbbreviationsBecomeWords) {
  struct Row {
    const char* text;
    const char* words;
  };
  const Row rows[] = {
      {"Tenho 40 anos.", "Tenho quarenta anos."},
      {"Custa 1.000 reais.", "Custa mil reais."},
      {"O 1\xBA lugar e a 2\xAA vez.", "O primeiro lugar e a segunda vez."},
      {"O Sr. Silva e a Sra. Costa chegaram.", "O senhor Silva e a senhora Costa chegaram."},
      {"A Dra. Helena mora na Av. Atl\xE2ntica.", "A doutora Helena mora na avenida Atl\xE2ntica."},
      {"AV. PAULISTA, 1500", "avenida PAULISTA, mil e quinhentos"},
      {"Fica a 5 km. de casa.", "Fica a cinco quil\xF4metros de casa."},
      {"Reuni\xE3o na seg. \xE0s 10 horas.", "Reuni\xE3o na segunda feira \xE0s dez horas."},
      {"Chega em 15 de jan. de manh\xE3.", "Chega em quinze de janeiro de manh\xE3."},
      {"Leia o cap. 3 e a p\xE1g. 20 depois.", "Leia o cap\xEDtulo tr\xEAs e a p\xE1gina vinte depois."},
      {"Prof. Dr. Lima, etc. e tal.", "professor doutor Lima, etc\xE9tera e tal."},
      {"O Exmo. Sr. Governador.", "O excelent\xEDssimo senhor Governador."},
      // Words that would also be abbreviations stay words where they end a sentence.
      {"Vimos o mar. Depois fomos.", "Vimos o mar. Depois fomos."},
      {"Ele tem dez. Ela tem onze.", "Ele tem dez. Ela tem onze."},
      {"Preciso ir. Vamos ver. Tenho um dom. Ter.", "Preciso ir. Vamos ver. Tenho um dom. Ter."},
      {"Quero um par. Vou com. No.", "Quero um par. Vou com. No."},
  };
  for (const Row& r : rows) EXPECT_EQ(collapseBlanks(normaliseText(voice, r.text)), r.words) << r.text;
}

TEST_F(RuleDataSentences, EveryAbbreviationExpandsBeforeAPointAndABlank) {
  // Each line of the file, as a text would have it: "um Sr. e".
  std::ifstream abr(kData + "portug.abr", std::ios::binary);
  std::string line;
  int n = 0;
  while (std::getline(abr, line)) {
    if (line.empty() || line[0] == ';' || line.find('=') == std::string::npos) continue;
    std::string abbreviation = line.substr(0, line.find('='));
    EXPECT_EQ(abbreviation.find('.'), std::string::npos) << line << ": written without its point";
    std::string expansion = line.substr(line.find('=') + 1);
    EXPECT_EQ(expansion.find('-'), std::string::npos) << line << ": a hyphen would cut the phrase";
    EXPECT_EQ(collapseBlanks(normaliseText(voice, "um " + abbreviation + ". e")), "um " + expansion + " e") << line;
    ++n;
  }
  EXPECT_GT(n, 150);
}

// ---- Pauses

TEST_F(RuleDataSentences, PunctuationGivesPausesOfItsWeight) {
  auto pauseAfter = [this](const std::string& text, const std::string& mark) {
    for (const Segment& s : speak(voice, carry, text))
      if (s.token == mark && !s.phones.empty() && s.phones[0].name == "_") return s.phones[0].ms;
    ADD_FAILURE() << "no pause for '" << mark << "' in " << text;
    return 0;
  };
  int comma = pauseAfter("Quando chegou, comeu.", ",");
  int semicolon = pauseAfter("Chegou cedo; saiu tarde.", ";");
  int colon = pauseAfter("Disse assim: volto logo.", ":");
  int stop = pauseAfter("Chegou. Saiu.", ".");
  int question = pauseAfter("Chegou? Saiu.", "?");
  int exclamation = pauseAfter("Chegou! Saiu.", "!");
  EXPECT_GE(comma, 180);
  EXPECT_LT(comma, colon);
  EXPECT_LT(colon, semicolon);
  EXPECT_LT(semicolon, stop);
  EXPECT_GE(stop, 400);
  EXPECT_EQ(question, stop);
  EXPECT_EQ(exclamation, stop);

  // Between words with no punctuation there is no silence, only the bridges of missing diphones.
  for (const Segment& s : speak(voice, carry, "A menina comprou o livro de hist\xF3rias na feira de domingo."))
    if (s.token != "." && !s.token.empty()) {
      for (const Phone& p : s.phones) {
        if (p.name == "_") {
          EXPECT_LE(p.ms, 50) << s.token;
        }
      }
    }
}

// ---- Linking a final r or s to the vowel of the next word

TEST_F(RuleDataSentences, FinalRAndSLinkToTheNextVowel) {
  struct Row {
    const char* text;
    const char* word;
    const char* last;  // its last phoneme
  };
  const Row rows[] = {
      {"o mar azul", "mar", "r"},
      {"o mar, azul", "mar", "r2"},
      {"o mar bonito", "mar", "r2"},
      {"mais alto", "mais", "z"},
      {"dois amigos", "dois", "z"},
      {"dois, amigos", "dois", "s2"},
      {"as casas", "as", "s2"},
      {"falar ingl\xEAs", "falar", "r"},
      {"os olhos", "os", "z"},
  };
  for (const Row& r : rows) {
    auto segs = speak(voice, carry, r.text);
    const Segment* w = wordNamed(segs, r.word);
    ASSERT_NE(w, nullptr) << r.text;
    ASSERT_FALSE(w->phones.empty()) << r.text;
    EXPECT_EQ(w->phones.back().name, r.last) << r.text;
  }
}

// ---- Melody

TEST_F(RuleDataSentences, StatementsFallAndYesNoQuestionsRiseOnTheLastStress) {
  const char* sentences[] = {
      "Voc\xEA vai amanh\xE3",
      "Ela comprou o livro novo",
      "O \xF4nibus j\xE1 chegou na praia",
      "Voc\xEAs moram no Rio de Janeiro",
      "Seu irm\xE3o gosta de m\xFAsica",
      "Eles trouxeram 20 cadeiras",
      "A Dra. Helena est\xE1 no consult\xF3rio",
  };
  for (const char* s : sentences) {
    auto statement = speak(voice, carry, std::string(s) + ".");
    auto question = speak(voice, carry, std::string(s) + "?");
    std::vector<int> st = wordTargets(statement), qu = wordTargets(question);
    ASSERT_GE(st.size(), 3u) << s;
    EXPECT_LT(st.back(), st.front()) << s << ": a statement ends lower than it starts";
    EXPECT_LT(stressTarget(lastWord(statement)), st.front()) << s;

    int peak = stressTarget(lastWord(question));
    EXPECT_EQ(peak, *std::max_element(qu.begin(), qu.end())) << s << ": the question's top is its last stress";
    EXPECT_GT(peak, *std::max_element(st.begin(), st.end())) << s << ": and above the statement's";
    for (int hz : st) EXPECT_TRUE(hz >= 150 && hz <= 350) << s << ": " << hz;
    for (int hz : qu) EXPECT_TRUE(hz >= 150 && hz <= 350) << s << ": " << hz;
  }
}

TEST_F(RuleDataSentences, CommasExclamationsAndInterrogativesHaveTheirOwnTunes) {
  // Before a comma the phrase rises at its end: the pause carries the rise on.
  auto comma = speak(voice, carry, "Quando a chuva chegou, todos correram.");
  const Segment* chegou = wordNamed(comma, "chegou");
  const Segment* pause = wordNamed(comma, ",");
  ASSERT_TRUE(chegou && pause);
  ASSERT_FALSE(pause->phones[0].targets.empty());
  EXPECT_GT(pause->phones[0].targets[0].second, stressTarget(*chegou));
  auto friday = speak(voice, carry, "Na sexta feira, fomos ao cinema.");
  const Segment* feira = wordNamed(friday, "feira");
  ASSERT_TRUE(feira);
  EXPECT_GT(feira->phones.back().targets.back().second, stressTarget(*feira)) << "feira ends above its stress";

  // An exclamation peaks high on its last stress and falls low after it.
  auto exclaim = speak(voice, carry, "Que lugar maravilhoso!");
  const Segment& last = lastWord(exclaim);
  std::vector<int> hz = wordTargets(exclaim);
  EXPECT_EQ(stressTarget(last), *std::max_element(hz.begin(), hz.end()));
  EXPECT_EQ(hz.back(), *std::min_element(hz.begin(), hz.end()));

  // A question word starts its question high; a short wh-question falls at its end.
  auto wh = speak(voice, carry, "Onde fica a esta\xE7\xE3o?");
  auto st = speak(voice, carry, "Ela fica na esta\xE7\xE3o.");
  EXPECT_GT(wordTargets(wh).front(), wordTargets(st).front());
  auto question = speak(voice, carry, "De onde voc\xEA vem?");
  auto statement = speak(voice, carry, "Ela sabe onde voc\xEA mora.");
  const Segment* asked = wordNamed(question, "onde");
  const Segment* told = wordNamed(statement, "onde");
  ASSERT_TRUE(asked && told);
  EXPECT_GT(stressTarget(*asked), stressTarget(*told)) << "after a preposition it still asks";
  auto shortWh = wordTargets(speak(voice, carry, "Onde fica?"));
  EXPECT_LT(shortWh.back(), shortWh.front());
}

// ---- The database holds every diphone

TEST_F(RuleDataSentences, EveryDiphoneOfTheLinesIsInTheDatabase) {
  const char* texts[] = {
      "Quem chega ao Rio de Janeiro pela primeira vez costuma se espantar com a luz.",
      "Logo cedo, o sol atravessa as nuvens que descem da serra e acende o mar de Copacabana.",
      "O Sr. Almeida, que mora no bairro h\xE1 mais de 40 anos, diz que nunca se cansou.",
      "Voc\xEA j\xE1 reparou como o c\xE9u muda de cor antes da chuva?",
      "Os \xF4nibus andam lotados e o aluguel ficou caro demais para muita gente.",
      "Em 1999, 2.500 pessoas pagaram R$ 35,50 pelo ingresso: um absurdo!",
      "O t\xE9" "cnico advertiu o ritmo do pneu; a psic\xF3loga obteve o adjetivo.",
      "M\xE3" "es, p\xE3" "es e c\xE3" "es; irm\xE3os, \xF3rf\xE3s e cora\xE7\xF5" "es.",
      "Hoje \xE9 ter\xE7" "a feira, 3\xBA dia do m\xEA" "s de agosto de 2025.",
      "Ele disse: BCD, XYZ e PQR (sem vogais).",
      "Abdome, subsolo, afta, ritmo, op\xE7\xE3o, f\xE9rtil, \xE9tnico e cisne.",
      "Fam\xEDlias chegam com cadeiras, guarda-s\xF3is e isopores cheios de bebida gelada.",
  };
  for (const char* text : texts) {
    std::string previous = "_";
    for (const Segment& s : speak(voice, carry, text))
      for (const Phone& p : s.phones) {
        EXPECT_TRUE(hasDiphone(voice.diphones, previous + "-" + p.name)) << previous << "-" << p.name << " in: " << text;
        EXPECT_TRUE(p.name == "_" || std::any_of(voice.prosody.DurationTable.begin(), voice.prosody.DurationTable.end(),
                                                 [&](const DurationEntry& d) { return d.Phoneme == p.name; }))
            << p.name << " has no duration, in: " << text;
        previous = p.name;
      }
  }
}

// Spoken a phrase at a time, a text gives the very lines it gives in one piece; the first phrase
// comes without the sentences after it.
TEST_F(RuleDataSentences, PhraseByPhraseGivesTheLinesOfTheWholeText) {
  const char* texts[] = {
      "Quem chega ao Rio de Janeiro pela primeira vez costuma se espantar com a luz.",
      "Mar azul. As aves voam! Voc\xEA vem? Em 1999, 2.500 pessoas pagaram R$ 35,50... um absurdo",
      "O Sr. Almeida chegou. Ele disse: BCD (sem vogais).\n\tFim",
      "...",
      "a",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    PhoneLineCarry wholeCarry, streamCarry;
    const PhoneLines whole = textToPhonemeLines(voice, wholeCarry, text, kNeutralDuration, 1.0);
    PhraseStream stream(voice, streamCarry, text, kNeutralDuration, 1.0);
    PhoneLines joined, phrase;
    std::vector<PhoneLines> phrases;
    while (stream.next(phrase)) {
      phrases.push_back(phrase);
      joined.insert(joined.end(), phrase.begin(), phrase.end());
    }
    EXPECT_EQ(joined, whole);
  }
  PhoneLineCarry state;
  PhraseStream stream(voice, state, "A casa caiu. O gato fugiu.", kNeutralDuration, 1.0);
  PhoneLines first;
  ASSERT_TRUE(stream.next(first));
  auto has = [](const PhoneLines& lines, const char* word) {
    return std::any_of(lines.begin(), lines.end(), [&](const PhoneLine& l) {
      return l.Type == PhoneLine::Kind::Word && l.Name == word;
    });
  };
  EXPECT_TRUE(has(first, "casa"));
  EXPECT_FALSE(has(first, "gato")) << "the second sentence is not transcribed before the first sounds";
}

}  // namespace
