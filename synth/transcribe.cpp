#include "synth/transcribe.h"

#include <array>
#include <string_view>

#include "common/ansi.h"
#include "synth/derivedWords.h"
#include "synth/exceptionDictionary.h"
#include "synth/letterToSound.h"
#include "synth/partOfSpeech.h"
#include "synth/stress.h"
#include "synth/voiceData.h"

namespace {

constexpr size_t kMaxToken = 999;

// The pause a token's first character writes; "" for a blank, which writes none.
bool isPauseToken(char first, std::string& pause) {
  switch (first) {
    case ' ':
      pause.clear();
      return true;
    case '!': case '(': case ')': case ',': case '.': case ':': case ';': case '?':
      pause = std::string("_") + first;
      return true;
    default:
      return false;
  }
}

// A stressed first vowel links as well: por >isso as well as por acaso.
bool beginsWithVowelSound(const PhoneLine& phone) {
  return phone.Type == PhoneLine::Kind::Phone && !phone.EndsLengthening && !phone.Name.empty() &&
         std::string_view("aeiouwy").find(phone.Name[0]) != std::string_view::npos;
}

// The phone a plain rule output "r2" or "s2" wrote, unmarked.
bool isPlainPhone(const PhoneLine& phone, std::string_view name) {
  return phone.Type == PhoneLine::Kind::Phone && !phone.Stressed && !phone.EndsLengthening && !phone.Timed &&
         phone.Name == name;
}

// A word-final r2 or s2 meets a vowel sound across the word boundary: mar azul, as aves.
void adjustLiaisons(PhoneLines& lines) {
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    if (lines[i].Type != PhoneLine::Kind::Word) continue;
    if (beginsWithVowelSound(lines[i + 1])) {
      // i - 1 is the end of the previous word, i - 2 its last phone.
      PhoneLine& last = lines[i - 2];
      if (isPlainPhone(last, "r2")) last.Name.assign(1, 'r');
      else if (isPlainPhone(last, "s2")) last.Name.assign(1, 'z');
    }
    ++i;  // the line after a header is the next word's first phone, never a header of interest
  }
}

}  // namespace

bool isUnstressedWord(const std::string& word) {
  static constexpr std::array<std::string_view, 6> kUnstressed = {"POR", "DAS", "DOS", "COM", "N\xC3O", "SIM"};
  if (word.size() < 3) return true;
  for (auto w : kUnstressed)
    if (word == w) return true;
  return false;
}

void transcribeWordToken(const VoiceData& voice, std::string word, PhoneLines& out, const WordFeatures& features) {
  lookupException(voice.exceptions, word, features.Sense, partTag(features.Part));
  int stress = isUnstressedWord(word) ? 0 : findStressPosition(word);
  transcribeWord(voice.rules, word, stress, out, baseMidVowel(voice, word));
}

PhoneLines transcribeTokens(const VoiceData& voice, const Tokens& tokens, bool closing) {
  PhoneLines out;
  for (const Token& token : tokens) {
    out.push_back(PhoneLine::word(token.Text, token.Pattern));
    std::string word = ansi::upper(token.Text.substr(0, kMaxToken));
    std::string pause;
    if (word.empty()) {
      out.push_back(PhoneLine::phone("__"));
      out.push_back(PhoneLine::wordEnd());
    } else if (isPauseToken(word[0], pause)) {
      if (!pause.empty()) out.push_back(PhoneLine::phone(pause));
    } else {
      transcribeWordToken(voice, std::move(word), out, token.Features);
    }
  }
  if (closing) out.push_back(PhoneLine::phone("__"));
  adjustLiaisons(out);
  return out;
}
