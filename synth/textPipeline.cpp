#include "synth/textPipeline.h"

#include "common/ansi.h"
#include "synth/runningText.h"
#include "synth/uttsInic.h"
#include "synth/uttsPreproc.h"
#include "synth/uttsProsodia.h"

namespace {

// Each intermediate list goes as soon as the next stage has made its own.
void drop(StringList& list) { StringList().swap(list); }

}  // namespace

std::string NormaliseLine(const std::string& text) { return NormaliseText(ReadRunningText(text)); }

StringList TextToPhonemes(const std::string& text) {
  StringList segments = SegmentText(NormaliseLine(text));
  StringList marked = MarkSegments(segments, true);
  drop(segments);
  return TranscribeTokens(marked);
}

StringList TextToPhonemeLines(const std::string& text, double durationFactor, double pitchFactor) {
  if (ansi::trim(text).empty()) return {};
  return MakePhonemeLines(TextToPhonemes(text), durationFactor, pitchFactor);
}
