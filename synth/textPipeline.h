// The road of one line of text through the built-in voice's text stages, up to the lines the
// MBROLA synthesizer reads. Needs the five rule files loaded.
#pragma once

#include <string>

#include "synth/stringList.h"

// The words of one line: running text read (money, dates, acronyms...), then normalised.
std::string NormaliseLine(const std::string& text);

// read running text -> normalise -> segment -> mark -> transcribe -> phoneme lines. A text of
// nothing but blanks and control characters gives no lines. Errors of the stages (a malformed
// pause duration written by the rules) pass to the caller.
StringList TextToPhonemeLines(const std::string& text, double durationFactor, double pitchFactor);

// The same road without the last stage: the phoneme list of the transcription pass.
StringList TextToPhonemes(const std::string& text);
