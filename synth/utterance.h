// An utterance as the built-in voice's text stages hand it on: the words cut into tokens with
// their key-word codes and pitch patterns, then the phones with their durations and pitch
// targets. The MBROLA phoneme format is written from these in one place, formatPhoneLine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a word is in its sentence, as the tagger found it. Portuguese says some words by their part
// (eu reforço, open; o reforço, closed) or their meaning (sede of thirst or of a firm).
enum class PartOfSpeech : uint8_t {
  Unknown, Noun, Verb, Adjective, Adverb, Article, Determiner, Pronoun, Preposition, Conjunction, Numeral
};
enum class WordNumber : uint8_t { Unknown, Singular, Plural };
enum class WordGender : uint8_t { Unknown, Masculine, Feminine };
enum class Tense : uint8_t { None, Present, Preterite, Imperfect, Future, Infinitive, Gerund, Participle };

struct WordFeatures {
  PartOfSpeech Part = PartOfSpeech::Unknown;
  uint8_t Person = 0;  // 1 to 3 for a finite verb
  WordNumber Number = WordNumber::Unknown;
  WordGender Gender = WordGender::Unknown;
  Tense Time = Tense::None;
  std::string Sense;  // the meaning where a word has two said apart ("LOCAL": sede of a firm), else ""
  bool operator==(const WordFeatures&) const = default;
};

// One word, punctuation mark or sentence boundary of the text.
struct Token {
  std::string Text;     // the word as written, the mark, or "" for a sentence boundary
  std::string Code;     // the key-word code: "XX" for a word that is no key word, the doubled mark
                        // ("..") for a mark, "--" for a boundary
  std::string Pattern;  // the pitch pattern of the segment: three digits, "555" when no rule gives one
  WordFeatures Features{};  // filled by the tagger (tagTokens), before the transcription
  bool operator==(const Token&) const = default;
};

using Tokens = std::vector<Token>;

// A pitch target: the voice passes through `Hertz` at `Percent` of the phone's duration.
struct PitchTarget {
  int Percent = 0;
  int64_t Hertz = 0;
  bool operator==(const PitchTarget&) const = default;
};

// One line of the phones of an utterance: a phone, the header that begins the phones of a token
// (naming it), or the blank that ends a word. The transcription writes the phones with their
// stress and lengthening marks; the phone-line writer gives them durations and pitch targets.
struct PhoneLine {
  enum class Kind : uint8_t { Phone, Word, WordEnd };
  Kind Type = Kind::Phone;
  bool Stressed = false;
  // The mark that ends the stress lengthening before the word does (written 0xA8 in the rules).
  bool EndsLengthening = false;
  // A pause given its own length in the rules ("_ 1500"): DurationMs holds it before timing.
  bool Timed = false;
  std::string Name;     // the phone's name, or the token of a header
  // A header's pitch pattern: the digits of the first pitch target, the stressed one and the last
  // ('\0' where the pattern was cut short).
  std::array<char, 3> Pattern{};
  int64_t DurationMs = 0;
  std::vector<PitchTarget> Pitch;

  static PhoneLine phone(std::string name, int64_t durationMs = 0) {
    PhoneLine line;
    line.Name = std::move(name);
    line.DurationMs = durationMs;
    return line;
  }
  static PhoneLine word(std::string text, std::string_view pattern = {}) {
    PhoneLine line;
    line.Type = Kind::Word;
    line.Name = std::move(text);
    for (size_t i = 0; i < line.Pattern.size() && i < pattern.size(); ++i) line.Pattern[i] = pattern[i];
    return line;
  }
  static PhoneLine wordEnd() {
    PhoneLine line;
    line.Type = Kind::WordEnd;
    return line;
  }

  bool operator==(const PhoneLine&) const = default;
};

using PhoneLines = std::vector<PhoneLine>;

// The phone a line of a letter-to-sound rule's output writes: "" ends the word, a leading ">"
// stresses it, a leading 0xA8 (after the ">", if any) ends the lengthening, and "_ N" is a pause of
// N ms. Throws std::invalid_argument when such a pause does not carry an integer.
PhoneLine phoneOfRuleOutput(std::string output);
// The same into a line made for it (a fresh PhoneLine), saving a move where phones are many.
void readRuleOutput(std::string&& output, PhoneLine& phone);

// The line of the MBROLA phoneme format: "name ms [percent Hz]...", ";" + word for a header, ""
// for the end of a word.
std::string formatPhoneLine(const PhoneLine& line);

// Every line formatted, in order.
std::vector<std::string> formatPhoneLines(const PhoneLines& lines);
