#include "synth/runningText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ansi.h"
#include "synth/exceptionDictionary.h"
#include "synth/normalise.h"
#include "synth/voiceData.h"

namespace {

using std::string;
using std::string_view;

constexpr Gender kMasc = Gender::Masculine, kFem = Gender::Feminine;

// =============================================================================================
// Tables
// =============================================================================================

// ---- Marks

// Bytes written otherwise before anything is read: blanks, letters of other languages, and the
// quotes and apostrophes that a reader voices rather than names. `name` is said when the byte is
// the whole text (nullptr: the usual name of the replacement).
struct Respelling {
  unsigned char byte;
  const char* text;
  const char* name;
};
constexpr Respelling kRespellings[] = {
    // quotes and apostrophes: d'água reads dágua
    {'"', "", nullptr}, {'\'', "", nullptr},
    // undefined bytes, and signs a reader does not voice
    {0x7F, " ", nullptr}, {0x81, "", nullptr}, {0x8D, "", nullptr}, {0x8F, "", nullptr}, {0x90, "", nullptr},
    {0x9D, "", nullptr}, {0x82, "", "aspa baixa"}, {0x83, "f", "florim"}, {0x84, "", "aspas baixas"},
    {0x88, "", "circunflexo"}, {0x8A, "S", "S com caron"}, {0x8B, "", "aspa angular esquerda"}, {0x8C, "OE", "O E"},
    {0x8E, "Z", "Z com caron"}, {0x91, "", "abre aspas simples"}, {0x92, "", "ap\xF3strofo"}, {0x93, "", "abre aspas"},
    {0x94, "", "fecha aspas"}, {0x98, "", "til"}, {0x9A, "s", "S com caron"}, {0x9B, "", "aspa angular direita"},
    {0x9C, "oe", "O E"}, {0x9E, "z", "Z com caron"}, {0x9F, "Y", "Y com trema"}, {0xA0, " ", "espa\xE7o"},
    {0xAB, "", nullptr}, {0xAD, "", nullptr}, {0xB4, "", nullptr}, {0xBB, "", nullptr},
    // letters the voice does not know, by their base letter (Björk, Gisèle, Straße)
    {0xC4, "A", nullptr}, {0xC5, "A", nullptr}, {0xC6, "AE", nullptr}, {0xC8, "E", nullptr}, {0xCB, "E", nullptr},
    {0xCE, "I", nullptr}, {0xCF, "I", nullptr}, {0xD0, "D", nullptr}, {0xD2, "O", nullptr}, {0xD6, "O", nullptr},
    {0xD8, "O", nullptr}, {0xDB, "U", nullptr}, {0xDD, "Y", nullptr}, {0xDE, "TH", nullptr}, {0xDF, "ss", nullptr},
    {0xE4, "a", nullptr}, {0xE5, "a", nullptr}, {0xE6, "ae", nullptr}, {0xE8, "e", nullptr}, {0xEB, "e", nullptr},
    {0xEE, "i", nullptr}, {0xEF, "i", nullptr}, {0xF0, "d", nullptr}, {0xF2, "o", nullptr}, {0xF6, "o", nullptr},
    {0xF8, "o", nullptr}, {0xFB, "u", nullptr}, {0xFD, "y", nullptr}, {0xFE, "th", nullptr}, {0xFF, "y", nullptr},
};

// Signs read where they stand when no reading of a number or a word took them. Pauses are
// commas. `beforeWord` and `betweenNumbers` replace `text` in those places.
struct SignReading {
  unsigned char byte;
  const char* text;
  const char* beforeWord;
  const char* betweenNumbers;
  const char* name;
};
constexpr SignReading kSignReadings[] = {
    {'#', " cerquilha ", " hashtag ", nullptr, nullptr},
    {'&', " e ", nullptr, nullptr, nullptr},
    {'=', " igual a ", nullptr, nullptr, nullptr},
    {0x80, " euros ", nullptr, nullptr, "euro"},
    {0x85, "... ", nullptr, nullptr, "retic\xEAncias"},
    {0x86, " cruz ", nullptr, nullptr, "cruz"},
    {0x87, " cruz dupla ", nullptr, nullptr, "cruz dupla"},
    {0x89, " por mil ", nullptr, nullptr, "por mil"},
    {0x95, ", ", nullptr, nullptr, "marcador"},
    {0x96, ", ", nullptr, " a ", "tra\xE7o"},  // 5–8: cinco a oito
    {0x97, ", ", nullptr, nullptr, "travess\xE3o"},
    {0x99, " marca comercial ", nullptr, nullptr, "marca comercial"},
    {0xB7, ", ", nullptr, nullptr, nullptr},
};

// ---- Money, units, months

struct Currency {
  const char* sign;
  const char* singular;
  const char* plural;
  Gender gender;
  bool alone;  // read as the currency also where no amount follows ("valores em R$")
};
constexpr Currency kCurrencies[] = {
    {"R$", "real", "reais", kMasc, true}, {"US$", "d\xF3lar", "d\xF3lares", kMasc, true},
    {"U$", "d\xF3lar", "d\xF3lares", kMasc, false}, {"$", "d\xF3lar", "d\xF3lares", kMasc, false},
    {"\x80", "euro", "euros", kMasc, true}, {"\xA3", "libra", "libras", kFem, true},
    {"\xA5", "iene", "ienes", kMasc, false},
};
constexpr const char* kCents[] = {"centavo", "centavos"};

// Words of size after an amount of money: "R$ 2 milhões" is dois milhões de reais.
// The words written out are read as written, the short forms after the amount (1 mi um milhão).
struct MoneyScale {
  const char* written;
  const char* singular;
  const char* plural;
};
constexpr MoneyScale kMoneyScales[] = {
    {"mil", "mil", "mil"}, {"milh\xE3o", "milh\xE3o", "milh\xE3o"}, {"milh\xF5" "es", "milh\xF5" "es", "milh\xF5" "es"},
    {"bilh\xE3o", "bilh\xE3o", "bilh\xE3o"}, {"bilh\xF5" "es", "bilh\xF5" "es", "bilh\xF5" "es"},
    {"trilh\xE3o", "trilh\xE3o", "trilh\xE3o"}, {"trilh\xF5" "es", "trilh\xF5" "es", "trilh\xF5" "es"},
    {"mi", "milh\xE3o", "milh\xF5" "es"}, {"bi", "bilh\xE3o", "bilh\xF5" "es"}, {"tri", "trilh\xE3o", "trilh\xF5" "es"},
};

// Units after a number, matched exactly (g is grams, G is not a unit); the longest wins.
struct Unit {
  const char* symbol;
  const char* singular;
  const char* plural;
  Gender gender;
};
constexpr Unit kUnits[] = {
    {"km/h", "quil\xF4metro por hora", "quil\xF4metros por hora", kMasc},
    {"m/s", "metro por segundo", "metros por segundo", kMasc},
    {"km\xB2", "quil\xF4metro quadrado", "quil\xF4metros quadrados", kMasc},
    {"km2", "quil\xF4metro quadrado", "quil\xF4metros quadrados", kMasc},
    {"m\xB2", "metro quadrado", "metros quadrados", kMasc},
    {"m2", "metro quadrado", "metros quadrados", kMasc},
    {"cm\xB2", "cent\xEDmetro quadrado", "cent\xEDmetros quadrados", kMasc},
    {"cm2", "cent\xEDmetro quadrado", "cent\xEDmetros quadrados", kMasc},
    {"m\xB3", "metro c\xFA" "bico", "metros c\xFA" "bicos", kMasc},
    {"m3", "metro c\xFA" "bico", "metros c\xFA" "bicos", kMasc},
    {"cm\xB3", "cent\xEDmetro c\xFA" "bico", "cent\xEDmetros c\xFA" "bicos", kMasc},
    {"cm3", "cent\xEDmetro c\xFA" "bico", "cent\xEDmetros c\xFA" "bicos", kMasc},
    {"km", "quil\xF4metro", "quil\xF4metros", kMasc},
    {"m", "metro", "metros", kMasc},
    {"cm", "cent\xEDmetro", "cent\xEDmetros", kMasc},
    {"mm", "mil\xEDmetro", "mil\xEDmetros", kMasc},
    {"kg", "quilo", "quilos", kMasc},
    {"g", "grama", "gramas", kMasc},
    {"mg", "miligrama", "miligramas", kMasc},
    {"l", "litro", "litros", kMasc},
    {"L", "litro", "litros", kMasc},
    {"ml", "mililitro", "mililitros", kMasc},
    {"mL", "mililitro", "mililitros", kMasc},
    {"h", "hora", "horas", kFem},
    {"H", "hora", "horas", kFem},  // ÀS 10H
    {"min", "minuto", "minutos", kMasc},
    {"s", "segundo", "segundos", kMasc},
    {"ms", "milissegundo", "milissegundos", kMasc},
    {"ha", "hectare", "hectares", kMasc},
    {"kB", "quilobyte", "quilobytes", kMasc},
    {"KB", "quilobyte", "quilobytes", kMasc},
    {"MB", "megabyte", "megabytes", kMasc},
    {"GB", "gigabyte", "gigabytes", kMasc},
    {"TB", "terabyte", "terabytes", kMasc},
    {"kbps", "quilobit por segundo", "quilobits por segundo", kMasc},
    {"Mbps", "megabit por segundo", "megabits por segundo", kMasc},
    {"Gbps", "gigabit por segundo", "gigabits por segundo", kMasc},
    {"Hz", "hertz", "hertz", kMasc},
    {"kHz", "quilohertz", "quilohertz", kMasc},
    {"MHz", "megahertz", "megahertz", kMasc},
    {"GHz", "gigahertz", "gigahertz", kMasc},
    {"W", "watt", "watts", kMasc},
    {"kW", "quilowatt", "quilowatts", kMasc},
    {"kWh", "quilowatt hora", "quilowatts hora", kMasc},
    {"V", "volt", "volts", kMasc},
    {"mAh", "miliamp\xE8re hora", "miliamp\xE8res hora", kMasc},
    {"dB", "decibel", "decib\xE9is", kMasc},
    {"cal", "caloria", "calorias", kFem},
    {"kcal", "quilocaloria", "quilocalorias", kFem},
};

constexpr const char* kMonths[] = {"janeiro", "fevereiro", "mar\xE7o",    "abril",   "maio",     "junho",
                                   "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};

// Denominators of the fractions read as fractions (1/2 um meio, 2/3 dois terços).
constexpr const char* kFractionWords[][2] = {
    {"meio", "meios"}, {"ter\xE7o", "ter\xE7os"}, {"quarto", "quartos"}, {"quinto", "quintos"}, {"sexto", "sextos"},
    {"s\xE9timo", "s\xE9timos"}, {"oitavo", "oitavos"}, {"nono", "nonos"},
};

// Words after which a day/month pair like 3/7 is a date rather than a fraction.
constexpr string_view kDateCues[] = {
    "dia", "dias", "em", "de", "at\xE9", "desde", "ap\xF3s", "para", "partir", "hoje", "ontem", "amanh\xE3",
};

// ---- Digit groups read digit by digit: telephone numbers, postal codes, tax numbers. "#" is a
// digit, anything else stands for itself. A group in parentheses (an area code) or after "+" (a
// country code) is read as a number, a four-digit group with a leading zero (0800) as zero and a
// number; the others digit by digit, with a pause where the text has a separator.
constexpr string_view kDigitGroupShapes[] = {
    "+## (##) #####-####", "+## (##) ####-####", "+## ## #####-####", "+## ## ####-####", "(##) #####-####",
    "(##) ####-####", "(##)#####-####", "(##)####-####", "(##) ##### ####", "(##) #### ####", "0800 ### ####",
    "0800 ###-####", "0800-###-####", "0800 #######", "0300 ### ####", "0300-###-####", "###.###.###-##",
    "##.###.###/####-##", "#####-####", "####-####", "#####-###", "##.###-###",
};

// ---- Roman numerals

// Words that take a Roman numeral after them (século XIX), with their gender: up to ten it is an
// ordinal (século quinto, parte segunda), above a cardinal (século dezenove).
struct NumeralWord {
  string_view word;
  Gender gender;
};
constexpr NumeralWord kNumeralAfter[] = {
    {"s\xE9" "culo", kMasc}, {"s\xE9" "culos", kMasc}, {"cap\xEDtulo", kMasc}, {"cap\xEDtulos", kMasc}, {"parte", kFem},
    {"volume", kMasc}, {"volumes", kMasc}, {"tomo", kMasc}, {"livro", kMasc}, {"t\xEDtulo", kMasc},
    {"se\xE7\xE3o", kFem}, {"ato", kMasc}, {"cena", kFem}, {"canto", kMasc}, {"fase", kFem}, {"inciso", kMasc},
    {"incisos", kMasc}, {"anexo", kMasc}, {"vaticano", kMasc}, {"copa", kFem}, {"guerra", kFem},
};
// Words a Roman numeral stands before (II Guerra Mundial): always an ordinal.
constexpr NumeralWord kNumeralBefore[] = {
    {"guerra", kFem}, {"copa", kFem}, {"congresso", kMasc}, {"confer\xEAncia", kFem}, {"encontro", kMasc},
    {"festival", kMasc}, {"bienal", kFem}, {"semana", kFem}, {"jornada", kFem}, {"simp\xF3sio", kMasc},
    {"semin\xE1rio", kMasc}, {"f\xF3rum", kMasc}, {"reich", kMasc}, {"imp\xE9rio", kMasc}, {"rep\xFA" "blica", kFem},
    {"olimp\xED" "ada", kFem}, {"feira", kFem}, {"mostra", kFem}, {"sal\xE3o", kMasc}, {"campeonato", kMasc},
    {"torneio", kMasc}, {"conc\xEDlio", kMasc}, {"c\xFApula", kFem}, {"cruzada", kFem}, {"dinastia", kFem},
    {"reinado", kMasc},
};
// Names of kings, queens and popes, which take their numeral as the words of a century do.
constexpr NumeralWord kRegnalNames[] = {
    {"pedro", kMasc}, {"jo\xE3o", kMasc}, {"paulo", kMasc}, {"bento", kMasc}, {"pio", kMasc}, {"le\xE3o", kMasc},
    {"greg\xF3rio", kMasc}, {"clemente", kMasc}, {"inoc\xEAncio", kMasc}, {"urbano", kMasc}, {"bonif\xE1" "cio", kMasc},
    {"alexandre", kMasc}, {"henrique", kMasc}, {"lu\xEDs", kMasc}, {"luiz", kMasc}, {"carlos", kMasc},
    {"filipe", kMasc}, {"felipe", kMasc}, {"fernando", kMasc}, {"afonso", kMasc}, {"manuel", kMasc}, {"jorge", kMasc},
    {"eduardo", kMasc}, {"guilherme", kMasc}, {"ricardo", kMasc}, {"jaime", kMasc}, {"sancho", kMasc}, {"dinis", kMasc},
    {"duarte", kMasc}, {"sebasti\xE3o", kMasc}, {"jos\xE9", kMasc}, {"napole\xE3o", kMasc}, {"frederico", kMasc},
    {"constantino", kMasc}, {"nicolau", kMasc}, {"francisco", kMasc}, {"leopoldo", kMasc}, {"gustavo", kMasc},
    {"cristiano", kMasc}, {"ivan", kMasc}, {"rodolfo", kMasc}, {"olavo", kMasc}, {"sisto", kMasc}, {"adriano", kMasc},
    {"martinho", kMasc}, {"celestino", kMasc}, {"eug\xEAnio", kMasc}, {"j\xFAlio", kMasc}, {"rams\xE9s", kMasc},
    {"ptolomeu", kMasc}, {"maria", kFem}, {"isabel", kFem}, {"elizabeth", kFem}, {"elisabete", kFem},
    {"vit\xF3ria", kFem}, {"catarina", kFem}, {"ana", kFem}, {"joana", kFem}, {"leonor", kFem}, {"beatriz", kFem},
    {"cristina", kFem}, {"margarida", kFem}, {"cle\xF3patra", kFem},
};

// ---- Nouns and the gender of the numbers before them

// Feminine nouns that their ending does not tell (a vez, a mão, a questão), by their singular.
constexpr string_view kFeminineNouns[] = {
    "vez", "mulher", "m\xE3" "e", "flor", "cor", "dor", "nuvem", "ordem", "noite", "tarde", "parte", "gente", "ponte",
    "fonte", "morte", "sorte", "arte", "\xE1rvore", "chave", "rede", "parede", "classe", "frase", "fase", "base",
    "crise", "an\xE1lise", "tese", "greve", "lei", "m\xE3o", "pele", "s\xE9rie", "esp\xE9" "cie", "foto", "moto",
    "tribo", "sede", "colher", "quest\xE3o", "opini\xE3o", "regi\xE3o", "religi\xE3o", "uni\xE3o", "reuni\xE3o",
    "legi\xE3o", "raz\xE3o", "voz", "luz", "cruz", "paz", "gema", "algema", "capital", "imagem", "margem", "origem",
    "mente", "lente", "semente", "torre", "febre", "fome", "neve", "ave", "nave", "carne", "frente", "corrente",
    "vertente", "tev\xEA", "catedral", "creche", "chance", "sa\xFA" "de", "fraude", "gripe", "dengue", "equipe",
    "estante", "alface", "cabine", "vitrine", "enchente", "serpente", "patente", "noz", "foz", "raiz", "f\xE9",
    "mar\xE9", "av\xF3", "chamin\xE9", "libido", "virgem",
};
// Masculine nouns with a feminine ending (o dia, o mapa, o problema), and the people nouns in -ista
// and -eta that serve both genders, where the masculine is the usual reading of a number.
constexpr string_view kMasculineNouns[] = {
    "dia", "mapa", "clima", "trauma", "carisma", "enigma", "dogma", "estigma", "fantasma", "drama", "pijama",
    "panorama", "magma", "prisma", "plasma", "planeta", "cometa", "atleta", "poeta", "profeta", "colega", "papa",
    "guarda", "jornalista", "motorista", "turista", "dentista", "artista", "taxista", "ciclista", "especialista",
    "analista", "economista", "ativista", "cientista", "pianista", "guitarrista", "goleiro", "idioma", "personagem",
    "\xEDndice", "v\xE9rtice", "\xE1pice", "c\xE1lice", "ap\xEAndice", "pont\xED" "fice", "\xEDm\xE3", "talism\xE3",
    "af\xE3", "div\xE3",
};
constexpr string_view kMasculineEndings[] = {"ema", "oma", "grama"};
constexpr string_view kFeminineEndings[] = {
    "a", "\xE3", "\xE7\xE3o", "s\xE3o", "dade", "agem", "igem", "ugem", "tude", "ose", "ise", "ese", "ice", "triz",
};
// Words after a number that are no nouns, though their ending looks feminine.
constexpr string_view kNotNouns[] = {
    "para", "pela", "pelas", "cada", "toda", "todas", "essa", "essas", "esta", "estas", "aquela", "aquelas", "uma",
    "umas", "outra", "outras", "nossa", "nossas", "minha", "minhas", "sua", "suas", "tua", "dela", "delas", "nela",
    "ela", "elas", "numa", "nenhuma", "alguma", "algumas", "mesma", "mesmas", "pr\xF3pria", "contra", "cerca", "ainda",
    "agora", "fora", "embora", "ora", "nada", "quase", "desta", "dessa", "nesta", "nessa", "naquela", "era", "fica",
    "est\xE1", "estava", "ser\xE1", "seria", "passa", "custa", "chega", "ganha", "tinha", "teria", "poderia", "deveria",
    "come\xE7" "a", "termina", "dura", "pesa", "sobra", "falta", "basta",
};
// Adjectives and "mil" between a number and its noun (2 grandes empresas, 21 mil pessoas).
constexpr string_view kBetweenNumberAndNoun[] = {
    "mil", "grande", "grandes", "principais", "diferentes", "importantes", "excelentes", "enormes", "simples",
};
// Words before a number that make it a label, read as a plain cardinal (capítulo 2 trata ...).
constexpr string_view kLabelWords[] = {
    "cap\xEDtulo", "artigo", "art", "p\xE1gina", "p\xE1g", "p", "n\xFAmero", "item", "inciso", "par\xE1grafo",
    "se\xE7\xE3o", "lei", "sala", "casa", "apartamento", "apto", "bloco", "lote", "quadra", "linha", "vers\xE3o",
    "fase", "etapa", "nota", "rodada", "turma", "quest\xE3o", "exerc\xED" "cio", "figura", "fig", "tabela", "anexo",
    "volume", "vol", "cap", "canal", "n\xEDvel", "modelo", "dia", "ano", "km", "br", "rua", "avenida", "n\xFAmero",
    "edi\xE7\xE3o", "placar", "jogo", "vaga", "unidade",
};
// Words before a number that give it their gender, whatever follows (as 2 irmãs, às 2 da tarde).
constexpr string_view kFeminineDeterminers[] = {
    "as", "\xE0s", "das", "nas", "pelas", "essas", "estas", "aquelas", "suas", "minhas", "nossas", "tuas", "outras",
    "todas", "algumas", "quantas", "tantas", "\xFAltimas", "primeiras", "pr\xF3ximas",
};
constexpr string_view kMasculinePluralDeterminers[] = {
    "os", "aos", "dos", "nos", "pelos", "esses", "estes", "aqueles", "seus", "meus", "nossos", "teus", "outros",
    "todos", "alguns", "quantos", "tantos", "\xFAltimos", "primeiros", "pr\xF3ximos",
};
// Words before a degree sign that make "1°" an ordinal, as careless typing writes "o 1° lugar".
constexpr string_view kMasculineDeterminers[] = {
    "o", "os", "do", "dos", "no", "nos", "ao", "aos", "pelo", "pelos", "seu", "seus", "meu", "nosso", "este", "esse",
    "deste", "desse", "neste", "nesse", "num",
};

// ---- Abbreviations written with signs, matched exactly.
struct SignAbbreviation {
  string_view written;
  const char* reading;
};
constexpr SignAbbreviation kSignAbbreviations[] = {
    {"n.\xBAs", "n\xFAmeros"}, {"N.\xBAs", "n\xFAmeros"}, {"n\xBAs", "n\xFAmeros"}, {"N\xBAs", "n\xFAmeros"},
    {"n.\xBA", "n\xFAmero"}, {"N.\xBA", "n\xFAmero"}, {"n\xBA", "n\xFAmero"}, {"N\xBA", "n\xFAmero"},
    {"n\xB0", "n\xFAmero"}, {"N\xB0", "n\xFAmero"}, {"p. ex.", "por exemplo"}, {"p.ex.", "por exemplo"},
    {"P. ex.", "por exemplo"}, {"P.ex.", "por exemplo"}, {"S.A.", "sociedade an\xF4nima"},
    {"S/A", "sociedade an\xF4nima"}, {"a.C.", "antes de Cristo"}, {"d.C.", "depois de Cristo"}, {"i.e.", "isto \xE9"},
};

// ---- Spelled acronyms: the names of the letters, the vowels with their stress.
constexpr const char* kLetterNames[26] = {
    "\xE1", "b\xEA", "c\xEA", "d\xEA", "\xE9", "\xE9" "fe", "g\xEA", "ag\xE1", "i", "jota", "c\xE1", "\xE9le", "\xEAme",
    "ene", "\xF3", "p\xEA", "qu\xEA", "\xE9rre", "\xE9sse", "t\xEA", "u", "v\xEA", "d\xE1" "blio", "xis", "\xEDpsilon",
    "z\xEA",
};
// The ways the exception dictionary writes the letter names in a spelled acronym (CPF=CÊPÊÉFE).
constexpr string_view kListedLetterNames[26] = {
    "\xC1|A", "B\xCA|BE", "C\xCA|S\xCA|CE", "D\xCA|DE", "\xC9|\xCA|E", "\xC9" "FE|\xC9" "FI|EFE", "G\xCA|J\xCA",
    "AG\xC1", "\xCD|I", "J\xD3TA|JOTA", "C\xC1|K\xC1", "\xC9LE|\xC9LI", "\xCAME|\xCAMI|EME", "\xCANE|\xCANI|ENE",
    "\xD3|\xD4|O", "P\xCA|PE", "QU\xCA", "\xC9RRE|\xC9RRI|ERRE", "\xC9SSE|\xC9SSI|ESSE", "T\xCA|TE", "\xDA|U",
    "V\xCA|VE", "D\xC1" "BLIO|D\xC1" "BLIU", "XIS|X\xCDS", "\xCDPSILON", "Z\xCA",
};

// =============================================================================================
// Character classes and small helpers
// =============================================================================================

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLetter(char c) { return isUpperAscii(c) || (c >= 'a' && c <= 'z'); }
bool isLetter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
}
bool isLowerLetter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 0xDF && b != 0xF7);
}
bool isAlnum(char c) { return isDigit(c) || isLetter(c); }

template <typename Table>
bool listed(const Table& table, string_view word) {
  for (string_view w : table)
    if (w == word) return true;
  return false;
}

template <typename Table>
const NumeralWord* findNumeralWord(const Table& table, string_view lowerWord) {
  for (const NumeralWord& w : table)
    if (w.word == lowerWord) return &w;
  return nullptr;
}

uint64_t valueOf(string_view digits) {
  uint64_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

// Cardinal words without the trailing blank that a final scale word keeps ("mil").
string cardinal(uint64_t n) { return ansi::trim(numberToWords(static_cast<int64_t>(n))); }

// The words of a number before a feminine noun: uma, duas, duzentas ... novecentas, in the groups
// below the millions, which are nouns of their own (dois milhões e duzentas mil casas).
string cardinal(uint64_t n, Gender gender) {
  string words = cardinal(n);
  if (gender == kMasc) return words;
  std::vector<string> w;
  for (size_t start = 0; start < words.size();) {
    size_t end = words.find(' ', start);
    if (end == string::npos) end = words.size();
    w.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  size_t from = 0;
  for (size_t k = 0; k < w.size(); ++k)
    if (w[k].starts_with("milh") || w[k].starts_with("bilh") || w[k].starts_with("trilh")) from = k + 1;
  string out;
  for (size_t k = 0; k < w.size(); ++k) {
    if (k >= from) {
      if (w[k] == "um") w[k] = "uma";
      else if (w[k] == "dois") w[k] = "duas";
      else if (w[k].ends_with("entos")) w[k].replace(w[k].size() - 2, 2, "as");
    }
    out += (out.empty() ? "" : " ") + w[k];
  }
  return out;
}

// A digit string as normaliseText reads it: the leading zeros one by one, then the number
// (05 zero cinco); more than fifteen digits one by one.
string digitByDigit(string_view digits) {
  string out;
  for (char d : digits) out += (out.empty() ? "" : " ") + cardinal(static_cast<uint64_t>(d - '0'));
  return out;
}

string digitsWords(string_view digits) {
  if (digits.size() > 15) return digitByDigit(digits);
  string out;
  size_t k = 0;
  while (k + 1 < digits.size() && digits[k] == '0') {
    out += "zero ";
    ++k;
  }
  return out + cardinal(valueOf(digits.substr(k)));
}

// The value of a Roman numeral in its one correct form (XIX, not XVIIII), or 0.
int romanValue(string_view r) {
  static constexpr std::pair<int, string_view> kSymbols[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                             {100, "C"},  {90, "XC"},  {50, "L"},  {40, "XL"},
                                                             {10, "X"},   {9, "IX"},   {5, "V"},   {4, "IV"},
                                                             {1, "I"}};
  int value = 0;
  size_t at = 0;
  for (const auto& [v, symbol] : kSymbols)
    while (r.substr(at).starts_with(symbol)) value += v, at += symbol.size();
  // Writing the value back must give the same letters, which rules out IIII, IIV, VX, XXC...
  string back;
  int rest = value;
  for (const auto& [v, symbol] : kSymbols)
    while (rest >= v) back += symbol, rest -= v;
  return at == r.size() && back == r ? value : 0;
}

// ---- Whether Portuguese can say an acronym as a word (UNICEF, DETRAN) or must spell it (UFMG).
// Syllables: an onset of one consonant or a cluster (tr, pl, ch, lh, nh, qu, gu), vowels, and a
// coda of s r l n m x z; a word may end in any one consonant (UNICEF, MEC). In text written in
// capitals, and in long words, the learned codas of the language are allowed too (PACTO, ADVOGADO);
// elsewhere a short capital word is an acronym, spelled when two of its vowels meet outside a
// diphthong (OAB, CEO, EUA; but VOU, PAI are words).
bool isVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y'; }

bool isOnsetCluster(char a, char b) {
  if (b == 'R' || b == 'L') return string_view("PBTDCGFV").find(a) != string_view::npos;
  return b == 'H' && (a == 'C' || a == 'L' || a == 'N');
}

bool isCoda(char c, char next, bool learned) {
  if (string_view("SRLNMXZ").find(c) != string_view::npos) return true;
  static constexpr string_view kLearnedPairs[] = {"PT", "PS", "PN", "CT", "CN", "BJ", "BS", "BT", "BV",
                                                  "DV", "DM", "DJ", "GN", "GM", "TM", "TN", "FT", "MN"};
  return learned && listed(kLearnedPairs, string{c, next});
}

bool sayable(string_view word, bool capitalsText) {
  string w;  // the u of qu and gu before a vowel belongs to the consonant
  for (size_t k = 0; k < word.size(); ++k)
    if (!(word[k] == 'U' && k > 0 && (word[k - 1] == 'Q' || word[k - 1] == 'G') && k + 1 < word.size() &&
          isVowel(word[k + 1])))
      w += word[k];
  const bool learned = capitalsText || word.size() >= 6;
  size_t i = 0;
  while (i < w.size() && !isVowel(w[i])) ++i;
  if (i == w.size()) return false;
  if (i == 2 && !isOnsetCluster(w[0], w[1]) && w.substr(0, 2) != "PS" && w.substr(0, 2) != "PN") return false;
  if (i > 2) return false;
  while (i < w.size()) {
    size_t vowels = 0;
    while (i + vowels < w.size() && isVowel(w[i + vowels])) ++vowels;
    const bool diphthong = vowels == 2 && (w[i + 1] == 'I' || w[i + 1] == 'U') && w[i] != w[i + 1];
    if (vowels > 3 || (!learned && (vowels > 2 || (vowels == 2 && !diphthong && word.size() <= 3)))) return false;
    i += vowels;
    size_t consonants = 0;
    while (i + consonants < w.size() && !isVowel(w[i + consonants])) ++consonants;
    const string_view run = string_view(w).substr(i, consonants);
    i += consonants;
    if (i == w.size()) {  // the last coda
      return consonants <= 1 || (consonants == 2 && (run[0] == 'N' || run[0] == 'R') && run[1] == 'S');
    }
    if (consonants == 2 && !isOnsetCluster(run[0], run[1]) && !isCoda(run[0], run[1], learned)) return false;
    if (consonants == 3 && !(isCoda(run[0], run[1], learned) && isOnsetCluster(run[1], run[2])) &&
        !((run[0] == 'N' || run[0] == 'R') && run[1] == 'S'))
      return false;
    if (consonants > 3) return false;
  }
  return true;
}

// Whether a form of the exception dictionary spells the upper-case word letter by letter.
bool spellsLetters(string_view word, string_view form) {
  if (word.empty()) return form.empty();
  string_view names = kListedLetterNames[word[0] - 'A'];
  while (!names.empty()) {
    const size_t bar = names.find('|');
    const string_view name = names.substr(0, bar);
    if (form.starts_with(name) && spellsLetters(word.substr(1), form.substr(name.size()))) return true;
    names = bar == string_view::npos ? string_view() : names.substr(bar + 1);
  }
  return false;
}

// ---- Nouns

// The singulars a word may be the plural of (vezes vez, questões questão, nuvens nuvem).
std::vector<string> singulars(const string& w) {
  std::vector<string> forms{w};
  if (w.ends_with("s")) forms.push_back(w.substr(0, w.size() - 1));
  if (w.ends_with("es")) forms.push_back(w.substr(0, w.size() - 2));
  if (w.ends_with("\xF5" "es") || w.ends_with("\xE3" "es")) forms.push_back(w.substr(0, w.size() - 3) + "\xE3o");
  if (w.ends_with("ens")) forms.push_back(w.substr(0, w.size() - 3) + "em");
  return forms;
}

bool isFeminineNoun(const string& w) {
  if (w.size() < 3 || listed(kNotNouns, w)) return false;
  const std::vector<string> forms = singulars(w);
  for (const string& f : forms)
    if (listed(kFeminineNouns, f)) return true;
  for (const string& f : forms) {
    if (listed(kMasculineNouns, f)) return false;
    for (string_view e : kMasculineEndings)
      if (f.ends_with(e)) return false;
  }
  for (const string& f : forms)
    for (string_view e : kFeminineEndings)
      if (f.ends_with(e)) return true;
  return false;
}

// =============================================================================================
// The reader
// =============================================================================================

string respelled(const string& text) {
  static const std::array<const char*, 256> kByByte = [] {
    std::array<const char*, 256> table{};
    for (int b = 0; b < 32; ++b)
      if (b != '\t' && b != '\n' && b != '\r') table[b] = " ";  // control bytes; normaliseText drops these three
    for (const Respelling& r : kRespellings) table[r.byte] = r.text;
    return table;
  }();
  string out;
  out.reserve(text.size());
  for (char c : text) {
    if (const char* r = kByByte[static_cast<unsigned char>(c)]) out += r;
    else out += c;
  }
  return out;
}

// The name of a lone typographic mark, or nothing.
std::optional<string> markName(char c) {
  const auto b = static_cast<unsigned char>(c);
  for (const Respelling& e : kRespellings)
    if (e.byte == b && e.name) return e.name;
  for (const SignReading& e : kSignReadings)
    if (e.byte == b && e.name) return e.name;
  return std::nullopt;
}

class Reader {
 public:
  Reader(const VoiceData& voice, string text) : voice_(voice), t_(std::move(text)) {
    // Text written all in capitals: capital words are words there, not acronyms.
    size_t words = 0;
    bool lower = false;
    for (size_t k = 0; k < t_.size(); ++k) {
      lower = lower || isLowerLetter(t_[k]);
      if (isLetter(t_[k]) && isLetter(at(k + 1)) && (k == 0 || !isLetter(t_[k - 1]))) ++words;
    }
    capitalsText_ = !lower && words >= 3;
  }

  string read() {
    // The readers are tried in this order where a word or a number starts; the first that
    // recognises what stands there reads it. Digit groups come before dates and times (01310-100
    // is a postal code), those before plain numbers, and the readers of capital words last.
    using Step = bool (Reader::*)();
    static constexpr Step kReaders[] = {
        &Reader::readDigitGroups,      &Reader::readDate,          &Reader::readTime,
        &Reader::readMoney,            &Reader::readNumber,        &Reader::readSignAbbreviation,
        &Reader::readRomanNumeral,     &Reader::readClosingAbbreviation, &Reader::readAcronym,
    };
    while (i_ < t_.size()) {
      bool read = false;
      if (i_ == 0 || !isAlnum(t_[i_ - 1]))
        for (Step step : kReaders)
          if ((read = (this->*step)())) break;
      if (!read) copyToken();
    }
    return out_;
  }

 private:
  const VoiceData& voice_;
  string t_;
  size_t i_ = 0;
  string out_;
  bool capitalsText_ = false;
  bool afterWords_ = false;  // the last thing written was words of a reader: a word after needs a blank

  char at(size_t k) const { return k < t_.size() ? t_[k] : '\0'; }
  bool startsWith(size_t k, string_view s) const { return k <= t_.size() && string_view(t_).substr(k).starts_with(s); }

  // Writes the words a reader made, apart from a word or a number before them.
  void put(const string& words) {
    if (!out_.empty() && isAlnum(out_.back())) out_ += ' ';
    out_ += words;
    afterWords_ = true;
  }
  // Copies text as it stands, for normaliseText to read.
  void copy(size_t from, size_t to) {
    if (afterWords_ && isAlnum(at(from))) out_ += ' ';
    out_.append(t_, from, to - from);
    afterWords_ = false;
  }

  // The letters from k.
  string wordAt(size_t k) const {
    size_t e = k;
    while (isLetter(at(e))) ++e;
    return e == k ? string() : t_.substr(k, e - k);
  }
  // The word after the blanks at k (none: no word).
  string wordAfter(size_t k) const {
    if (at(k) != ' ') return "";
    while (at(k) == ' ') ++k;
    return wordAt(k);
  }
  size_t endOfWordAfter(size_t k) const {
    while (at(k) == ' ') ++k;
    while (isLetter(at(k))) ++k;
    return k;
  }
  // The word that ends before k, skipping blanks (and commas, when asked); its start in `start`.
  string wordBefore(size_t k, bool overCommas, size_t* start = nullptr) const {
    while (k > 0 && (t_[k - 1] == ' ' || (overCommas && t_[k - 1] == ','))) --k;
    size_t b = k;
    while (b > 0 && isLetter(t_[b - 1])) --b;
    if (start) *start = b;
    return t_.substr(b, k - b);
  }

  // The abbreviation with its point before k (séc. , Cap. ) as the dictionary writes it out; empty
  // when there is none.
  string abbreviationBefore(size_t k) const {
    while (k > 0 && t_[k - 1] == ' ') --k;
    if (k == 0 || t_[k - 1] != '.') return {};
    const string word = wordBefore(k - 1, false);
    return word.empty() ? string() : lookupAbbreviation(voice_.abbreviations, word);
  }

  // ---- Numbers as the text writes them: digits with thousands points (1.234.567) and a decimal
  // part after a comma or a point, the way normaliseText reads them.
  struct Number {
    size_t end = 0;
    string integer, fraction;
    bool isInteger() const { return fraction.empty(); }
    bool fits() const { return integer.size() <= 15 && fraction.size() <= 15; }
    bool isOne() const { return fraction.empty() && valueOf(integer) == 1; }
  };
  std::optional<Number> numberAt(size_t k) const {
    if (!isDigit(at(k))) return std::nullopt;
    Number n;
    auto thousands = [&](size_t p) {  // a point followed by exactly three digits
      return at(p) == '.' && isDigit(at(p + 1)) && isDigit(at(p + 2)) && isDigit(at(p + 3)) && !isDigit(at(p + 4));
    };
    for (;;) {
      if (isDigit(at(k))) n.integer += t_[k++];
      else if (thousands(k)) ++k;
      else break;
    }
    if ((at(k) == ',' || at(k) == '.') && isDigit(at(k + 1))) {
      ++k;
      while (isDigit(at(k))) n.fraction += t_[k++];
    }
    n.end = k;
    return n;
  }
  string numberWords(const Number& n, Gender gender) const {
    if (!n.isInteger()) return digitsWords(n.integer) + " v\xEDrgula " + digitsWords(n.fraction);
    return n.integer.size() > 1 && n.integer[0] == '0' ? digitsWords(n.integer) : cardinal(valueOf(n.integer), gender);
  }

  // Whether the number that ends at k counts a feminine noun after it (2 mesas, 21 mil pessoas,
  // 1 das vagas, 2 a 3 semanas, as 2 irmãs), and is no label (capítulo 2 trata).
  bool countsFeminine(size_t numberStart, size_t k) const {
    const string before = ansi::lower(wordBefore(numberStart, false));
    if (listed(kFeminineDeterminers, before)) return true;
    if (listed(kMasculinePluralDeterminers, before) || listed(kLabelWords, before)) return false;
    k = pastRange(k);
    if (at(k) != ' ') return false;
    string word = wordAfter(k);
    if (word.empty() || (!capitalsText_ && !isLowerLetter(word[0]))) return false;
    word = ansi::lower(word);
    if (word == "das") return true;
    if (listed(kBetweenNumberAndNoun, word)) word = ansi::lower(wordAfter(endOfWordAfter(k)));
    return isFeminineNoun(word);
  }

  // Past "a 3", "ou 3", "– 3" after a number at k, whose noun comes after the second number.
  size_t pastRange(size_t k) const {
    size_t j = k;
    while (at(j) == ' ') ++j;
    if (at(j) == '\x96') {
      ++j;
    } else {
      const string w = wordAt(j);
      if (j == k || (w != "a" && w != "e" && w != "ou" && w != "at\xE9")) return k;
      j += w.size();
    }
    while (at(j) == ' ') ++j;
    const std::optional<Number> m = numberAt(j);
    return m && m->isInteger() ? m->end : k;
  }

  // ---- Readers. Each one, at the start of a word or a number, either reads what stands there,
  // moves i_ past it and returns true, or leaves everything as it was.

  // (11) 3456-7890, 0800 123 4567, +55 21 98765-4321, 01310-100, 123.456.789-09; and year
  // ranges, which have the shape of a telephone number (1939-1945).
  bool readDigitGroups() {
    for (string_view shape : kDigitGroupShapes) {
      size_t k = i_;
      bool fits = true;
      for (char s : shape) {
        if (s == '#' ? !isDigit(at(k)) : at(k) != s) {
          fits = false;
          break;
        }
        ++k;
      }
      // The shape must end where the text's group ends: not in the middle of a longer number.
      if (!fits || isAlnum(at(k)) || ((at(k) == '-' || at(k) == '.' || at(k) == '/') && isDigit(at(k + 1))))
        continue;
      const string text = t_.substr(i_, k - i_);
      if (shape == "####-####") {
        const uint64_t from = valueOf(text.substr(0, 4)), to = valueOf(text.substr(5));
        if (from >= 1000 && to <= 2099 && from < to) {
          put(cardinal(from) + " a " + cardinal(to));
          i_ = k;
          return true;
        }
      }
      string words, group;
      bool plus = false, parenthesis = false, areaCode = false;
      auto flush = [&] {
        if (group.empty()) return;
        string g;
        if (plus) g = "mais " + cardinal(valueOf(group));
        else if (parenthesis || areaCode) g = cardinal(valueOf(group));
        else if (group.size() == 4 && group[0] == '0' && group[1] != '0') g = "zero " + cardinal(valueOf(group));
        else g = digitByDigit(group);
        words += (words.empty() ? "" : ", ") + g;
        group.clear();
        areaCode = plus;  // +55 21: the group after the country code is the area code
        plus = false;
      };
      for (char c : text) {
        if (isDigit(c)) {
          group += c;
          continue;
        }
        flush();
        if (c == '+') plus = true;
        if (c == '(') parenthesis = true;
        if (c == ')') parenthesis = false;
      }
      flush();
      put(words);
      i_ = k;
      return true;
    }
    return false;
  }

  // 22/04/2024, 1/3/25, 22.04.2024, 22-04-2024, 2024-04-22, 15/08; and the fractions that a
  // day and month would be mistaken for (1/2, 2/3 dos eleitores).
  bool readDate() {
    auto digits = [&](size_t k, size_t most) {
      size_t n = 0;
      while (n < most && isDigit(at(k + n))) ++n;
      return isDigit(at(k + n)) ? 0 : n;  // a longer run is no part of a date
    };
    size_t k = i_;
    uint64_t day, month, year = 0;
    size_t yearDigits = 0;
    if (const size_t y = digits(k, 4); y == 4 && at(k + 4) == '-' && digits(k + 5, 2) == 2 && at(k + 7) == '-' &&
                                       digits(k + 8, 2) == 2) {
      year = valueOf(t_.substr(k, 4)), month = valueOf(t_.substr(k + 5, 2)), day = valueOf(t_.substr(k + 8, 2));
      yearDigits = 4;
      k += 10;
    } else {
      const size_t d = digits(k, 2);
      const char separator = at(k + d);
      if (d == 0 || (separator != '/' && separator != '.' && separator != '-')) return false;
      const size_t m = digits(k + d + 1, 2);
      if (m == 0) return false;
      day = valueOf(t_.substr(k, d)), month = valueOf(t_.substr(k + d + 1, m));
      k += d + 1 + m;
      if (at(k) == separator && isDigit(at(k + 1))) {
        yearDigits = digits(k + 1, 4);
        if (yearDigits != 4 && (yearDigits != 2 || separator != '/')) return false;
        year = valueOf(t_.substr(k + 1, yearDigits));
        k += 1 + yearDigits;
      } else if (separator != '/') {
        return false;
      }
    }
    if (isAlnum(at(k)) || ((at(k) == '/' || at(k) == '-' || at(k) == '.') && isDigit(at(k + 1)))) return false;
    // one digit each, the first below the second: perhaps a fraction (0/5 is none)
    if (!yearDigits && k == i_ + 3 && day >= 1 && day < month && readFraction(day, month, k)) return true;
    if (!isValidDate(day, month, yearDigits ? std::optional(year) : std::nullopt)) return false;
    if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
    string words = (day == 1 ? string("primeiro") : cardinal(day)) + " de " + kMonths[month - 1];
    if (yearDigits) words += " de " + cardinal(year);
    put(words);
    i_ = k;
    return true;
  }

  static string secondsWords(uint64_t seconds) {
    return cardinal(seconds) + (seconds == 1 ? " segundo" : " segundos");
  }

  static bool isValidDate(uint64_t day, uint64_t month, std::optional<uint64_t> year) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > static_cast<uint64_t>(kDays[month - 1])) return false;
    const bool leap = !year || (*year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0));
    return month != 2 || day < 29 || leap;
  }

  // n/d with one digit each, 1 <= n < d, ending at k: a fraction where "de", "dos"... follow or
  // where no word of dates stands before it (em 3/7 is a date).
  bool readFraction(uint64_t n, uint64_t d, size_t k) {
    const string next = ansi::lower(wordAfter(k));
    const bool ofSomething = next == "de" || next == "do" || next == "da" || next == "dos" || next == "das";
    if (!ofSomething && listed(kDateCues, ansi::lower(wordBefore(i_, false)))) return false;
    string words;
    if (n == 1 && d == 2 && !ofSomething && !next.empty()) {
      words = isFeminineNoun(ansi::lower(next)) ? "meia" : "meio";  // meia xícara, meio litro
    } else if (n == 1 && d == 2 && ofSomething) {
      words = "metade";  // 1/2 dos votos
    } else {
      words = cardinal(n) + " " + kFractionWords[d - 2][n == 1 ? 0 : 1];
    }
    put(words);
    i_ = k;
    return true;
  }

  // 9h15, 9h15min, 16:20, 16:20:30 (only valid times: 25:70 is left alone). A whole hour (9h)
  // is a number with its unit, read by readNumber.
  bool readTime() {
    size_t k = i_;
    size_t h = 0;
    while (h < 2 && isDigit(at(k + h))) ++h;
    if (h == 0) return false;
    const uint64_t hours = valueOf(t_.substr(k, h));
    k += h;
    auto twoDigits = [&](size_t p) { return isDigit(at(p)) && isDigit(at(p + 1)) && !isDigit(at(p + 2)); };
    auto hoursWords = [&] { return cardinal(hours, kFem) + (hours <= 1 ? " hora" : " horas"); };
    if ((at(k) == 'h' || at(k) == 'H') && twoDigits(k + 1)) {
      const uint64_t minutes = valueOf(t_.substr(k + 1, 2));
      k += 3;
      bool named = false;  // 9h15min: hours and minutes named
      if ((startsWith(k, "min") || startsWith(k, "MIN")) && !isLetter(at(k + 3))) named = true, k += 3;
      else if ((at(k) == 'm' || at(k) == 'M') && !isLetter(at(k + 1))) named = true, k += 1;
      std::optional<uint64_t> seconds;  // 2h01min09s
      if (named && twoDigits(k) && at(k + 2) == 's' && !isAlnum(at(k + 3))) seconds = valueOf(t_.substr(k, 2)), k += 3;
      if (isAlnum(at(k)) || hours > 23 || minutes > 59 || seconds > 59u) return false;
      const string minutesWords = cardinal(minutes) + (minutes == 1 ? " minuto" : " minutos");
      if (seconds) put(hoursWords() + ", " + minutesWords + " e " + secondsWords(*seconds));
      else if (minutes == 0) put(hoursWords());
      else if (named) put(hoursWords() + " e " + minutesWords);
      else put(cardinal(hours, kFem) + " e " + cardinal(minutes));
      i_ = k;
      return true;
    }
    if (at(k) != ':' || !twoDigits(k + 1)) return false;
    const uint64_t minutes = valueOf(t_.substr(k + 1, 2));
    k += 3;
    std::optional<uint64_t> seconds;
    if (at(k) == ':' && twoDigits(k + 1)) seconds = valueOf(t_.substr(k + 1, 2)), k += 3;
    if ((at(k) == 'h' || at(k) == 'H') && !isAlnum(at(k + 1))) ++k;  // 16:20h
    if (isAlnum(at(k)) || (at(k) == ':' && isDigit(at(k + 1))) || hours > 23 || minutes > 59 || seconds > 59u)
      return false;
    if (seconds) {
      put(hoursWords() + ", " + cardinal(minutes) + (minutes == 1 ? " minuto" : " minutos") + " e " +
          secondsWords(*seconds));
    } else {
      put(minutes == 0 ? hoursWords() : cardinal(hours, kFem) + " e " + cardinal(minutes));
    }
    i_ = k;
    return true;
  }

  // R$ 12,90, US$ 35, € 80, £ 2 milhões, R$ 50 mil.
  bool readMoney() {
    for (const Currency& c : kCurrencies) {
      const string_view sign = c.sign;
      if (!startsWith(i_, sign)) continue;
      size_t k = i_ + sign.size();
      while (at(k) == ' ') ++k;
      const std::optional<Number> n = numberAt(k);
      if (!n || !n->fits() || (at(n->end) == '-' && isDigit(at(n->end + 1)))) {
        if (!c.alone || isAlnum(at(i_ + sign.size()))) return false;
        put(c.plural);
        i_ += sign.size();
        return true;
      }
      k = n->end;
      const string next = ansi::lower(wordAfter(k));
      const MoneyScale* scale = nullptr;
      for (const MoneyScale& s : kMoneyScales)
        if (next == s.written && !isLetter(at(endOfWordAfter(k)))) scale = &s;
      string words;
      if (scale) {
        // mil agrees with the currency (duas mil libras); milhões is a noun of its own (dois milhões de libras)
        const bool thousands = string_view(scale->written) == "mil";
        words = numberWords(*n, thousands ? c.gender : kMasc) + " " +
                (valueOf(n->integer) == 1 ? scale->singular : scale->plural) + (thousands ? " " : " de ") + c.plural;
        k = pointInsideSentence(endOfWordAfter(k));
      } else if (n->fraction.size() > 2) {
        words = numberWords(*n, kMasc) + " " + c.plural;
      } else {
        const uint64_t whole = valueOf(n->integer);
        const uint64_t cents = n->fraction.empty() ? 0 : valueOf(n->fraction) * (n->fraction.size() == 1 ? 10 : 1);
        if (whole > 0 || cents == 0) {
          words = numberWords(Number{0, n->integer, ""}, c.gender);
          const bool scaleWord = words.ends_with("\xE3o") || words.ends_with("\xF5" "es");
          words += string(scaleWord ? " de " : " ") + (whole == 1 ? c.singular : c.plural);
        }
        if (cents > 0) words += (words.empty() ? "" : " e ") + cardinal(cents) + " " + kCents[cents == 1 ? 0 : 1];
      }
      put(words);
      i_ = k;
      return true;
    }
    return false;
  }

  // A number with what follows it: a percent sign, degrees, a unit, a feminine noun. Ordinals
  // (2º, 3a.), hyphenated runs (12-34) and plain numbers stay digits for normaliseText.
  bool readNumber() {
    const std::optional<Number> n = numberAt(i_);
    if (!n) return false;
    const string digits = t_.substr(i_, n->end - i_);
    size_t k = n->end;
    if (at(k) == '-' && isDigit(at(k + 1))) {  // read digit by digit downstream
      while (isDigit(at(k)) || (at(k) == '-' && isDigit(at(k + 1)))) ++k;
      copy(i_, k);
      i_ = k;
      return true;
    }
    const size_t sign = at(k) == ' ' ? k + 1 : k;
    // Where the number needs no agreement, its digits stay for normaliseText to read.
    // Degrees: 35°C, 35 °C, 35ºC (the ordinal sign for the degree sign), 90°, 1° lugar.
    const bool degree = at(sign) == '\xB0' || (at(sign) == '\xBA' && (at(sign + 1) == 'C' || at(sign + 1) == 'F') &&
                                               !isAlnum(at(sign + 2)));
    if (degree) {
      size_t e = sign + 1;
      string scale;
      const size_t c = at(e) == ' ' && (at(e + 1) == 'C' || at(e + 1) == 'F') ? e + 1 : e;
      if ((at(c) == 'C' || at(c) == 'F') && !isAlnum(at(c + 1))) {
        if (at(c) == 'F') scale = " Fahrenheit";
        e = c + 1;
      } else if (sign == k && n->isInteger() && listed(kMasculineDeterminers, ansi::lower(wordBefore(i_, false)))) {
        put(digits + "\xBA");  // o 1° lugar: primeiro
        i_ = e;
        return true;
      }
      put(digits + (n->isOne() ? " grau" : " graus") + scale);
      i_ = e;
      return true;
    }
    if (at(sign) == '%' || at(sign) == '\x89') {
      put(digits + (at(sign) == '%' ? " por cento" : " por mil"));
      i_ = sign + 1;
      return true;
    }
    if (const Unit* unit = unitAt(sign)) {
      const size_t e = pointInsideSentence(sign + string_view(unit->symbol).size());
      const string number = unit->gender == kFem && n->isInteger() && n->fits() ? numberWords(*n, kFem) : digits;
      put(number + " " + (n->isOne() ? unit->singular : unit->plural));
      i_ = e;
      return true;
    }
    // 50 mil m³, 2 milhões de km²: the unit after a word of size is plural
    const string size = ansi::lower(wordAfter(k));
    if (size == "mil" || size.starts_with("milh") || size.starts_with("bilh")) {
      size_t u = endOfWordAfter(k);
      if (at(u) == ' ' && startsWith(u + 1, "de ")) u += 3;
      if (const Unit* unit = at(u) == ' ' ? unitAt(u + 1) : nullptr) {
        const bool agrees = unit->gender == kFem && size == "mil" && n->isInteger() && n->fits();
        put((agrees ? numberWords(*n, kFem) : digits) + " " + t_.substr(k + 1, u - k - 1) + " " + unit->plural);
        i_ = pointInsideSentence(u + 1 + string_view(unit->symbol).size());
        return true;
      }
    }
    if (n->isInteger() && n->fits() && (n->integer.size() == 1 || n->integer[0] != '0') &&
        countsFeminine(i_, k) && at(k) != '\xBA' && at(k) != '\xAA') {
      put(numberWords(*n, kFem));
      i_ = k;
      return true;
    }
    copy(i_, k);  // whole, so that no reader starts again inside it (the 000 of 1.000)
    i_ = k;
    return true;
  }

  // Past the point after an abbreviated word when the sentence goes on ("5 km. de casa"); at the
  // end of a sentence the point stays.
  size_t pointInsideSentence(size_t k) const {
    return at(k) == '.' && at(k + 1) == ' ' && isLowerLetter(at(k + 2)) ? k + 1 : k;
  }

  const Unit* unitAt(size_t k) const {
    const Unit* best = nullptr;
    for (const Unit& u : kUnits) {
      const string_view symbol = u.symbol;
      if (!startsWith(k, symbol) || isAlnum(at(k + symbol.size()))) continue;
      if (!best || symbol.size() > string_view(best->symbol).size()) best = &u;
    }
    return best;
  }

  // nº 48, n.º, p. ex., S.A., p. 32 (página), profª. (professora), r. Augusta (rua), D. Pedro.
  bool readSignAbbreviation() {
    for (const SignAbbreviation& a : kSignAbbreviations) {
      if (!startsWith(i_, a.written)) continue;
      if (isLetter(at(i_ + a.written.size()))) continue;
      put(a.reading);
      i_ += a.written.size();
      return true;
    }
    const string word = wordAt(i_);
    if (word.empty()) return false;
    const size_t e = i_ + word.size();
    // p. 32 and pp. 10-12: the single letter p is a page only before a number
    if ((word == "p" || word == "pp") && at(e) == '.' && at(e + 1) == ' ' && isDigit(at(e + 2))) {
      put(word == "p" ? "p\xE1gina" : "p\xE1ginas");
      i_ = e + 1;
      return true;
    }
    // profª, Drª., Exmº: the abbreviation of the feminine or masculine form
    if (at(e) == '\xAA' || at(e) == '\xBA') {
      const string expansion = lookupAbbreviation(voice_.abbreviations, word + (at(e) == '\xAA' ? 'a' : 'o'));
      if (expansion.empty() || isAlnum(at(e + 1))) return false;
      put(expansion);
      i_ = at(e + 1) == '.' && at(e + 2) != '\0' ? e + 2 : e + 1;
      return true;
    }
    if (at(e) != '.' || at(e + 1) != ' ') return false;
    const string next = wordAt(e + 2);
    // r. Augusta; R. Augusta, 1500 (a capital R. is an initial elsewhere)
    if ((word == "r" && isUpperAscii(at(e + 2))) || (word == "R" && streetNumberFollows(e + 2))) {
      put("rua");
      i_ = e + 1;
      return true;
    }
    // D. Pedro II, D. Maria: dom and dona before the names of kings and queens
    if (word == "D" && !next.empty()) {
      if (const NumeralWord* name = findNumeralWord(kRegnalNames, ansi::lower(next))) {
        put(name->gender == kFem ? "dona" : "dom");
        i_ = e + 1;
        return true;
      }
    }
    return false;
  }

  // Capitalised words up to a comma and a number: the name of a street and the house number.
  bool streetNumberFollows(size_t k) const {
    if (!isUpperAscii(at(k)) && !(isLetter(at(k)) && !isLowerLetter(at(k)))) return false;
    for (size_t e = k; e < t_.size() && e < k + 60; ++e) {
      if (t_[e] == ',') return at(e + 1) == ' ' && isDigit(at(e + 2));
      if (!isLetter(t_[e]) && t_[e] != ' ') return false;
    }
    return false;
  }

  // Roman numerals after the words that take them (século XIX, Henrique VIII, séculos XIX e XX)
  // and before the nouns they count (II Guerra Mundial). Elsewhere "Li", "C", "mil" and a lone
  // "I" are letters and words.
  bool readRomanNumeral() {
    size_t e = i_;
    while (string_view("IVXLCDM").find(at(e)) != string_view::npos) ++e;
    if (e == i_ || isAlnum(at(e))) return false;
    const string numeral = t_.substr(i_, e - i_);
    const int value = romanValue(numeral);
    // A lone L, C, D or M is far more often a letter (a letra C, anexo C) than 50 ... 1000, and a
    // lone letter with a point an initial (João V. Lima). Centuries, kings and editions stay below
    // two hundred, where MIX, CD and DC are names.
    if (value == 0 || value >= 200 || (numeral.size() == 1 && (value > 10 || at(e) == '.'))) return false;
    const NumeralWord* noun = findNumeralWord(kNumeralBefore, ansi::lower(wordAfter(e)));
    if (noun && value <= 100) {
      put(ordinalToWords(noun->gender, value));
      i_ = e;
      return true;
    }
    size_t k = i_;
    for (int step = 0; step < 6; ++step) {
      size_t start;
      const string before = wordBefore(k, true, &start);
      // séc. XXI, cap. IV: the word is taken as the dictionary writes it out
      const string lower = ansi::lower(before.empty() ? abbreviationBefore(k) : before);
      if (lower.empty()) return false;
      const NumeralWord* word = findNumeralWord(kNumeralAfter, lower);
      if (!word) word = findNumeralWord(kRegnalNames, lower);
      if (word) {
        put(value <= 10 ? ordinalToWords(word->gender, value) : cardinal(static_cast<uint64_t>(value)));
        i_ = e;
        return true;
      }
      // séculos XIX e XX: go back over the numerals and the words that join them
      if (before.empty()) return false;
      if (lower != "e" && lower != "ou" && lower != "a" && lower != "ao" && romanValue(before) == 0) return false;
      k = start;
    }
    return false;
  }

  // An abbreviation of the dictionary whose point closes the text or stands before other
  // punctuation (etc., Ltda., Obs.:); before a blank normaliseText expands it.
  bool readClosingAbbreviation() {
    const string word = wordAt(i_);
    const size_t e = i_ + word.size();
    if (word.empty() || at(e) != '.') return false;
    const bool last = e + 1 == t_.size();
    if (!last && string_view(",;:)]!?").find(at(e + 1)) == string_view::npos) return false;
    const string expansion = lookupAbbreviation(voice_.abbreviations, word);
    if (expansion.empty()) return false;
    put(expansion);
    i_ = last ? e : e + 1;  // at the end the point also ends the sentence
    return true;
  }

  // Capital words: UFMG, IPVA, CNPJ spelled, UNICEF, FIFA left as words, ONGs spelled with a
  // plural; and words without a vowel in either case (br, RG), spelled name by name. The exception
  // dictionary decides the words it lists: an entry that spells the letters (UTI=UTÊÍ) has them
  // spelled here, any other (USP=ÚSPI) keeps the word for the dictionary to read.
  bool readAcronym() {
    size_t e = i_;
    while (isAsciiLetter(at(e))) ++e;
    if (isLetter(at(e))) return false;  // a word with accents (AÇÃO) is a word
    string word = t_.substr(i_, e - i_);
    auto capitals = [](string_view w) { return std::all_of(w.begin(), w.end(), isUpperAscii); };
    const bool plural = word.size() > 2 && word.back() == 's' && capitals(string_view(word).substr(0, word.size() - 1));
    if (plural) word.pop_back();
    const bool vowelless = word.find_first_of("AEIOUaeiou") == string::npos;
    if (word.size() < 2 || !(capitals(word) || vowelless)) return false;
    if (at(e) == '.' && !lookupAbbreviation(voice_.abbreviations, word).empty()) return false;  // AV. PAULISTA, dr. Silva
    const string upper = ansi::upper(word);
    bool spell;
    if (const string* listed = listedException(voice_.exceptions, upper)) spell = spellsLetters(upper, *listed);
    else if (vowelless) spell = true;
    else spell = capitalsText_ ? !sayable(upper, true) : upper.size() == 2 || !sayable(upper, false);
    if (!spell) return false;
    string names;
    for (char c : upper) names += (names.empty() ? "" : " ") + string(kLetterNames[c - 'A']);
    if (plural && !names.ends_with("s")) names += 's';
    put(names);
    i_ = e;
    return true;
  }

  // Copies one word, one run of digits, or one sign with its reading.
  void copyToken() {
    const char c = t_[i_];
    if (isLetter(c) || isDigit(c)) {
      const bool letters = isLetter(c);
      size_t e = i_;
      while (e < t_.size() && (letters ? isLetter(t_[e]) : isDigit(t_[e]))) ++e;
      copy(i_, e);
      i_ = e;
      return;
    }
    for (const SignReading& s : kSignReadings) {
      if (s.byte != static_cast<unsigned char>(c)) continue;
      const char* text = s.text;
      if (s.beforeWord && isLetter(at(i_ + 1))) text = s.beforeWord;
      if (s.betweenNumbers && betweenNumbers(i_)) text = s.betweenNumbers;
      out_ += text;
      afterWords_ = false;
      ++i_;
      return;
    }
    copy(i_, i_ + 1);
    ++i_;
  }

  // Whether the sign at k stands between two things that begin with a digit (5–8, 8h–18h).
  bool betweenNumbers(size_t k) const {
    size_t b = k;
    while (b > 0 && t_[b - 1] == ' ') --b;
    size_t start = b;
    while (start > 0 && t_[start - 1] != ' ') --start;
    size_t a = k + 1;
    while (at(a) == ' ') ++a;
    return start < b && isDigit(t_[start]) && isDigit(at(a));
  }
};

}  // namespace

std::string readRunningText(const VoiceData& voice, const std::string& text) {
  if (text.size() == 1) return markName(text[0]).value_or(text);
  return Reader(voice, respelled(text)).read();
}
