/*
 * Takes one line of text through the voice's stages, each fed by the result of the one before. The
 * whole-line functions build on one another, while PhraseStream runs the stages up to tagging in
 * its constructor and leaves the tokens for next() to cut at sentence boundaries. Tagging fills
 * the tokens in place, so it has to come before transcription.
 */
#include "synth/textPipeline.h"

#include "common/ansi.h"
#include "synth/runningText.h"
#include "synth/transcribe.h"
#include "synth/normalise.h"
#include "synth/partOfSpeech.h"
#include "synth/prosody.h"
#include "synth/voiceData.h"

namespace {

// Each intermediate list goes as soon as the next stage has made its own.
template <typename List>
void drop(List& list) {
  List().swap(list);
}

}  // namespace

std::string normaliseLine(const VoiceData& voice, const std::string& text) {
  return normaliseText(voice, readRunningText(voice, text));
}

PhoneLines textToPhonemes(const VoiceData& voice, const std::string& text) {
  Tokens marked = markSegments(voice, segmentText(voice, normaliseLine(voice, text)));
  tagTokens(voice.exceptions, marked);
  PhoneLines phones = transcribeTokens(voice, marked);
  drop(marked);
  return phones;
}

PhoneLines textToPhonemeLines(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text,
                              double durationFactor, double pitchFactor) {
  // Returning here leaves the carry as the previous text left it.
  if (ansi::trim(text).empty()) return {};
  return makePhonemeLines(voice, carry, textToPhonemes(voice, text), durationFactor, pitchFactor);
}

PhraseStream::PhraseStream(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text,
                           double durationFactor, double pitchFactor)
    : voice_(voice), writer_(voice, carry, durationFactor, pitchFactor) {
  if (ansi::trim(text).empty()) {
    finished_ = true;
    return;
  }
  marked_ = markSegments(voice, segmentText(voice, normaliseLine(voice, text)));
  tagTokens(voice.exceptions, marked_);
}

bool PhraseStream::next(PhoneLines& lines) {
  lines.clear();
  if (finished_) return false;
  // The search starts past position_ because the token there may be the boundary that opens this
  // phrase. With boundaries at 0 and 4 of 7 tokens, the first call takes 0 to 3 and the second 4
  // to 6.
  size_t end = position_ + 1;
  // A token with no text is the boundary that begins a sentence.
  while (end < marked_.size() && !marked_[end].Text.empty()) ++end;
  // When marked_ is empty, end is 1 and past the size, hence the min below.
  const bool last = end >= marked_.size();
  Tokens phrase(marked_.begin() + static_cast<std::ptrdiff_t>(position_),
                marked_.begin() + static_cast<std::ptrdiff_t>(std::min(end, marked_.size())));
  writer_.add(transcribeTokens(voice_, phrase, last), lines);
  position_ = end;
  if (last) {
    writer_.finish(lines);
    finished_ = true;
  }
  return true;
}
