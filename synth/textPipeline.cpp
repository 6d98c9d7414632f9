#include "synth/textPipeline.h"

#include "common/ansi.h"
#include "synth/runningText.h"
#include "synth/transcribe.h"
#include "synth/normalise.h"
#include "synth/prosody.h"
#include "synth/voiceData.h"

namespace {

// Each intermediate list goes as soon as the next stage has made its own.
void drop(StringList& list) { StringList().swap(list); }

}  // namespace

std::string NormaliseLine(const VoiceData& voice, const std::string& text) {
  return NormaliseText(voice, ReadRunningText(voice, text));
}

StringList TextToPhonemes(const VoiceData& voice, const std::string& text) {
  StringList segments = SegmentText(voice, NormaliseLine(voice, text));
  StringList marked = MarkSegments(voice, segments);
  drop(segments);
  return TranscribeTokens(voice, marked);
}

StringList TextToPhonemeLines(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text,
                              double durationFactor, double pitchFactor) {
  if (ansi::trim(text).empty()) return {};
  return MakePhonemeLines(voice, carry, TextToPhonemes(voice, text), durationFactor, pitchFactor);
}

namespace {

// A marked line whose token is empty: the boundary that begins a sentence.
bool isBoundary(const std::string& markedLine) {
  size_t bar = markedLine.find('|');
  return bar != std::string::npos && bar + 1 == markedLine.size();
}

}  // namespace

PhraseStream::PhraseStream(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text,
                           double durationFactor, double pitchFactor)
    : voice_(voice), writer_(voice, carry, durationFactor, pitchFactor) {
  if (ansi::trim(text).empty()) {
    finished_ = true;
    return;
  }
  StringList segments = SegmentText(voice, NormaliseLine(voice, text));
  marked_ = MarkSegments(voice, segments);
}

bool PhraseStream::next(StringList& lines) {
  lines.clear();
  if (finished_) return false;
  size_t end = position_ + 1;
  while (end < marked_.size() && !isBoundary(marked_[end])) ++end;
  const bool last = end >= marked_.size();
  StringList phrase(marked_.begin() + static_cast<std::ptrdiff_t>(position_),
                    marked_.begin() + static_cast<std::ptrdiff_t>(std::min(end, marked_.size())));
  writer_.add(TranscribeTokens(voice_, phrase, last), lines);
  position_ = end;
  if (last) {
    writer_.finish(lines);
    finished_ = true;
  }
  return true;
}
