#include "synth/partOfSpeech.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ansi.h"
#include "synth/exceptionDictionary.h"

namespace {

// What a word may be, by name or by its ending; a word may be several ("a": article, clitic,
// preposition).
enum Kind : uint32_t {
  kArticle = 1u << 0,         // o a os as
  kIndefinite = 1u << 1,      // um uma uns umas
  kContraction = 1u << 2,     // do na pelo à: a preposition with an article or demonstrative
  kDeterminer = 1u << 3,      // possessives, demonstratives, quantifiers
  kSubject = 1u << 4,         // eu tu ele ela você nós eles elas vocês
  kClitic = 1u << 5,          // me te se lhe nos vos
  kPreposition = 1u << 6,
  kCoordinating = 1u << 7,    // e ou mas nem
  kSubordinating = 1u << 8,   // que quando enquanto porque se como onde...
  kNegation = 1u << 9,        // não
  kPreverbal = 1u << 10,      // já nunca também só ainda: adverbs that stand before a verb
  kTime = 1u << 11,           // hoje amanhã depois cedo tarde: a verb often follows them
  kAdverb = 1u << 12,
  kAdjective = 1u << 13,      // adjectives that stand before nouns, and words with an adjective's ending
  kVerb = 1u << 14,           // frequent verb forms, and words with a verb's ending
  kModal = 1u << 15,          // verbs that take an infinitive: vou, pode, quero
  kNumeral = 1u << 16,
  kPronoun = 1u << 17,        // isso, tudo, nada, quem
  kNoun = 1u << 18,           // any other word
  kBoundary = 1u << 19,       // a mark, a hyphen, the start or end of a sentence
  kDeterminers = kArticle | kIndefinite | kContraction | kDeterminer,
};

struct NamedWords {
  uint32_t kinds;
  const char* words;  // lower case, blank-separated
};

// Function words and the frequent verbs that tell a neighbour's part.
constexpr NamedWords kNamedWords[] = {
    {kArticle | kClitic, "o os as"},
    {kArticle | kClitic | kPreposition, "a"},
    {kIndefinite | kNumeral, "um uma"},
    {kIndefinite, "uns umas"},
    {kContraction, "do da dos das no na nas ao aos \xE0 \xE0s pelo pela pelos pelas num numa nuns numas dum duma"
                   " deste desta destes destas desse dessa desses dessas daquele daquela daqueles daquelas"
                   " neste nesta nestes nestas nesse nessa nesses nessas naquele naquela naqueles naquelas"},
    {kContraction | kClitic, "nos"},
    {kDeterminer, "meu minha meus minhas teu tua teus tuas seu sua seus suas nosso nossa nossos nossas"
                  " vosso vossa este esta estes estas esse essa esses essas aquele aquela aqueles aquelas"
                  " todo toda todos todas cada algum alguma alguns algumas nenhum nenhuma outro outra outros"
                  " outras qualquer quaisquer v\xE1rios v\xE1rias certos certas tal tais mesmo mesma mesmos mesmas"
                  " tantos tantas muita muitos muitas pouca poucos poucas qual quais dele dela deles delas"},
    {kDeterminer | kAdverb, "muito pouco tanto tanta"},
    {kSubject, "eu tu ele ela voc\xEA n\xF3s v\xF3s eles elas voc\xEAs"},
    {kClitic, "me te lhe lhes vos"},
    {kClitic | kSubordinating, "se"},
    {kPreposition, "de em com por para pra sem sob sobre entre at\xE9 contra desde ap\xF3s perante ante"},
    {kCoordinating, "e ou mas nem por\xE9m"},
    {kSubordinating, "que quando enquanto porque como onde embora caso pois conforme"},
    {kNegation, "n\xE3o"},
    {kPreverbal, "j\xE1 nunca jamais tamb\xE9m s\xF3 ainda quase apenas talvez sempre"},
    {kTime | kAdverb, "hoje amanh\xE3 ontem agora depois antes cedo tarde logo ent\xE3o vezes"},
    {kAdverb, "bem mal mais menos aqui ali l\xE1 c\xE1 a\xED fora dentro demais bastante assim devagar depressa junto"
              " sozinho sozinha longe perto"},
    {kPronoun, "isso isto aquilo tudo nada algo algu\xE9m ningu\xE9m quem mim ti si comigo contigo"},
    {kAdjective, "bom boa bons boas grande grandes pequeno pequena pequenos pequenas novo nova novos novas"
                 " velho velha velhos velhas mau m\xE1 maus m\xE1s belo bela \xFAltimo \xFAltima \xFAltimos \xFAltimas"
                 " primeiro primeira primeiros primeiras \xFAnico \xFAnica verdadeiro verdadeira enorme enormes"
                 " forte fortes leve breve pleno plena longo longa mero mera maior maiores melhor melhores"
                 " pior piores menor menores bonito bonita lindo linda santo santa pr\xF3prio pr\xF3pria"},
    {kVerb, "\xE9 s\xE3o era eram foi foram ser\xE1 ser\xE3o seria est\xE1 est\xE3o estava estavam esteve estou fica ficam"
            " ficava ficou tem t\xEAm tinha tinham teve tenho temos h\xE1 havia houve vem v\xEAm veio faz fazem fez"
            " fazia diz dizem disse deu d\xE1 d\xE3o dou sou somos parece parecem chegou chega chegam chegaram"
            " acabou saiu sai entrou viu vejo v\xEA acho acha gostei"},
    {kVerb | kModal, "vou vai vamos v\xE3o ia iam pode posso podemos podem podia deve devo devemos devem quer"
                     " quero queremos querem queria precisa preciso precisamos precisam consigo consegue"
                     " tento tenta costumo costuma sei sabe come\xE7" "a come\xE7ou"},
    {kNumeral, "dois duas tr\xEAs quatro cinco seis sete oito nove dez onze doze vinte trinta cem mil"},
};

using Lexicon = std::unordered_map<std::string, uint32_t>;

const Lexicon& namedWords() {
  // Never destroyed: a speech thread may still be tagging while the process exits.
  static const Lexicon& lexicon = *new Lexicon([] {
    Lexicon words;
    for (const NamedWords& group : kNamedWords) {
      std::string_view list = group.words;
      while (!list.empty()) {
        const size_t end = std::min(list.find(' '), list.size());
        if (end > 0) words[std::string(list.substr(0, end))] |= group.kinds;
        list.remove_prefix(std::min(end + 1, list.size()));
      }
    }
    return words;
  }());
  return lexicon;
}

bool endsWith(std::string_view word, std::string_view ending) {
  return word.size() > ending.size() && word.substr(word.size() - ending.size()) == ending;
}

bool endsWithAny(std::string_view word, std::initializer_list<std::string_view> endings) {
  for (std::string_view e : endings)
    if (endsWith(word, e)) return true;
  return false;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (word == w) return true;
  return false;
}

// A word no list names, by its ending.
uint32_t kindsByEnding(std::string_view w) {
  if (endsWith(w, "mente")) return kAdverb;
  if (endsWithAny(w, {"ou", "aram", "eram", "iram", "ava", "avam", "\xE1vamos", "\xED" "amos", "ando", "endo", "indo",
                      "amos", "emos", "imos", "aria", "ariam", "eria", "iria", "ar\xE1", "er\xE1", "ir\xE1", "ar\xE3o",
                      "er\xE3o", "ir\xE3o", "ei", "iu", "eu", "ar", "er", "ir"}))
    return kVerb;
  if (endsWithAny(w, {"oso", "osa", "osos", "osas", "ivo", "iva", "ivos", "ivas", "vel", "veis", "ado", "ada",
                      "ados", "adas", "ido", "ida", "idos", "idas", "il", "al", "ais", "ico", "ica"}))
    return kAdjective;
  return kNoun;
}

// One token as the rules see it.
struct Slot {
  std::string word;  // lower case; the mark for a boundary ("" for a sentence boundary)
  uint32_t kinds = kBoundary;
};

// Verbs that take "de" (gosto de, troco de roupa): "de" after them does not make a noun.
bool takesDe(std::string_view w) {
  return w.starts_with("gost") || w.starts_with("troc") || w.starts_with("precis") || w.starts_with("lembr");
}

bool isPlural(std::string_view w) { return w.size() >= 2 && w.back() == 's'; }
bool isFeminine(std::string_view w) { return w.ends_with('a') || w.ends_with("as"); }
bool isMasculine(std::string_view w) { return w.ends_with('o') || w.ends_with("os"); }

bool isObjectClitic(std::string_view w) {
  return isOneOf(w, {"o", "a", "os", "as", "me", "te", "se", "lhe", "lhes", "nos"});
}

class Context {
 public:
  explicit Context(const std::vector<Slot>& slots) : slots_(slots) {}

  const Slot& at(ptrdiff_t i) const {
    static const Slot& boundary = *new Slot;  // never destroyed, as the lexicon
    return i < 0 || i >= static_cast<ptrdiff_t>(slots_.size()) ? boundary : slots_[static_cast<size_t>(i)];
  }
  const std::string& word(ptrdiff_t i) const { return at(i).word; }
  bool is(ptrdiff_t i, uint32_t kinds) const { return (at(i).kinds & kinds) != 0; }

  // Above 0 where the neighbours of a finite form (jogo, força) make it a verb, else a noun.
  int finiteScore(ptrdiff_t i) const { return before(i) + after(i); }

  // The same for an infinitive (colher).
  int infinitiveScore(ptrdiff_t i) const {
    int score = 0;
    const std::string& p1 = word(i - 1);
    if (is(i - 1, kModal | kNegation) || isOneOf(p1, {"me", "te", "se", "lhe", "nos"})) score += 5;
    else if (p1 == "a" && is(i - 2, kVerb | kModal)) score += 4;
    else if (is(i - 1, kDeterminers | kAdjective)) score -= 6;
    else if (is(i - 1, kPreposition)) score += 4;
    if (isOneOf(word(i + 1), {"de", "do", "da"})) score -= 3;
    else if (is(i + 1, kArticle | kIndefinite | kDeterminer | kPronoun)) score += 3;
    return score;
  }

  // Whether a word within `span` words before i (in its sentence) begins with one of the stems.
  bool stemBefore(ptrdiff_t i, ptrdiff_t span, std::initializer_list<std::string_view> stems) const {
    for (ptrdiff_t j = i - 1; j >= 0 && j >= i - span && !word(j).empty(); --j)
      for (std::string_view s : stems)
        if (word(j).starts_with(s)) return true;
    return false;
  }

  // Whether a word of the sentence of i is one of the words.
  bool inSentence(ptrdiff_t i, std::initializer_list<std::string_view> words) const {
    ptrdiff_t first = i;
    while (first > 0 && !word(first - 1).empty()) --first;
    for (ptrdiff_t j = first; j < static_cast<ptrdiff_t>(slots_.size()) && (j == first || !word(j).empty()); ++j)
      if (isOneOf(word(j), words)) return true;
    return false;
  }

 private:
  int before(ptrdiff_t i) const {
    const std::string& w = word(i);
    const std::string& p1 = word(i - 1);
    if (is(i - 1, kSubject | kNegation) || isOneOf(p1, {"me", "te", "lhe", "lhes", "vos", "se"})) return 6;
    if (p1 == "nos") return isPlural(w) ? -4 : 5;  // nos jogos; ele nos consola
    if (is(i - 1, kArticle)) {
      // An object before its verb after a subject or "não" (eu o reforço); otherwise an article,
      // which agrees with its noun.
      if (is(i - 2, kSubject | kNegation | kPreverbal | kSubordinating)) return 5;
      const bool disagrees =
          ((p1 == "a" || p1 == "as") && isMasculine(w)) || ((p1 == "o" || p1 == "os") && isFeminine(w));
      return disagrees ? 2 : -6;
    }
    if (is(i - 1, kDeterminers | kAdjective)) return -6;
    if (is(i - 1, kPreposition)) return -5;
    if (is(i - 1, kSubordinating | kPreverbal)) return 4;  // que reforço, quando acordo, já começo
    if (is(i - 1, kTime)) return 3;                        // amanhã começo
    if (is(i - 1, kCoordinating)) return 1;                // chego e almoço
    if (is(i - 1, kVerb)) return -3;                       // tenho apego
    if (is(i - 1, kAdverb)) return 2;
    if (is(i - 1, kBoundary)) return 0;
    return -1;  // a noun before: o muro cerca, the subject of a verb; o jogo limpo, a noun
  }

  int after(ptrdiff_t i) const {
    const std::string& w = word(i);
    const std::string& n1 = word(i + 1);
    if (n1 == "-") return isObjectClitic(word(i + 2)) ? 6 : 0;  // reforço-o
    if (is(i + 1, kBoundary)) return 0;
    if (isOneOf(n1, {"o", "os", "as"}) || is(i + 1, kIndefinite | kDeterminer | kPronoun)) return 3;
    if (n1 == "a") return 2;                                        // começo a, força a porta
    if (is(i + 1, kAdverb | kTime | kNegation)) return 3;           // acordo cedo
    if (isOneOf(n1, {"de", "do", "da", "dos", "das"})) return takesDe(w) ? 2 : -2;  // jogo de futebol
    if (n1 == "que") return -1;
    if (n1 == "\xE0s") return 1;  // acordo às seis
    if (n1 == "\xE0") return -1;  // apego à casa
    if (is(i + 1, kVerb)) return -3;                                // o reforço chegou
    if (is(i + 1, kPreposition | kContraction)) return 1;           // olho para o céu
    if (is(i + 1, kAdjective)) return -2;                           // acordo fechado
    if (is(i + 1, kNoun) && is(i - 1, kBoundary | kCoordinating)) return 1;  // jogo bola
    return 0;
  }

  const std::vector<Slot>& slots_;
};

PartOfSpeech partOfKinds(uint32_t kinds) {
  if (kinds & (kArticle | kIndefinite)) return PartOfSpeech::Article;
  if (kinds & kContraction) return PartOfSpeech::Preposition;
  if (kinds & kDeterminer) return PartOfSpeech::Determiner;
  if (kinds & (kSubject | kClitic | kPronoun)) return PartOfSpeech::Pronoun;
  if (kinds & kPreposition) return PartOfSpeech::Preposition;
  if (kinds & (kCoordinating | kSubordinating)) return PartOfSpeech::Conjunction;
  if (kinds & (kNegation | kPreverbal | kTime | kAdverb)) return PartOfSpeech::Adverb;
  if (kinds & kAdjective) return PartOfSpeech::Adjective;
  if (kinds & kVerb) return PartOfSpeech::Verb;
  if (kinds & kNumeral) return PartOfSpeech::Numeral;
  if (kinds & kNoun) return PartOfSpeech::Noun;
  return PartOfSpeech::Unknown;
}

// Person, number and tense of a verb, number and gender of a noun or an adjective, by the ending.
void addFeatures(std::string_view w, WordFeatures& f) {
  if (f.Part == PartOfSpeech::Verb) {
    struct Ending {
      std::string_view text;
      uint8_t person;
      WordNumber number;
      Tense time;
    };
    static constexpr Ending kEndings[] = {
        {"ando", 0, WordNumber::Unknown, Tense::Gerund},       {"endo", 0, WordNumber::Unknown, Tense::Gerund},
        {"indo", 0, WordNumber::Unknown, Tense::Gerund},       {"ado", 0, WordNumber::Singular, Tense::Participle},
        {"ido", 0, WordNumber::Singular, Tense::Participle},   {"aram", 3, WordNumber::Plural, Tense::Preterite},
        {"eram", 3, WordNumber::Plural, Tense::Preterite},     {"iram", 3, WordNumber::Plural, Tense::Preterite},
        {"avam", 3, WordNumber::Plural, Tense::Imperfect},     {"ava", 3, WordNumber::Singular, Tense::Imperfect},
        {"ar\xE1", 3, WordNumber::Singular, Tense::Future},       {"er\xE1", 3, WordNumber::Singular, Tense::Future},
        {"ir\xE1", 3, WordNumber::Singular, Tense::Future},       {"amos", 1, WordNumber::Plural, Tense::Present},
        {"emos", 1, WordNumber::Plural, Tense::Present},       {"imos", 1, WordNumber::Plural, Tense::Present},
        {"ou", 3, WordNumber::Singular, Tense::Preterite},     {"eu", 3, WordNumber::Singular, Tense::Preterite},
        {"iu", 3, WordNumber::Singular, Tense::Preterite},     {"ei", 1, WordNumber::Singular, Tense::Preterite},
        {"am", 3, WordNumber::Plural, Tense::Present},         {"em", 3, WordNumber::Plural, Tense::Present},
        {"as", 2, WordNumber::Singular, Tense::Present},       {"es", 2, WordNumber::Singular, Tense::Present},
        {"ar", 0, WordNumber::Unknown, Tense::Infinitive},     {"er", 0, WordNumber::Unknown, Tense::Infinitive},
        {"ir", 0, WordNumber::Unknown, Tense::Infinitive},     {"o", 1, WordNumber::Singular, Tense::Present},
        {"a", 3, WordNumber::Singular, Tense::Present},        {"e", 3, WordNumber::Singular, Tense::Present},
    };
    for (const Ending& e : kEndings)
      if (endsWith(w, e.text)) {
        f.Person = e.person;
        f.Number = e.number;
        f.Time = e.time;
        return;
      }
    return;
  }
  if (f.Part == PartOfSpeech::Noun || f.Part == PartOfSpeech::Adjective || f.Part == PartOfSpeech::Article ||
      f.Part == PartOfSpeech::Determiner) {
    f.Number = isPlural(w) ? WordNumber::Plural : WordNumber::Singular;
    if (isFeminine(w)) f.Gender = WordGender::Feminine;
    else if (isMasculine(w)) f.Gender = WordGender::Masculine;
  }
}

// The words said by their meaning: the sense the sentence shows, or "".
std::string senseOf(const Context& c, ptrdiff_t i, PartOfSpeech part) {
  const std::string& w = c.word(i);
  const std::string& p1 = c.word(i - 1);
  if (w == "sede") {
    // sêde of thirst (com sede, morrer de sede, matar a sede), séde of a firm (a sede da empresa)
    if (isOneOf(p1, {"com", "sem", "muita", "tanta", "pouca", "nenhuma"}) ||
        c.stemBefore(i, 2, {"mat", "pass", "sent", "sint", "morr", "morr"}))
      return {};
    if (p1 == "de") return c.stemBefore(i - 1, 1, {"mud", "troc", "transfer"}) ? "LOCAL" : "";
    if (isOneOf(p1, {"na", "nas", "\xE0", "\xE0s", "da", "das", "nova", "sua", "nossa", "pr\xF3pria"})) return "LOCAL";
    if (isOneOf(p1, {"a", "uma", "as"}) &&
        (isOneOf(c.word(i + 1), {"da", "do", "das", "dos", "em", "no", "na", "fica", "ficava", "social", "central",
                                 "nacional", "regional", "administrativa", "pr\xF3pria"})))
      return "LOCAL";
    return {};
  }
  if (w == "cor" && p1 == "de") {
    // de cór, by heart: after saber, aprender, decorar...
    if (c.word(i + 1) == "e" && c.word(i + 2) == "salteado") return "MEMORIA";
    if (c.stemBefore(i - 1, 6, {"sab", "sei", "aprend", "decor", "recit", "memoriz", "repet", "conhe", "cant"}))
      return "MEMORIA";
    return {};
  }
  if (w == "forma" && part != PartOfSpeech::Verb) {
    // fôrma, the tin, among cooking words
    const bool food = c.inSentence(i, {"unte", "untar", "untada", "untado", "unta", "massa", "bolo", "bolos",
                                       "pudim", "forno", "assar", "asse", "manteiga", "gelo", "p\xE3o", "torta",
                                       "empada", "biscoito", "biscoitos", "chocolate", "farinha"});
    if (food && isOneOf(p1, {"a", "na", "da", "uma", "numa", "\xE0", "sua", "as", "nas", "das", "duas"})) return "MOLDE";
  }
  return {};
}

}  // namespace

std::string_view partTag(PartOfSpeech part) {
  switch (part) {
    case PartOfSpeech::Noun: return "N";
    case PartOfSpeech::Verb: return "V";
    case PartOfSpeech::Adjective: return "A";
    case PartOfSpeech::Adverb: return "R";
    default: return {};
  }
}

void tagTokens(const ExceptionDictionary& exceptions, Tokens& tokens) {
  const Lexicon& named = namedWords();
  std::vector<Slot> slots(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].Text;
    const auto first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    const bool isWord = first >= 0xC0 || std::isalnum(first);
    Slot& slot = slots[i];
    slot.word = ansi::lower(text);
    if (!isWord) continue;
    const auto found = named.find(slot.word);
    slot.kinds = found != named.end() ? found->second : kindsByEnding(slot.word);
  }
  const Context context(slots);
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Slot& slot = slots[k];
    if (slot.kinds == kBoundary) continue;
    const auto i = static_cast<ptrdiff_t>(k);
    WordFeatures f;
    f.Part = partOfKinds(slot.kinds);
    const std::string upper = ansi::upper(tokens[k].Text);
    if (hasReading(exceptions, upper, "V")) {
      // A verb form that is also a noun, an adverb or a contraction.
      const std::string& w = slot.word;
      const bool infinitive = endsWithAny(w, {"ar", "er", "ir"});
      const int score = infinitive ? context.infinitiveScore(i) : context.finiteScore(i);
      if (w == "cerca" && context.word(i + 1) == "de") f.Part = PartOfSpeech::Adverb;  // cerca de dez
      else if (slot.kinds & kContraction)  // pelo, pela: the verb and the hair only where the sentence says so
        f.Part = score >= 5 ? PartOfSpeech::Verb
                 : context.is(i - 1, kDeterminers | kAdjective) ? PartOfSpeech::Noun
                                                                 : PartOfSpeech::Preposition;
      else f.Part = score > 0 ? PartOfSpeech::Verb : PartOfSpeech::Noun;
    } else if (f.Part == PartOfSpeech::Noun &&
             (context.is(i - 1, kSubject | kNegation) || isOneOf(context.word(i - 1), {"me", "te", "lhe", "se"})))
      f.Part = PartOfSpeech::Verb;  // a word no list names, after a subject or a clitic: ela chora, se olha
    addFeatures(slot.word, f);
    f.Sense = senseOf(context, i, f.Part);
    tokens[k].Features = std::move(f);
  }
}
