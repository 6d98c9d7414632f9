// The built-in Portuguese voice as an engine: speech goes through the voice (synth/voice.h), and
// the protocol's -10..10 rate and pitch become its two speech factors.
#pragma once

#include <memory>

#include "engines/engine.h"
#include "synth/builtinConfig.h"
#include "synth/mbrola.h"

// The engine with the configuration read from ORIVEL.INI, the installed MBROLA database and the
// defaults when it is made. `makeLibrary`: the diphone synthesizer, the mbrola program when empty.
std::unique_ptr<Engine> makeBuiltinEngine(EngineHooks hooks);
std::unique_ptr<Engine> makeBuiltinEngine(EngineHooks hooks, BuiltinConfig config,
                                          DiphoneLibraryFactory makeLibrary = {});

// The conversions: when a voice is selected, and back when the settings are read (rounded to the
// nearest integer, halves to the even one). Changing the rate or pitch uses durationFactorOfRate
// and pitchFactorOfPitch of builtinConfig.h.
double initialDurationFactor(int32_t rate);
double initialPitchFactor(int32_t pitch);
int32_t RateOfDurationFactor(double durationFactor);
int32_t PitchOfPitchFactor(double pitchFactor);
