#include "synth/textPipeline.h"

#include "common/ansi.h"
#include "synth/runningText.h"
#include "synth/transcribe.h"
#include "synth/normalise.h"
#include "synth/prosody.h"

namespace {

// Each intermediate list goes as soon as the next stage has made its own.
void drop(StringList& list) { StringList().swap(list); }

}  // namespace

std::string NormaliseLine(const std::string& text) { return NormaliseText(ReadRunningText(text)); }

StringList TextToPhonemes(const std::string& text) {
  StringList segments = SegmentText(NormaliseLine(text));
  StringList marked = MarkSegments(segments);
  drop(segments);
  return TranscribeTokens(marked);
}

StringList TextToPhonemeLines(const std::string& text, double durationFactor, double pitchFactor) {
  if (ansi::trim(text).empty()) return {};
  return MakePhonemeLines(TextToPhonemes(text), durationFactor, pitchFactor);
}

namespace {

// A marked line whose token is empty: the boundary that begins a sentence.
bool isBoundary(const std::string& markedLine) {
  size_t bar = markedLine.find('|');
  return bar != std::string::npos && bar + 1 == markedLine.size();
}

}  // namespace

PhraseStream::PhraseStream(const std::string& text, GeneratorState& state, double durationFactor, double pitchFactor)
    : writer_(state, durationFactor, pitchFactor) {
  if (ansi::trim(text).empty()) {
    finished_ = true;
    return;
  }
  StringList segments = SegmentText(NormaliseLine(text));
  marked_ = MarkSegments(segments);
}

bool PhraseStream::next(StringList& lines) {
  lines.clear();
  if (finished_) return false;
  size_t end = position_ + 1;
  while (end < marked_.size() && !isBoundary(marked_[end])) ++end;
  const bool last = end >= marked_.size();
  StringList phrase(marked_.begin() + static_cast<std::ptrdiff_t>(position_),
                    marked_.begin() + static_cast<std::ptrdiff_t>(std::min(end, marked_.size())));
  writer_.add(TranscribeTokens(phrase, last), lines);
  position_ = end;
  if (last) {
    writer_.finish(lines);
    finished_ = true;
  }
  return true;
}
