#include "synth/normalise.h"

#include <array>
#include <cerrno>
#include <iostream>
#include <iterator>
#include <vector>

#include "common/ansi.h"
#include "synth/ruleFileReader.h"
#include "synth/voiceData.h"

namespace {

// ---- Character classes --------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // À Á Â Ã Ç É Ê Ì Í Ñ Ó Ô Õ Ù Ú Ü, and the same 32 codes higher in small letters
  switch (static_cast<unsigned char>(c) & ~0x20u) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC7: case 0xC9: case 0xCA: case 0xCC:
    case 0xCD: case 0xD1: case 0xD3: case 0xD4: case 0xD5: case 0xD9: case 0xDA: case 0xDC:
      return true;
    default:
      return false;
  }
}

bool isConsonant(char c) {
  switch (ansi::toUpper(c)) {
    case 'B': case 'C': case 'D': case 'F': case 'G': case 'H': case 'J': case 'K': case 'L':
    case 'M': case 'N': case 'P': case 'Q': case 'R': case 'S': case 'T': case 'V': case 'W':
    case 'X': case 'Y': case 'Z': case '\xC7': case '\xD1':
      return true;
    default:
      return false;
  }
}

// Passed on for the later stages, which phrase the text by them.
bool isKeptPunctuation(char c) {
  switch (c) {
    case ' ': case '!': case '(': case ')': case ',': case '.': case ':': case ';': case '?':
      return true;
    default:
      return false;
  }
}

// ---- Word tables ---------------------------------------------------------------------------

constexpr std::array<const char*, 10> kUnits = {"zero", "um",   "dois", "tr\xEAs", "quatro",
                                                "cinco", "seis", "sete", "oito",    "nove"};
constexpr std::array<const char*, 10> kTeens = {"dez",    "onze",      "doze",      "treze",   "quatorze",
                                                "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr std::array<const char*, 8> kTens = {"vinte",    "trinta",  "quarenta", "cinq\xFC" "enta",
                                              "sessenta", "setenta", "oitenta",  "noventa"};
constexpr std::array<const char*, 9> kHundreds = {"cento",        "duzentos",   "trezentos",
                                                  "quatrocentos", "quinhentos", "seiscentos",
                                                  "setecentos",   "oitocentos", "novecentos"};

// Scale words of the five three-digit groups, highest first; the units group has none.
constexpr std::array<const char*, 5> kScaleSingular = {"trilh\xE3o ", "bilh\xE3o ", "milh\xE3o ", "mil ", ""};
constexpr std::array<const char*, 5> kScalePlural = {"trilh\xF5" "es ", "bilh\xF5" "es ", "milh\xF5" "es ", "mil ",
                                                     ""};

constexpr std::array<const char*, 9> kOrdinalUnits = {"primeiro", "segundo", "terceiro", "quarto", "quinto",
                                                      "sexto",    "s\xE9timo", "oitavo", "nono"};
constexpr std::array<const char*, 9> kOrdinalTens = {
    "d\xE9" "cimo",         "vig\xE9simo",   "trig\xE9simo",    "quadrag\xE9simo", "quinquag\xE9simo",
    "sexag\xE9simo",        "septuag\xE9simo", "octag\xE9simo", "nonag\xE9simo"};
constexpr std::array<const char*, 9> kOrdinalHundreds = {
    "cent\xE9simo",         "ducent\xE9simo",  "tricent\xE9simo", "quadrigent\xE9simo", "quingent\xE9simo",
    "seiscent\xE9simo",     "septigent\xE9simo", "octigent\xE9simo", "nongent\xE9simo"};
constexpr const char* kOrdinalThousand = "mil\xE9simo";

// Spoken names of codes 32 to 126.
constexpr const char* kAsciiNames[] = {
    "espa\xE7o", "exclama\xE7\xE3o", "aspas", "sustenido", "cifr\xE3o", "porcento", "\xE9 comercial",
    "ap\xF3strofo", "abre par\xEAnteses", "fecha par\xEAnteses", "asterisco", "mais", "v\xEDrgula",
    "tra\xE7o", "ponto", "barra",
    // 0 to 9: the open vowels of zéro, séte and nóve keep the digits apart from the words
    "z\xE9ro", "um", "dois", "tr\xEAs", "quatro", "cinco", "seis", "s\xE9te", "oito", "n\xF3ve",
    "dois pontos", "ponto e v\xEDrgula", "menor que", "igual", "maior que", "interroga\xE7\xE3o",
    "arr\xF4" "ba",
    // A to Z
    "a", "b\xEA", " s\xEA", " d\xEA", "\xE9", "\xE9" "fe", "j\xEA", "ag\xE1", "i", "j\xF3ta", "c\xE1",
    "\xE9le", "\xEAme", "\xEAne", "\xF3", "p\xEA", "qu\xEA", "\xE9rre", "\xE9sse", "t\xEA", "u", "v\xEA",
    "d\xE1" "bliu", "xis", "\xEDpsilon", "z\xEA",
    "abre colchete", "barra invertida", "fecha colchete", "circunflexo", "sublinhado", "crase",
    // a to z
    "a", "b\xEA", " s\xEA", " d\xEA", "\xE9", "\xE9" "fe", "j\xEA", "ag\xE1", "i", "jota", "c\xE1",
    "\xE9le", "\xEAme", "ene", "\xF3", "p\xEA", "qu\xEA", "\xE9rre", "\xE9sse", "t\xEA", "u", "v\xEA",
    "d\xE1" "bliu", "xis", "\xEDpsilon", "z\xEA",
    "abre chave", "barra vertical", "fecha chave", "til"};
static_assert(std::size(kAsciiNames) == 95);

// Spoken names of codes 161 (¡) to 191 (¿).
constexpr const char* kSymbolNames[] = {
    "exclama\xE7\xE3o reversa", "centavos de d\xF3lar", "libras", "s\xEDmbolo de moeda", "iene",
    "barra interrompida", "par\xE1grafo", "trema", "copyright", "ordinal feminino",
    "Aspas angulares esquerdas", "nega\xE7\xE3o", "h\xED" "fen", "Marca registrada", "m\xE1" "cron", "grau",
    "mais ou menos", "elevado ao quadrado", "elevado ao cubo", "acento agudo", "mi", "pi", "ponto no meio",
    "cedilha", "expoente um", "ordinal masculino", "aspas angulares direitas", "um quarto", "um meio",
    "tr\xEAs quartos", "interroga\xE7\xE3o reversa"};
static_assert(std::size(kSymbolNames) == 31);

// Spoken names of codes 192 (À) to 220 (Ü).
constexpr const char* kCapitalNames[] = {
    "A grave", "A agudo", "A circunflexo", "A com til", "A com trema", "A bola", "A \xC9", "C\xEA cedilha",
    "\xC9 grave", "\xC9 agudo", "\xCA circunflexo", "\xC9 com trema", "I grave", "I agudo", "I circunflexo",
    "I com trema", "D\xEA cortado", "N com til", "\xD3 grave", "\xD3 agudo", "\xD4 circunflexo",
    "\xD3 com til", "\xD3 tremado", "vezes", "\xD3 cortado", "U grave", "U agudo", "U circunflexo",
    "U com trema"};
static_assert(std::size(kCapitalNames) == 29);

// ---- Numbers -------------------------------------------------------------------------------

constexpr uint64_t kLargestNumber = 999'999'999'999'999;

struct GroupWords {
  std::string text;
  bool joinedAfterHundreds = false;  // "cento e vinte": an "e" of its own, so none joins it to a higher group
};

// One group of three digits, 1 to 999.
GroupWords groupToWords(unsigned group) {
  GroupWords words;
  if (group == 100) {
    words.text = "cem";
    return words;
  }
  const unsigned hundreds = group / 100, tens = group / 10 % 10, units = group % 10;
  std::string& s = words.text;
  if (hundreds != 0) {
    s += kHundreds[hundreds - 1];
    if (group % 100 == 0) return words;
    s += " e ";
    words.joinedAfterHundreds = true;
  }
  if (tens == 1) {
    s += kTeens[units];
    return words;
  }
  if (tens >= 2) {
    s += kTens[tens - 2];
    if (units == 0) return words;
    s += " e ";
  }
  if (units != 0) s += kUnits[units];
  return words;
}

std::string cardinal(uint64_t n) {
  if (n == 0) return "zero";
  if (n > kLargestNumber) {
    // Not reached from the text, which is read in pieces of fifteen digits: read likewise.
    const std::string digits = std::to_string(n);
    const std::string head = cardinal(std::stoull(digits.substr(0, 15)));
    return head + (head.back() == ' ' ? "" : " ") + cardinal(std::stoull(digits.substr(15)));
  }
  std::array<GroupWords, 5> groups;
  int last = -1;
  for (int g = 4; g >= 0; --g, n /= 1000) {
    const auto value = static_cast<unsigned>(n % 1000);
    if (value == 0) continue;
    groups[g] = groupToWords(value);
    if (g != 4) groups[g].text += std::string(" ") + (value == 1 ? kScaleSingular[g] : kScalePlural[g]);
    if (last < 0) last = g;
  }
  std::string result;
  for (int g = 0; g <= last; ++g) {
    if (groups[g].text.empty()) continue;
    // "e" joins the last group when it reads as a whole: below a hundred or whole hundreds
    // (mil e vinte, mil e cem), but not "mil cento e vinte".
    if (g == last && !result.empty() && !groups[g].joinedAfterHundreds) result += "e ";
    result += groups[g].text;
  }
  if (result.starts_with("um mil") && !result.starts_with("um milh")) result.erase(0, 3);
  return result;
}

// ---- Reading positions ---------------------------------------------------------------------

// A 1-based cursor over a byte string; every access is bounds-checked.
class Cursor {
 public:
  Cursor(const std::string& text, size_t& position) : text_(text), pos_(position) {}
  size_t& pos() { return pos_; }
  // Whether there is a character `ahead` places after the current one (0: the current one).
  bool has(size_t ahead = 0) const { return pos_ >= 1 && pos_ + ahead <= text_.size(); }
  char at(size_t ahead = 0) const { return text_[pos_ + ahead - 1]; }  // only after has(ahead)
  bool is(size_t ahead, char c) const { return has(ahead) && at(ahead) == c; }
  bool digitAt(size_t ahead) const { return has(ahead) && isDigit(at(ahead)); }

 private:
  const std::string& text_;
  size_t& pos_;
};

}  // namespace

std::string numberToWords(int64_t n) {
  if (n < 0) return "menos " + cardinal(0 - static_cast<uint64_t>(n));
  return cardinal(static_cast<uint64_t>(n));
}

std::string ordinalToWords(Gender gender, int64_t n) {
  if (n >= 2000 || n < 0) return numberToWords(n);
  if (n == 0) return "zero";
  auto word = [gender](const char* masculine) {
    std::string w = masculine;
    if (gender == Gender::Feminine) w.back() = 'a';
    return w + ' ';
  };
  std::string s;
  if (const auto units = n % 10) s = word(kOrdinalUnits[units - 1]) + s;
  if (const auto tens = n / 10 % 10) s = word(kOrdinalTens[tens - 1]) + s;
  if (const auto hundreds = n / 100 % 10) s = word(kOrdinalHundreds[hundreds - 1]) + s;
  if (n / 1000 == 1) s = word(kOrdinalThousand) + s;
  return ansi::trim(s);
}

std::string spellCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 32 && code <= 126) return kAsciiNames[code - 32];
  if (code >= 161 && code <= 191) return kSymbolNames[code - 161];
  if (code >= 192 && code <= 220) return kCapitalNames[code - 192];
  // The small letters are named like the capitals; ÷ is its own sign, not the × it would map to.
  if (code == 0xF7) return "dividido por";
  if (code >= 224) return spellCharacter(static_cast<char>(code - 32));
  return " c\xF3" "digo " + numberToWords(code);
}

std::string readNumber(const std::string& text, size_t& position) {
  Cursor cur(text, position);
  if (!cur.digitAt(0)) return "";

  // A run with hyphens (a telephone number, a date) is read digit by digit.
  size_t run = 0;
  bool hyphen = false;
  while (cur.digitAt(run) || cur.is(run, '-')) hyphen |= cur.at(run++) == '-';
  if (hyphen) {
    std::string words;
    for (; run > 0; --run, ++cur.pos()) {
      words += ' ';
      words += cur.at() == '-' ? "tra\xE7o" : kUnits[cur.at() - '0'];
    }
    return words;
  }

  std::string zeros;
  while (cur.is(0, '0') && cur.digitAt(1)) {
    zeros += "zero ";
    ++cur.pos();
  }

  int64_t value = 0;
  int digits = 0;
  while (cur.has()) {
    if (isDigit(cur.at())) {
      if (digits == 15) break;  // the sixteenth digit starts the next number
      value = value * 10 + (cur.at() - '0');
      ++digits;
      ++cur.pos();
    } else if (cur.at() == '.' && cur.digitAt(1) && cur.digitAt(2) && cur.digitAt(3) && !cur.digitAt(4)) {
      ++cur.pos();  // thousands separator
    } else {
      break;
    }
  }

  // Ordinal endings are compared exactly: "1O." is no ordinal.
  if (cur.is(0, '\xBA') || cur.is(0, '\xAA')) {
    const Gender gender = cur.at() == '\xBA' ? Gender::Masculine : Gender::Feminine;
    ++cur.pos();
    return ordinalToWords(gender, value);
  }
  if (cur.is(0, 'o') || cur.is(0, 'a')) {
    const Gender gender = cur.at() == 'o' ? Gender::Masculine : Gender::Feminine;
    if (cur.is(1, '.')) {
      cur.pos() += 2;
      return ordinalToWords(gender, value);
    }
    if (cur.is(1, 's') && cur.is(2, '.')) {
      cur.pos() += 3;
      return ordinalToWords(gender, value) + 's';
    }
  }
  return zeros + numberToWords(value);
}

std::string readWord(const VoiceData& voice, const std::string& text, size_t& position) {
  Cursor cur(text, position);
  const size_t start = position;
  bool allConsonants = true;
  while (cur.has() && isLetter(cur.at())) {
    allConsonants = allConsonants && isConsonant(cur.at());
    ++cur.pos();
    if (cur.is(0, '-')) ++cur.pos();
  }
  if (position == start) return "";
  const std::string word = text.substr(start - 1, position - start);
  if (!allConsonants) return word;
  // Kept for normaliseText to expand (Dr.); any other word without a vowel is spelled.
  if (cur.is(0, '.') && !lookupAbbreviation(voice.abbreviations, word).empty()) return word;
  std::string spelled;
  for (char c : word) spelled += spellCharacter(c);
  return spelled;
}

std::string normaliseText(const VoiceData& voice, const std::string& input) {
  // A lone character is read by its name ("7" is séte, "à" is A grave), then like any text.
  const std::string text = input.size() == 1 ? spellCharacter(input[0]) : input;
  std::string out;
  size_t position = 1;
  Cursor cur(text, position);
  while (cur.has()) {
    const char c = cur.at();
    if (c == '-' && position > 1 && text[position - 2] == ' ' && cur.is(1, ' ')) {
      out += ',';  // a dash between blanks is a pause
      ++position;
    } else if (c == '-' && cur.digitAt(1)) {
      out += "menos ";
      ++position;
    } else if (isDigit(c)) {
      // A number right after a word (10h30, A4) must not run into it and make one long word.
      if (!out.empty() && isLetter(out.back())) out += ' ';
      out += readNumber(text, position) + ' ';
      while ((cur.is(0, ',') || cur.is(0, '.')) && cur.digitAt(1)) {
        out += cur.at() == ',' ? "v\xEDrgula " : "ponto ";
        ++position;
        out += readNumber(text, position) + ' ';
      }
    } else if (isLetter(c)) {
      const size_t start = position;
      const std::string word = readWord(voice, text, position);
      std::string expansion;
      if (cur.is(0, '.') && cur.is(1, ' ')) expansion =
          lookupAbbreviation(voice.abbreviations, text.substr(start - 1, position - start));
      if (!expansion.empty()) {
        out += expansion;
        ++position;  // the point belongs to the abbreviation
      } else {
        out += word;
      }
    } else if (c == '.' && cur.is(1, '.') && cur.is(2, '.')) {
      out += "... ";
      position += 3;
    } else {
      if (c == '.' && cur.has(1) && cur.at(1) != ' ') out += " ponto ";  // site.com, not the end of a sentence
      else if (isKeptPunctuation(c)) out += c;
      else if (c == '\t' || c == '\n' || c == '\r') {}
      else out += ' ' + spellCharacter(c) + ' ';
      ++position;
    }
  }
  return out;
}

// ---- Abbreviation dictionary ---------------------------------------------------------------

namespace {

constexpr size_t kMaxExpansionLength = 999;

}  // namespace

bool loadAbbreviations(const std::string& path, AbbreviationDictionary& dictionary) {
  std::vector<AbbreviationEntry>& abbreviations = dictionary.Entries;
  abbreviations.clear();
  RuleFileReader file(path);
  if (!file.isOpen()) {
    if (file.openError() == ENOENT || file.openError() == ENOTDIR) return false;
    file.throwOpenError();
  }
  std::string line;
  while (file.readLine(line)) {
    const std::string trimmed = ansi::trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (abbreviations.size() == kMaxAbbreviations) {
      std::cerr << path << ':' << file.lineNumber() << ": limite de " << kMaxAbbreviations
                << " abreviaturas atingido; o resto do arquivo foi ignorado\n";
      break;
    }
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
      abbreviations.push_back({});  // matches no word
      continue;
    }
    abbreviations.push_back({ansi::upper(ansi::trim(std::string_view(trimmed).substr(0, equals))),
                             ansi::trim(std::string_view(trimmed).substr(equals + 1)).substr(0, kMaxExpansionLength)});
  }
  return true;
}

std::string lookupAbbreviation(const AbbreviationDictionary& dictionary, const std::string& word) {
  if (word.empty()) return "";
  const std::string key = ansi::upper(word);
  for (const AbbreviationEntry& entry : dictionary.Entries)
    if (entry.Abbreviation == key) return entry.Expansion;
  return "";
}
