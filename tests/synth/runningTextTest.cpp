// Running text through the road of words (readRunningText, then normaliseText) with Velisa's own
// abbreviation and exception dictionaries: one table per kind of writing, each with the look-alikes
// that must stay as they are.
#include "synth/runningText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "synth/textPipeline.h"
#include "synth/voiceData.h"

namespace {

const std::string kData = std::string(VOZUREDA_SOURCE_DIR) + "/data/";

// The words of a text, one blank between them.
std::string words(const std::string& text) {
  // Extraction splits at whitespace, so runs of blanks and blanks at either end vanish and the
  // tables need not say how many the stages leave. In the default C locale 0xA0 is no whitespace:
  // a no-break space left in the result stays inside a word and fails the comparison.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Only the result of the pipeline goes through words(), not the expected side, so the expected
// text must be written with single blanks and none at its ends. A blank before a comma counts, as
// in "Volto j\xE1 , e saiu.".
struct Case {
  // Both strings are Windows-1252. A hex escape takes in every hex digit that follows it, so a
  // literal is split where the next character is a digit or a letter from a to f: "cinq\xFC"
  // "enta" would otherwise read \xFCe as one value too large for a char.
  std::string text, words;
};

// GoogleTest builds a new fixture for each test, so a test may replace part of voice, as the one
// on the exception dictionary does, without changing what the next test sees.
class RunningText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the two dictionaries are loaded, because these tests stop at written words and do not
    // reach phonemes. A failed ASSERT in SetUp keeps the test body from running, so a missing file
    // shows up as one load error and not as a table full of wrong words.
    ASSERT_EQ(loadVoiceData(ruleFiles({"br4", kData, "portug"}), voice, {VoiceFile::Exceptions, VoiceFile::Abbreviations}),
              std::nullopt);
  }
  void check(std::initializer_list<Case> cases) {
    // EXPECT lets the remaining cases run after a mismatch, and the input text in the message
    // tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(words(normaliseLine(voice, c.text)), c.words) << c.text;
  }

  VoiceData voice;
};

}  // namespace

// One decimal digit counts tenths, so "R$ 4,5" is fifty centavos, not five. A zero part is left
// out on either side: "R$ 1,00" has no centavos and "R$ 0,50" no reais. "de" comes in only when
// milh\xE3o or bilh\xE3o stands right before the currency: 1.000.000 gives "um milh\xE3o de
// reais", 1.500.000 "um milh\xE3o e quinhentos mil reais". Libra is feminine and turns 2 mil into
// "duas mil", but milh\xF5es is itself masculine and keeps "dois".
TEST_F(RunningText, Money) {
  check({
      {"R$ 12,90", "doze reais e noventa centavos"},
      {"custou R$12,90 ontem", "custou doze reais e noventa centavos ontem"},
      {"R$ 50 mil", "cinq\xFC" "enta mil reais"},
      {"R$ 2 milh\xF5" "es", "dois milh\xF5" "es de reais"},
      {"R$ 2,5 milh\xF5" "es", "dois v\xEDrgula cinco milh\xF5" "es de reais"},
      {"R$ 1 bi", "um bilh\xE3o de reais"},
      {"R$ 3 bi", "tr\xEAs bilh\xF5" "es de reais"},
      {"R$ 1,00", "um real"},
      {"R$ 0,01", "um centavo"},
      {"R$ 1,01", "um real e um centavo"},
      {"R$ 0,50", "cinq\xFC" "enta centavos"},
      {"R$ 4,5", "quatro reais e cinq\xFC" "enta centavos"},
      {"R$ 1.234,56", "mil duzentos e trinta e quatro reais e cinq\xFC" "enta e seis centavos"},
      {"R$ 1.000.000,00", "um milh\xE3o de reais"},
      {"R$ 1.500.000", "um milh\xE3o e quinhentos mil reais"},
      {"US$ 35", "trinta e cinco d\xF3lares"},
      {"US$ 1", "um d\xF3lar"},
      {"\x80 80", "oitenta euros"},
      {"\xA3 1", "uma libra"},
      {"\xA3 2 mil", "duas mil libras"},
      {"\xA3 2 milh\xF5" "es", "dois milh\xF5" "es de libras"},
      {"valores em R$.", "valores em reais."},
      // a dollar sign before no amount is no currency
      {"$HOME", "cifr\xE3o HOME"},
  });
}

// Two-digit years fall into two centuries: 25 becomes 2025 and 87 becomes 1987. A date without a
// year competes with a fraction: 1/2, 2/3 and 3/4 are fractions here although each could be a day
// and month, while 15/08, 01/05 and "audi\xEAncia de 3/7" are dates. A failed check rejects the
// whole group, so 29/02/2023 is read number by number with "barra", its 02 as "zero dois". A
// fourth part, as in 22/04/2024/1, also cancels the date.
TEST_F(RunningText, DatesOnlyWhereTheNumbersAreADate) {
  check({
      {"22/04/2024", "vinte e dois de abril de dois mil e vinte e quatro"},
      {"1/3/25", "primeiro de mar\xE7o de dois mil e vinte e cinco"},
      {"05/11/87", "cinco de novembro de mil novecentos e oitenta e sete"},
      {"22.04.2024", "vinte e dois de abril de dois mil e vinte e quatro"},
      {"22-04-2024", "vinte e dois de abril de dois mil e vinte e quatro"},
      {"2024-04-22", "vinte e dois de abril de dois mil e vinte e quatro"},
      {"no dia 15/08.", "no dia quinze de agosto."},
      {"01/05", "primeiro de maio"},
      {"29/02/2024", "vinte e nove de fevereiro de dois mil e vinte e quatro"},
      {"a audi\xEAncia de 3/7", "a audi\xEAncia de tr\xEAs de julho"},
      // not a date: the day, the month or the leap year is wrong, or it is a fraction
      {"45/13", "quarenta e cinco barra treze"},
      {"29/02/2023", "vinte e nove barra zero dois barra dois mil e vinte e tr\xEAs"},
      {"1/2", "um meio"},
      {"2/3 dos eleitores", "dois ter\xE7os dos eleitores"},
      {"1/2 dos votos", "metade dos votos"},
      {"1/2 x\xED" "cara", "meia x\xED" "cara"},
      {"1/2 litro", "meio litro"},
      {"3/4 de x\xED" "cara", "tr\xEAs quartos de x\xED" "cara"},
      {"0/1 e 0/5", "zero barra um e zero barra cinco"},
      {"22/04/2024/1", "vinte e dois barra zero quatro barra dois mil e vinte e quatro barra um"},
      {"12-34", "um dois tra\xE7o tr\xEAs quatro"},
  });
}

// The form written decides the form spoken: 9h15 is "nove e quinze", while 9h15min names both
// units. Zero minutes are dropped, so 9h00 and 16:00 give the hour alone. Hours are feminine and
// minutes masculine, hence "duas horas, um minuto" for 2h01min. 24h is accepted, as a length of
// time, but 25:70 and 9h75 are not, and the h of the latter falls back to its letter name.
TEST_F(RunningText, TimesOnlyWhereTheyAreValid) {
  check({
      {"\xE0s 9h15", "\xE0s nove e quinze"},
      {"\xE0s 9h", "\xE0s nove horas"},
      {"\xE0 1h", "\xE0 uma hora"},
      {"9h00", "nove horas"},
      {"9h05", "nove e cinco"},
      {"9h15min", "nove horas e quinze minutos"},
      {"1h01min", "uma hora e um minuto"},
      {"2h01min09s", "duas horas, um minuto e nove segundos"},
      {"16:20", "dezesseis e vinte"},
      {"16:00", "dezesseis horas"},
      {"22:30h", "vinte e duas e trinta"},
      {"12:30:15", "doze horas, trinta minutos e quinze segundos"},
      {"\xE0s 21h.", "\xE0s vinte e uma horas."},
      {"das 8h \xE0s 18h", "das oito horas \xE0s dezoito horas"},
      {"\xC0S 10H", "\xC0S dez horas"},
      // not a time
      {"25:70", "vinte e cinco :setenta"},
      {"9h75", "nove ag\xE1 setenta e cinco"},
      {"24h por dia", "vinte e quatro horas por dia"},
  });
}

// The degree sign 0xB0 and the masculine ordinal 0xBA are often typed for each other, so the
// surroundings decide: 0xBA before C is a temperature, and 0xB0 in "o 1\xB0 lugar" is an ordinal,
// yet "1\xB0" alone is a degree. The en dash 0x96 is "a" between numbers or times and a pause
// between words.
TEST_F(RunningText, PercentDegreesOrdinalsAndRanges) {
  check({
      {"10%", "dez por cento"},
      {"4,5 %", "quatro v\xEDrgula cinco por cento"},
      {"2\x89", "dois por mil"},
      {"35\xB0" "C", "trinta e cinco graus"},
      {"35 \xBA" "C", "trinta e cinco graus"},
      {"-3 \xB0" "C", "menos tr\xEAs graus"},
      {"100 \xB0" "F", "cem graus Fahrenheit"},
      {"um \xE2ngulo de 90\xB0", "um \xE2ngulo de noventa graus"},
      {"1\xB0", "um grau"},
      {"o 1\xB0 lugar", "o primeiro lugar"},
      {"32\xBA lugar", "trig\xE9simo segundo lugar"},
      {"a 4\xAA vez", "a quarta vez"},
      {"cap\xEDtulos 5\x96" "8", "cap\xEDtulos cinco a oito"},
      {"de 5 a 8", "de cinco a oito"},
      {"8h\x96" "18h", "oito horas a dezoito horas"},
      {"Rio\x96" "Bahia", "Rio, Bahia"},
  });
}

// After their noun or name the numerals tried up to VIII are ordinals and those from XII on
// cardinals: Henrique oitavo, but Lu\xEDs quatorze. In front of a noun even XXI is an ordinal,
// "vig\xE9simo primeiro Congresso". Ordinals take the gender of the word they belong to, and the
// name settles D. as well: dom Pedro segundo, dona Maria primeira. Li, Di, mil and MIX consist of
// numeral letters only and must stay words.
TEST_F(RunningText, RomanNumeralsOnlyAfterTheWordsThatTakeThem) {
  check({
      {"s\xE9" "culo XIX", "s\xE9" "culo dezenove"},
      {"s\xE9" "culo V", "s\xE9" "culo quinto"},
      {"S\xC9" "CULO XXI", "S\xC9" "CULO vinte e um"},
      {"s\xE9" "culos XIX e XX", "s\xE9" "culos dezenove e vinte"},
      {"cap\xEDtulo IV", "cap\xEDtulo quarto"},
      {"parte II", "parte segunda"},
      {"volume XII", "volume doze"},
      {"Henrique VIII", "Henrique oitavo"},
      {"Lu\xEDs XIV", "Lu\xEDs quatorze"},
      {"Bento XVI", "Bento dezesseis"},
      {"Jo\xE3o Paulo II", "Jo\xE3o Paulo segundo"},
      {"Elizabeth II", "Elizabeth segunda"},
      {"D. Pedro II", "dom Pedro segundo"},
      {"D. Maria I", "dona Maria primeira"},
      {"a II Guerra Mundial", "a segunda Guerra Mundial"},
      {"o XXI Congresso", "o vig\xE9simo primeiro Congresso"},
      {"Conc\xEDlio Vaticano II", "Conc\xEDlio Vaticano segundo"},
      // after the abbreviations of those words, as the dictionary writes them out
      {"s\xE9" "c. XXI", "s\xE9" "culo vinte e um"},
      {"no s\xE9" "c. V a.C.", "no s\xE9" "culo quinto antes de Cristo"},
      {"s\xE9" "cs. XIX e XX", "s\xE9" "culos dezenove e vinte"},
      {"cap. IV", "cap\xEDtulo quarto"},
      {"Cap. XII", "cap\xEDtulo doze"},
      {"vol. III", "volume terceiro"},
      {"vols. I e II", "volumes primeiro e segundo"},
      {"p\xE1g. IV", "p\xE1gina i v\xEA"},  // a page is numbered in figures; IV there is letters
      {"Av. X", "avenida xis"},
      // letters and words
      {"Li o livro", "Li o livro"},
      {"a letra C", "a letra s\xEA"},
      {"anexo C", "anexo s\xEA"},
      {"mil", "mil"},
      {"Di", "Di"},
      {"eu e I", "eu e I"},
      {"I", "i"},
      {"Jo\xE3o V. Lima", "Jo\xE3o v\xEA. Lima"},
      {"MIX Festival", "MIX Festival"},
      {"s\xE9" "culo XIIII", "s\xE9" "culo xis i i i i"},  // no numeral: a word that cannot be said
  });
}

// The number decides singular or plural, and the unit can change the number's gender: "2 h" gives
// "duas horas". The point in "5 km." is dropped when a small letter follows and kept as the end of
// the sentence before "Depois". Case matters for some units only: l and L are both litres, kB and
// KB both quilobytes, but the G of 5G is no gram.
TEST_F(RunningText, UnitsAfterNumbers) {
  check({
      {"42 km", "quarenta e dois quil\xF4metros"},
      {"1 km", "um quil\xF4metro"},
      {"42km", "quarenta e dois quil\xF4metros"},
      {"3 kg", "tr\xEAs quilos"},
      {"500 g", "quinhentos gramas"},
      {"500 mg", "quinhentos miligramas"},
      {"60 m\xB2", "sessenta metros quadrados"},
      {"60 m2", "sessenta metros quadrados"},
      {"5 m\xB3", "cinco metros c\xFA" "bicos"},
      {"80 km/h", "oitenta quil\xF4metros por hora"},
      {"2 cm e 3 mm", "dois cent\xEDmetros e tr\xEAs mil\xEDmetros"},
      {"1,5 l", "um v\xEDrgula cinco litros"},
      {"2 L", "dois litros"},
      {"250 ml", "duzentos e cinq\xFC" "enta mililitros"},
      {"2 h", "duas horas"},
      {"30 min", "trinta minutos"},
      {"10 s", "dez segundos"},
      {"20 GB", "vinte gigabytes"},
      {"512 MB", "quinhentos e doze megabytes"},
      {"64 kB e 64 KB", "sessenta e quatro quilobytes e sessenta e quatro quilobytes"},
      {"2 TB", "dois terabytes"},
      {"60 Hz", "sessenta hertz"},
      {"3,2 GHz", "tr\xEAs v\xEDrgula dois gigahertz"},
      {"5.500 W", "cinco mil e quinhentos watts"},
      {"2 kW", "dois quilowatts"},
      {"220 V", "duzentos e vinte volts"},
      {"50 mil m\xB3", "cinq\xFC" "enta mil metros c\xFA" "bicos"},
      {"Fica a 5 km. de casa.", "Fica a cinco quil\xF4metros de casa."},
      {"Andou 5 km. Depois parou.", "Andou cinco quil\xF4metros. Depois parou."},
      // no unit: a capital G, a word
      {"rede 5G", "rede cinco j\xEA"},
      {"2 metros", "dois metros"},
  });
}

// Quotes disappear, a spaced dash becomes a comma for the pause, and the ellipsis character
// becomes three points. The apostrophe of d'\xE1gua goes without leaving a blank, or the word
// would break in two. Accented letters foreign to Portuguese lose their mark, and the control byte
// 0x01 separates words like a blank. The b left alone in two rows is then named as a letter, while
// the a stays a word.
TEST_F(RunningText, TypographicMarks) {
  check({
      {"Ele disse: \x93Volto j\xE1\x94 \x97 e saiu.", "Ele disse: Volto j\xE1 , e saiu."},
      {"o filme \xAB" "Central do Brasil\xBB", "o filme Central do Brasil"},
      {"o \x91melhor\x92 plano", "o melhor plano"},
      {"\"oi\", disse", "oi, disse"},
      {"caixa d'\xE1gua e d\x92\xE1gua", "caixa d\xE1gua e d\xE1gua"},
      {"tr\xEAs itens\x85 e nada", "tr\xEAs itens... e nada"},
      {"\x95 Trazer foto", ", Trazer foto"},
      {"S\xE3o\xA0Paulo", "S\xE3o Paulo"},
      {"a\x85" "b", "a... b\xEA"},
      {"\x8Akoda e Bj\xF6rk", "Skoda e Bjork"},
      {"Turbo\x99", "Turbo marca comercial"},
      {"a\x01" "b", "a b\xEA"},
  });
}

// A text of one character has no sentence to serve, so marks that vanish or turn into a pause in
// the table above get a name here: 0x93 is dropped there and is "abre aspas" here. Even the
// no-break space must give a word.
TEST_F(RunningText, ALoneCharacterIsNamed) {
  check({
      {"\x85", "retic\xEAncias"},
      {"\x93", "abre aspas"},
      {"\x94", "fecha aspas"},
      {"\x97", "travess\xE3o"},
      {"\x96", "tra\xE7o"},
      {"\x95", "marcador"},
      {"\xA0", "espa\xE7o"},
      {"\x80", "euro"},
      {"\x8A", "\xE9sse com caron"},
      // the names normaliseText gives
      {"\"", "aspas"},
      {"'", "ap\xF3strofo"},
      {"\xAB", "Aspas angulares esquerdas"},
      {"7", "s\xE9te"},
      {"\xE0", "A grave"},
  });
}

// Letters are spelled by writing out their names as words, and a plural s joins the last name: CDs
// gives "c\xEA d\xEAs". Being in capitals is not enough to be spelled, as FIFA, VOU and
// ABSOLUTAMENTE show, and IPVA is spelled even inside a headline all in capitals. The dictionary
// loaded by SetUp has a say in these results too, so a changed entry can change a row.
TEST_F(RunningText, AcronymsSpelledWhenTheyCannotBeSaid) {
  check({
      {"a UFMG", "a u \xE9" "fe \xEAme g\xEA"},
      {"a UFPE", "a u \xE9" "fe p\xEA \xE9"},
      {"o IBGE", "o i b\xEA g\xEA \xE9"},
      {"o IPVA", "o i p\xEA v\xEA \xE1"},
      {"o CNPJ", "o c\xEA ene p\xEA jota"},
      {"a PF", "a p\xEA \xE9" "fe"},
      {"a OMS", "a \xF3 \xEAme \xE9sse"},
      {"os CDs", "os c\xEA d\xEAs"},
      {"o UNICEF", "o UNICEF"},
      {"a FIFA", "a FIFA"},
      {"a OTAN", "a OTAN"},
      {"o DETRAN", "o DETRAN"},
      {"a ONU", "a ONU"},
      {"o ENEM", "o ENEM"},
      {"o CEO", "o c\xEA \xE9 \xF3"},
      // capitals for emphasis: words that can be said, a diphthong, a long word
      {"Eu N\xC3O VOU", "Eu N\xC3O VOU"},
      {"\xE9 ABSOLUTAMENTE claro", "\xE9 ABSOLUTAMENTE claro"},
      {"O QUE houve?", "O QUE houve?"},
      // words without a vowel, in either case
      {"ponto br", "ponto b\xEA \xE9rre"},
      // text all in capitals: capital words are words
      {"O GOVERNO ASSINOU O PACTO", "O GOVERNO ASSINOU O PACTO"},
      {"URGENTE: O IPVA VENCE HOJE", "URGENTE: O i p\xEA v\xEA \xE1 VENCE HOJE"},
      // an abbreviation with its point is expanded, not spelled
      {"AV. PAULISTA", "avenida PAULISTA"},
  });
}

TEST_F(RunningText, TheExceptionDictionaryDecidesTheAcronymsItLists) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's file.
  const std::string path = ::testing::TempDir() + "running_" + std::to_string(::getpid()) + ".exc";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before loadExceptions opens it. A named stream would need closing first.
  std::ofstream(path, std::ios::binary) << "";
  ASSERT_TRUE(loadExceptions(path, voice.exceptions));  // empty: the letters decide
  check({{"a USP", "a u \xE9sse p\xEA"}, {"a UTI", "a UTI"}});
  // Each entry reverses what the letters alone decided above: USP was spelled and is now a word,
  // UTI was a word and is now spelled. Were the dictionary ignored, both rows would fail. Opening
  // the file again empties it before writing.
  std::ofstream(path, std::ios::binary) << "USP=\xDASPI\nUTI=UT\xCA\xCD\nONG=\xD4NGUE\n";
  ASSERT_TRUE(loadExceptions(path, voice.exceptions));
  check({
      {"a USP", "a USP"},         // listed as a word: the dictionary reads it
      {"a UTI", "a u t\xEA i"},      // listed letter by letter: spelled
      {"as ONGs", "as ONGs"},     // by its singular
  });
}

// The point of an abbreviation goes when the sentence continues, as in "Ltda., CNPJ", but does
// double duty at the end: "etc." and "Dr." keep one full stop after the written-out word. The same
// R. is "rua" before Augusta and a letter before Silva, and mar. at the end of a sentence is the
// sea, so a change that expands more readily must still pass the last two rows.
TEST_F(RunningText, AbbreviationsWithSignsOrBeforePunctuation) {
  check({
      {"n\xBA 48", "n\xFAmero quarenta e oito"},
      {"n.\xBA 5", "n\xFAmero cinco"},
      {"N\xBA 7", "n\xFAmero sete"},
      {"n\xBAs 1 e 2", "n\xFAmeros um e dois"},
      {"a p\xE1g. 15", "a p\xE1gina quinze"},
      {"na p. 32", "na p\xE1gina trinta e dois"},
      {"frutas, legumes etc.", "frutas, legumes etc\xE9tera."},
      {"Silva Ltda., CNPJ", "Silva limitada, c\xEA ene p\xEA jota"},
      {"Obs.: trazer", "observa\xE7\xE3o: trazer"},
      {"use p. ex. isto", "use por exemplo isto"},
      {"Tel.: 2345-6789", "telefone: dois tr\xEAs quatro cinco, seis sete oito nove"},
      {"av. Brasil", "avenida Brasil"},
      {"r. Augusta", "rua Augusta"},
      {"R. Augusta, 1500", "rua Augusta, mil e quinhentos"},
      {"a prof\xAA. Ana", "a professora Ana"},
      {"a prof\xAA Ana", "a professora Ana"},
      {"a dra. Ana", "a doutora Ana"},
      {"a sra. Lima", "a senhora Lima"},
      {"Petrobras S.A.", "Petrobras sociedade an\xF4nima"},
      {"Falei com o Dr.", "Falei com o doutor."},
      // a word that would be an abbreviation ends the sentence; an initial stays a letter
      {"Vimos o mar. Depois fomos.", "Vimos o mar. Depois fomos."},
      {"R. Silva disse", "\xE9rre. Silva disse"},
  });
}

// The # is "hashtag" when a word is attached to it and "cerquilha" when it stands alone. The x of
// the equation is a single letter and gets its name, unlike the \xD7 sign, which is "vezes".
TEST_F(RunningText, Symbols) {
  check({
      {"Johnson & Johnson", "Johnson e Johnson"},
      {"3 \xD7 2", "tr\xEAs vezes dois"},
      {"x = 5", "xis igual a cinco"},
      {"2 + 2", "dois mais dois"},
      {"contato@empresa.com", "contato arr\xF4" "ba empresa ponto com"},
      {"use #VotaBrasil", "use hashtag VotaBrasil"},
      {"tecle #", "tecle cerquilha"},
      {"RG e/ou CPF", "\xE9rre g\xEA e barra ou c\xEA p\xEA \xE9" "fe"},
      {"Velox\xAE", "Velox Marca registrada"},
      {"\xA9 2024", "copyright dois mil e vinte e quatro"},
  });
}

// Agreement reaches the units, the hundreds and the count of thousands, but not the millions:
// 2.200.000 pessoas is "dois milh\xF5es e duzentas mil". The noun may stand behind an adjective,
// behind "das" or after a range, whose two ends both agree. An ending in -as proves nothing, since
// problemas and mapas are masculine, and a decimal such as 2,5 stays masculine even before
// toneladas.
TEST_F(RunningText, NumbersAgreeWithAFeminineNoun) {
  check({
      {"2 mesas", "duas mesas"},
      {"300 crian\xE7" "as", "trezentas crian\xE7" "as"},
      {"1 semana", "uma semana"},
      {"31 vagas", "trinta e uma vagas"},
      {"2.200 casas", "duas mil e duzentas casas"},
      {"21 mil pessoas", "vinte e uma mil pessoas"},
      {"2.200.000 pessoas", "dois milh\xF5" "es e duzentas mil pessoas"},
      {"2 vezes", "duas vezes"},
      {"2 quest\xF5" "es", "duas quest\xF5" "es"},
      {"2 irm\xE3s", "duas irm\xE3s"},
      {"2 novas vagas", "duas novas vagas"},
      {"2 grandes empresas", "duas grandes empresas"},
      {"2 a 3 semanas", "duas a tr\xEAs semanas"},
      {"1 das vagas", "uma das vagas"},
      {"as 2 irm\xE3s", "as duas irm\xE3s"},
      {"\xE0s 2 da tarde", "\xE0s duas da tarde"},
      // masculine nouns with a feminine look, and numbers that count nothing feminine
      {"2 dias", "dois dias"},
      {"2 problemas", "dois problemas"},
      {"2 mapas", "dois mapas"},
      {"2 programas", "dois programas"},
      {"2 jornalistas", "dois jornalistas"},
      {"2 anos", "dois anos"},
      {"2 milh\xF5" "es de pessoas", "dois milh\xF5" "es de pessoas"},
      {"cap\xEDtulo 2 trata", "cap\xEDtulo dois trata"},
      {"venceu por 2 a 1", "venceu por dois a um"},
      {"os 2 irm\xE3os", "os dois irm\xE3os"},
      {"2,5 toneladas", "dois v\xEDrgula cinco toneladas"},
  });
}

// Area and country codes are read as numbers, the other groups digit by digit, with a comma for
// the pause between groups. Shape alone does not decide: 3456-7890 is a telephone number, but
// 1939-1945 in brackets has the same four and four digits and is a span of years. Five and five
// digits match no known grouping, so the hyphen is spoken.
TEST_F(RunningText, TelephoneNumbersAndOtherDigitGroups) {
  check({
      {"(11) 3456-7890", "onze, tr\xEAs quatro cinco seis, sete oito nove zero"},
      {"(21)98765-4321", "vinte e um, nove oito sete seis cinco, quatro tr\xEAs dois um"},
      {"3456-7890", "tr\xEAs quatro cinco seis, sete oito nove zero"},
      {"0800 123 4567", "zero oitocentos, um dois tr\xEAs, quatro cinco seis sete"},
      {"0800-123-4567", "zero oitocentos, um dois tr\xEAs, quatro cinco seis sete"},
      {"+55 21 98765-4321",
       "mais cinq\xFC" "enta e cinco, vinte e um, nove oito sete seis cinco, quatro tr\xEAs dois um"},
      {"CEP 01310-100", "CEP zero um tr\xEAs um zero, um zero zero"},
      {"123.456.789-09", "um dois tr\xEAs, quatro cinco seis, sete oito nove, zero nove"},
      {"(1939-1945)", "(mil novecentos e trinta e nove a mil novecentos e quarenta e cinco)"},
      {"12345-67890", "um dois tr\xEAs quatro cinco tra\xE7o seis sete oito nove zero"},
  });
}

// Plain text passes the stage untouched.
TEST_F(RunningText, LeavesPlainTextAsItIs) {
  // This calls readRunningText alone and compares without words(), so a single added or lost blank
  // fails. The digits of "40 anos" and the ordinals 1\xBA and 2\xAA must come through unchanged,
  // because normaliseText reads them later.
  for (const std::string text : {"A casa da mo\xE7" "a tem duas janelas e uma porta azul.", "Quando chegou, comeu.",
                                 "Tenho 40 anos.", "O 1\xBA lugar e a 2\xAA vez.", "site.com", "Ela... foi", "a - b"})
    EXPECT_EQ(readRunningText(voice, text), text);
}

// Whatever the bytes, the road gives words that the later stages can speak, and the stage does
// not blow a line up (the sanitizer build checks reads outside the text).
TEST_F(RunningText, AnyBytesGiveWordsWithoutDigitsOrControls) {
  // Many pieces are halves of the forms in the tables above, so that chance builds whole, broken
  // and overlapping ones: "R$ ", "12" and ",90" make an amount, "22/04" and "/2024" a date. The
  // stray bytes 0x01 and 0xFF can land in the middle of any of them.
  const std::string pieces[] = {
    "R$ ", "US$", "\x80", "\xA3", "12", ",90", " mil ", "milh\xF5" "es", "22/04", "/2024", "1/2", "9h", "15", "min",
    "16:20", ":", "%", "\xB0" "C", "\xBA", "\xAA", " km", "m\xB2", "km/h", "-", "\x96", "\x97", "\x85", "\x93", "'",
    " ", ".", ",", "(11) ", "3456-7890", "0800 ", "+55 ", "s\xE9" "culo ", "XIX", "II", "Guerra", "Pedro ", "UFMG",
    "CPF", "USP", "n\xBA", "p. ", "etc.", "Ltda", "prof\xAA", "D. ", "R. ", "&", "=", "#", "mesas", " das ", "a ",
    "as ", "\xA0", "\x01", "\xFF", "\x8A", "0", "9", "00", "1",
};
  // The fixed seed makes a failure repeatable. The C++ standard defines the output of mt19937
  // exactly, and taking remainders instead of using a distribution avoids results that differ
  // between libraries.
  std::mt19937 random(1955);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // The count runs from 0 to 9 pieces, so the empty text is tried as well.
    for (int n = static_cast<int>(random() % 10); n > 0; --n) text += pieces[random() % std::size(pieces)];
    const std::string read = readRunningText(voice, text);
    // The constant part leaves room for short texts whose reading is long: one byte may grow to
    // 320, ten bytes to 896. ASSERT ends the test at the first bad text instead of reporting
    // thousands.
    ASSERT_LE(read.size(), 64 * text.size() + 256) << text;
    // Digits are looked for only after normaliseText, since readRunningText may rightly leave
    // plain numbers for it.
    for (char c : normaliseText(voice, read)) {
      ASSERT_FALSE(c >= '0' && c <= '9') << testing::PrintToString(text);
      // Where char is signed, the bytes from 0x80 up are negative, so without the cast every
      // accented letter, such as \xE9, would count as a control character.
      ASSERT_FALSE(static_cast<unsigned char>(c) < 32) << testing::PrintToString(text);
    }
  }
}
