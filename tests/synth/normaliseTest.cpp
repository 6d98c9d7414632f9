/*
 * Checks how Portuguese text becomes speakable words: whole texts go through normaliseText, and
 * the number, ordinal, spelling, position and abbreviation functions are also called directly.
 * Most tests walk a table of inputs and expected outputs and print the input when a case fails.
 * Accented letters stand as single Latin-1 bytes in hex escapes, and a literal is split where the
 * next letter would be taken for another hex digit. Tests on the fixture start with a freshly
 * loaded three-entry abbreviation table, while the loader tests write their own files and fill a
 * local VoiceData.
 */
#include "synth/normalise.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ios>
#include <random>
#include <sstream>

#include "synth/voiceData.h"

namespace {

std::string writeFixture(const std::string& name, const std::string& content) {
  // The process id keeps test processes running side by side from overwriting each other's files.
  // Within one process the same name replaces the earlier file.
  const std::string path = ::testing::TempDir() + "normalise_" + std::to_string(::getpid()) + "_" + name;
  // Binary mode keeps "\r\n" and high bytes exactly as given. The temporary stream is destroyed at
  // the end of this statement, so the file is flushed and closed before a loader opens it.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The words of a text, one blank between them.
std::string words(const std::string& text) {
  // Extraction skips runs of whitespace, so leading, trailing and repeated blanks vanish: "mil
  // reais" comes out as "mil reais". A test that cares about exact blanks must compare the raw
  // result instead.
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// GoogleTest builds a new fixture object for each test, so one test's abbreviations cannot leak
// into another.
class Normalise : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here keeps the test body from running on an empty table. The keys are in
    // capitals while the texts write "Dr." and "prof.", so the expansions also show that case is
    // ignored.
    ASSERT_TRUE(
        loadAbbreviations(writeFixture("table.abr", "DR=doutor\nSRA=senhora\nPROF=professor\n"), voice.abbreviations));
  }
  VoiceData voice;
};

// Reading of 999, the largest three-digit group. Long expected numbers are put together from it,
// with a scale word after each group.
const std::string kNines = "novecentos e noventa e nove";

}  // namespace

// Neighbouring cases mark where a rule ends: points before groups of three digits are dropped
// ("1.000.000"), but "2.5" speaks its point; "-5" is a negative number, but "12-34" is read digit
// by digit. Of sixteen nines the first fifteen form one number, and the last is spoken alone as
// "nove".
TEST_F(Normalise, ReadsTheTableOfCases) {
  struct Case {
    std::string text, words;
  } cases[] = {
      {"100", "cem"},
      {"101", "cento e um"},
      {"1001", "mil e um"},
      {"21000", "vinte e um mil"},
      {"1000000", "um milh\xE3o"},
      {"2500000", "dois milh\xF5" "es e quinhentos mil"},
      {"007", "zero zero sete"},
      {"1.000 reais", "mil reais"},
      {"1.000.000", "um milh\xE3o"},
      {"2.5", "dois ponto cinco"},
      {"3,14", "tr\xEAs v\xEDrgula quatorze"},
      {"1\xBA, 2\xAA, 3o.", "primeiro , segunda , terceiro"},
      {"2as. feiras", "segundas feiras"},
      {"71a.", "septuag\xE9sima primeira"},
      {"1999\xBA", "mil\xE9simo nongent\xE9simo nonag\xE9simo nono"},
      {"2000\xBA", "dois mil"},
      {"12-34", "um dois tra\xE7o tr\xEAs quatro"},
      {"-5", "menos cinco"},
      {"a - b", "a , b\xEA"},
      {"5", "cinco"},
      {"7", "s\xE9te"},
      {"\xE0", "A grave"},
      {"BCD", "b\xEA s\xEA d\xEA"},
      {"Dr. Silva", "doutor Silva"},
      {"Dr.", "Dr."},
      {"site.com", "site ponto com"},
      {"10%", "dez porcento"},
      {"a\tb", "ab\xEA"},
      {std::string(16, '9'), kNines + " trilh\xF5" "es " + kNines + " bilh\xF5" "es " + kNines + " milh\xF5" "es " +
                                 kNines + " mil " + kNines + " nove"},
  };
  // Only the sequence of words is compared here. A text of one character takes its spelled name,
  // which is why a lone "7" has an accented e while "007" ends in the plain "sete".
  for (const auto& c : cases) EXPECT_EQ(words(normaliseText(voice, c.text)), c.words) << c.text;
}

// In "1.0000" four digits follow the point, so it is no thousands group: "um", the spoken point,
// then four zeros one by one because of the leading zero. Byte 0x85 has no name and is read by its
// code, 133.
TEST_F(Normalise, MoreNumbersWordsAndSymbols) {
  struct Case {
    std::string text, words;
  } cases[] = {
      {"Sra. Maria e o prof. Lima", "senhora Maria e o professor Lima"},
      {"Dr.Silva", "Dr ponto Silva"},            // no blank after the point: not expanded
      {"Pq. sim", "p\xEAqu\xEA. sim"},           // unknown: spelled, the point stays
      {"Ela... foi", "Ela... foi"},
      {"1,5%", "um v\xEDrgula cinco porcento"},
      {"R$ 10", "\xE9rre cifr\xE3o dez"},
      {"1O.", "um O."},                           // a capital O is no ordinal ending
      {"01\xBA", "primeiro"},                     // the zero prefix goes before an ordinal
      {"0,5", "zero v\xEDrgula cinco"},
      {"00", "zero zero"},
      {"1.0000", "um ponto zero zero zero zero"},
      {"5-", "cinco tra\xE7o"},
      {"-", "tra\xE7o"},
      {"x", "xis"},
      {"guarda-chuva", "guarda-chuva"},
      {"10 \xF7 2", "dez dividido por dois"},
      {"3 \xD7 2", "tr\xEAs vezes dois"},
      {"a\x85" "b", "a c\xF3" "digo cento e trinta e tr\xEAs b\xEA"},
      {"10h30", "dez ag\xE1 trinta"},                // a number after a word stays a word of its own
      {"A4 e MP3", "A quatro e \xEAmep\xEA tr\xEAs"},
      {"ol\xE1, mundo!", "ol\xE1, mundo!"},
      {"(sim) n\xE3o: talvez; ok?", "(sim) n\xE3o: talvez; ok?"},
  };
  for (const auto& c : cases) EXPECT_EQ(words(normaliseText(voice, c.text)), c.words) << c.text;
}

// Pins the raw blanks. A number or symbol can leave a blank behind it even at the end of the text
// ("a%" gives "a porcento "), whereas tabs and line ends disappear without leaving one.
TEST_F(Normalise, KeepsTheBlanksTheRulesGive) {
  struct Case {
    std::string text, result;
  } cases[] = {
      {"1000 reais", "mil   reais"},    // the scale word's own blank, the number's, the text's
      {"BCD", "b\xEA s\xEA d\xEA"},
      {"a - b", "a , b\xEA"},
      {"a\tb\r\n", "ab\xEA"},
      {"site.com", "site ponto com"},
      {"3,14", "tr\xEAs v\xEDrgula quatorze "},
      {"a%", "a porcento "},
      {"x5", "xis cinco "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseText(voice, c.text), c.result) << c.text;
}

// A scale word keeps its trailing blank when nothing follows: 1000 gives "mil ". In these cases
// the last non-zero group is joined with "e" when it is below 100 or a whole hundred, so 1100 is
// "mil e cem" but 1125 is "mil cento e vinte e cinco". 10^15 has sixteen digits: the first fifteen
// read "cem trilhões" and the last is a separate "zero".
TEST(numberToWords, ReadsCardinals) {
  struct Case {
    int64_t n;
    std::string words;
  } cases[] = {
      {0, "zero"},
      {1, "um"},
      {10, "dez"},
      {15, "quinze"},
      {20, "vinte"},
      {21, "vinte e um"},
      {50, "cinq\xFC" "enta"},
      {100, "cem"},
      {101, "cento e um"},
      {110, "cento e dez"},
      {999, kNines},
      {1000, "mil "},
      {1001, "mil e um"},
      {1025, "mil e vinte e cinco"},
      {1100, "mil e cem"},
      {1125, "mil cento e vinte e cinco"},
      {2001, "dois mil e um"},
      {2500, "dois mil e quinhentos"},
      {2310, "dois mil trezentos e dez"},
      {21000, "vinte e um mil "},
      {1000000, "um milh\xE3o "},
      {1000001, "um milh\xE3o e um"},
      {1200350, "um milh\xE3o duzentos mil trezentos e cinq\xFC" "enta"},
      {2125000, "dois milh\xF5" "es cento e vinte e cinco mil "},
      {1000000000000, "um trilh\xE3o "},
      {2000000000100, "dois trilh\xF5" "es e cem"},
      {999999999999999, kNines + " trilh\xF5" "es " + kNines + " bilh\xF5" "es " + kNines + " milh\xF5" "es " +
                            kNines + " mil " + kNines},
      {-5, "menos cinco"},
      {1000000000000000, "cem trilh\xF5" "es zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberToWords(c.n), c.words) << c.n;
  // The smallest int64_t has no positive counterpart, so negating it directly would overflow. Both
  // extremes are only required to give some text.
  EXPECT_FALSE(numberToWords(INT64_MIN).empty());
  EXPECT_FALSE(numberToWords(INT64_MAX).empty());
}

// Ordinals are built part by part: 1999 is thousandth, nine-hundredth, ninetieth, ninth. 0 and
// 2000 fall back to the cardinal, which keeps its trailing blank and ignores the gender, hence
// "dois mil " for the feminine.
TEST(ordinalToWords, ReadsOrdinalsInBothGenders) {
  struct Case {
    Gender gender;
    int64_t n;
    std::string words;
  } cases[] = {
      {Gender::Masculine, 1, "primeiro"},
      {Gender::Feminine, 2, "segunda"},
      {Gender::Masculine, 12, "d\xE9" "cimo segundo"},
      {Gender::Feminine, 71, "septuag\xE9sima primeira"},
      {Gender::Masculine, 100, "cent\xE9simo"},
      {Gender::Feminine, 1000, "mil\xE9sima"},
      {Gender::Masculine, 1999, "mil\xE9simo nongent\xE9simo nonag\xE9simo nono"},
      {Gender::Feminine, 2000, "dois mil "},
      {Gender::Masculine, 0, "zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(ordinalToWords(c.gender, c.n), c.words) << c.n;
}

TEST(spellCharacter, NamesEveryByte) {
  struct Case {
    // Unsigned, so that values such as 0xE9 fit the braces without narrowing and print as positive
    // codes on failure.
    unsigned char c;
    std::string name;
  } cases[] = {
      {' ', "espa\xE7o"},       {'!', "exclama\xE7\xE3o"}, {'0', "z\xE9ro"},        {'9', "n\xF3ve"},
      {'@', "arr\xF4" "ba"},    {'A', "a"},                {'C', " s\xEA"},          {'D', " d\xEA"},
      {'J', "j\xF3ta"},         {'N', "\xEAne"},            {'Z', "z\xEA"},           {'j', "jota"},
      {'n', "ene"},             {'w', "d\xE1" "bliu"},     {'~', "til"},             {0xA1, "exclama\xE7\xE3o reversa"},
      {0xAD, "h\xED" "fen"},    {0xBF, "interroga\xE7\xE3o reversa"},                 {0xC0, "A grave"},
      {0xD7, "vezes"},          {0xDC, "U com trema"},     {0xE0, "A grave"},        {0xE7, "C\xEA cedilha"},
      // the circumflex letters are named with their own closed vowel
      {0xCA, "\xCA circunflexo"}, {0xEA, "\xCA circunflexo"}, {0xD4, "\xD4 circunflexo"}, {0xF4, "\xD4 circunflexo"},
      {0xE9, "\xC9 agudo"},       {0xF3, "\xD3 agudo"},
      {0xF7, "dividido por"},   {0xFC, "U com trema"},
      {0xFD, " c\xF3" "digo duzentos e vinte e um"},  // ý is named after Ý, which has no name
      {0x00, " c\xF3" "digo zero"},                    {0x7F, " c\xF3" "digo cento e vinte e sete"},
      {0xA0, " c\xF3" "digo cento e sessenta"},       {0xDE, " c\xF3" "digo duzentos e vinte e dois"},
  };
  // Where char is signed, bytes from 0x80 up arrive as negative values, so these cases also cover
  // the conversion back to a table position or code. 0xFD is 253 and is read as 221, the code 32
  // below it.
  for (const auto& c : cases) EXPECT_EQ(spellCharacter(static_cast<char>(c.c)), c.name) << int(c.c);
  for (int code = 0; code < 256; ++code) EXPECT_FALSE(spellCharacter(static_cast<char>(code)).empty()) << code;
}

// Positions count from 1, and the end is the position just after the last character read: "12-34x"
// is read from 1 to 5 and leaves 6. "2as." takes its point along, while "2os" has none, so only
// the 2 is read and the position stops at 2.
TEST_F(Normalise, ReadNumberAndReadWordMoveThePosition) {
  struct Case {
    std::string text;
    size_t start;
    std::string words;
    size_t end;
  } numbers[] = {
      {"12-34x", 1, " um dois tra\xE7o tr\xEAs quatro", 6},
      {"007 ", 1, "zero zero sete", 4},
      {"1.000.000", 1, "um milh\xE3o ", 10},
      {"1.0000", 1, "um", 2},
      {"1.000x", 1, "mil ", 6},
      {"3o.", 1, "terceiro", 4},
      {"2as.", 1, "segundas", 5},
      {"2os", 1, "dois", 2},
      {"1O.", 1, "um", 2},
      {"05\xBA", 1, "quinto", 4},
      {"x5", 2, "cinco", 3},
      {"x", 1, "", 1},  // not at a digit: nothing read, nothing moved
      {"7", 2, "", 2},  // past the end
      {"1234567890123456", 1, numberToWords(123456789012345), 16},
  };
  for (const auto& c : numbers) {
    // The position is passed by reference and moved, so each case works on its own copy and leaves
    // the table's start untouched.
    size_t position = c.start;
    EXPECT_EQ(readNumber(c.text, position), c.words) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
  // This array hides the helper function words() for the rest of the test. A hyphen is named
  // inside a spelled run ("x-y") but kept inside a word that can be spoken, and a second hyphen in
  // a row ends the word.
  struct Case words[] = {
      {"BCD", 1, "b\xEA s\xEA d\xEA", 4},
      {"x-y", 1, "xistra\xE7o\xEDpsilon", 4},
      {"guarda-chuva!", 1, "guarda-chuva", 13},
      {"Dr.", 1, "Dr", 3},        // known and followed by a point: left for expansion
      {"Dr", 1, " d\xEA\xE9rre", 3},
      {"Mr.", 1, "\xEAme\xE9rre", 3},
      {"a--b", 1, "a-", 3},
      {"\xC7\xE3o", 1, "\xC7\xE3o", 4},
      {"1", 1, "", 1},
  };
  for (const auto& c : words) {
    size_t position = c.start;
    EXPECT_EQ(readWord(voice, c.text, position), c.words) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
}

TEST(loadAbbreviations, ReadsTrimsAndKeepsFileOrder) {
  VoiceData voice;
  // Longer than the loader keeps: the lookup below expects the first 999 of these 1200 characters.
  const std::string longExpansion(1200, 'x');
  // Each line tries one rule: comments may be indented, blanks around key and value are trimmed,
  // the first "=" splits the line, and a line without "=" is skipped. Of "Sr" and "sr" the first
  // entry wins, and the last line counts although it has no line end.
  const std::string path = writeFixture("main.abr",
                                        "; comment line\n"
                                        "   ;indented comment\n"
                                        "\n"
                                        "  Sr = senhor  \r\n"
                                        "sr=SEGUNDO\n"
                                        "Mr.=mister\n"
                                        "nothing here\n"
                                        "Av=Avenida = larga\n"
                                        "Lg=" + longExpansion + "\n"
                                        "\tTel\t=\ttelefone\t");
  ASSERT_TRUE(loadAbbreviations(path, voice.abbreviations));
  struct Case {
    std::string word, expansion;
  } cases[] = {
      {"Sr", "senhor"},  {"SR", "senhor"}, {"sr", "senhor"},
      {"Av", "Avenida = larga"},           {"TEL", "telefone"},     {"", ""},
      {"nothing here", ""},                {"Lg", std::string(999, 'x')},
  };
  // An unknown word gives an empty string, the same answer as for an empty word.
  for (const auto& c : cases) EXPECT_EQ(lookupAbbreviation(voice.abbreviations, c.word), c.expansion) << c.word;
  // The normaliser looks a word up without its point, so a listed point never matches.
  EXPECT_EQ(words(normaliseText(voice, "Mr. Bean")), "\xEAme\xE9rre. Bean");
  EXPECT_EQ(words(normaliseText(voice, "sr. Bean")), "senhor Bean");
}

TEST(loadAbbreviations, MissingEmptyUnreadableAndFullFiles) {
  VoiceData voice;
  ASSERT_TRUE(loadAbbreviations(writeFixture("one.abr", "Sr=senhor\n"), voice.abbreviations));
  // A missing file is reported by false, an empty one counts as loaded, and a failed read throws.
  EXPECT_FALSE(loadAbbreviations(::testing::TempDir() + "no_such_file.abr", voice.abbreviations));
  EXPECT_EQ(lookupAbbreviation(voice.abbreviations, "Sr"), "");  // emptied even when the file is missing
  EXPECT_TRUE(loadAbbreviations(writeFixture("empty.abr", ""), voice.abbreviations));

  const std::string folder = ::testing::TempDir() + "normalise_" + std::to_string(::getpid()) + "_folder.abr";
  // On Linux a folder can be opened for reading, but the read itself fails. That must surface as
  // an exception, not as the false of a missing file.
  std::filesystem::create_directories(folder);
  EXPECT_THROW(loadAbbreviations(folder, voice.abbreviations), std::ios_base::failure);

  std::string content = "; more lines than the table holds\n";
  // The table holds 2000 entries, so five of these are too many.
  for (int i = 1; i <= 2005; ++i) content += "A" + std::to_string(i) + "=e" + std::to_string(i) + "\n";
  const std::string full = writeFixture("full.abr", content);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loadAbbreviations(full, voice.abbreviations));
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find(full + ":2002: "), std::string::npos) << messages;
  EXPECT_EQ(lookupAbbreviation(voice.abbreviations, "A1"), "e1");
  EXPECT_EQ(lookupAbbreviation(voice.abbreviations, "A2000"), "e2000");
  EXPECT_EQ(lookupAbbreviation(voice.abbreviations, "A2001"), "");
}

// Every byte string has a reading: nothing is left that later stages cannot speak, and nothing
// hangs or reads past the text (the sanitizer build checks the latter).
TEST_F(Normalise, AnyBytesGiveWordsWithoutDigitsOrControls) {
  // ASSERT needs a function returning void and leaves only this lambda, so after a failure the
  // loops go on with the next text.
  auto check = [this](const std::string& text) {
    const std::string out = normaliseText(voice, text);
    for (char c : out) {
      ASSERT_FALSE(c >= '0' && c <= '9') << "in " << testing::PrintToString(text) << " -> " << out;
      // Without the cast, accented bytes would be negative where char is signed and would wrongly
      // count as controls.
      ASSERT_FALSE(static_cast<unsigned char>(c) < 32) << "in " << testing::PrintToString(text);
    }
  };
  // Tries all 65,536 two-byte texts, so each byte meets every other as neighbour in both orders.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) check(std::string{static_cast<char>(a), static_cast<char>(b)});

  const std::string alphabet = std::string("0123456789-.,:; \t\xBA\xAA" "oasODrBCae\xE7\xE3\x85\xF7", 30) + '\0';
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(1955);
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 23, which includes the empty text.
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    check(text);
  }
}
