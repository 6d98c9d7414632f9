// The built-in Portuguese voice behind the engine layer: the nine operations become calls of the
// voice (synth/voice.h), and the protocol's -10..10 rate and pitch become its two speech factors.
#pragma once

#include <memory>

#include "engines/engineLayer.h"
#include "synth/builtinConfig.h"
#include "synth/mbrola.h"

// The engine with the configuration read from ORIVEL.INI, the installed MBROLA database and the
// defaults when it is made; the engine layer makes it at the first use of the built-in kind.
std::unique_ptr<SpeechEngine> makeBuiltinEngine();
// `makeLibrary`: the diphone synthesizer, the mbrola program when empty.
std::unique_ptr<SpeechEngine> makeBuiltinEngine(BuiltinConfig config, DiphoneLibraryFactory makeLibrary = {});

// The conversions: at initialisation, and back when the parameters are read (rounded to the
// nearest integer, halves to the even one). Setting the parameters uses DurationFactorOfRate and
// PitchFactorOfPitch of builtinConfig.h.
double InitialDurationFactor(int32_t rate);
double InitialPitchFactor(int32_t pitch);
int32_t RateOfDurationFactor(double durationFactor);
int32_t PitchOfPitchFactor(double pitchFactor);
