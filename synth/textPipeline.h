// The road of one line of text through the built-in voice's text stages, up to the lines the
// MBROLA synthesizer reads, over the voice's data.
#pragma once

#include <cstddef>
#include <string>

#include "synth/utterance.h"
#include "synth/prosody.h"

// The words of one line: running text read (money, dates, acronyms...), then normalised.
std::string normaliseLine(const VoiceData& voice, const std::string& text);

// read running text -> normalise -> segment -> mark -> tag -> transcribe -> phones. A text of
// nothing but blanks and control characters gives no lines. Errors of the stages (a malformed
// pause duration written by the rules) pass to the caller.
PhoneLines textToPhonemeLines(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text,
                              double durationFactor, double pitchFactor);

// The same road without the last stage: the phones of the transcription pass, not yet timed.
PhoneLines textToPhonemes(const VoiceData& voice, const std::string& text);

// The same road a phrase at a time, so that the first phrase can sound while the rest is still
// to be transcribed. Normalisation, segmentation and marking (cheap, and they look at their
// neighbours) run over the whole text at once; transcription and phoneme lines run phrase by
// phrase, a phrase ending with a sentence. All the phrases together give textToPhonemeLines'
// lines for the same text and carry.
class PhraseStream {
 public:
  PhraseStream(const VoiceData& voice, PhoneLineCarry& carry, const std::string& text, double durationFactor,
               double pitchFactor);

  // The phones of the next phrase (the last line of a phrase comes with the next one); false once
  // the text is done.
  bool next(PhoneLines& lines);

 private:
  const VoiceData& voice_;
  Tokens marked_;
  size_t position_ = 0;
  PhonemeLineWriter writer_;
  bool finished_ = false;
};
