// The speech platform of the SAPI 4 engine over Flite: every Flite voice the machine has is one
// mode. Synthesis runs on a thread of each engine instance; samples go to the process's audio
// sink (synth/audioSink.h) as Flite makes them; the notifications reach the sinks on the main
// thread, through jobs posted to its event loop, while it pumps.
#pragma once

#include <cstdint>
#include <memory>

#include "engines/fliteEngine.h"

// Its enumerator cannot be created when the machine has no Flite voice.
std::shared_ptr<Sapi4Platform> makeFlitePlatform();

// Speed limits of a mode, in words per minute: from this share of its own speed up to as far
// above it, so that the middle of the range (the server's rate 0) is the voice's own speed. Pitch
// limits: half to one and a half times its own mean pitch, or only that mean for a voice that
// cannot change it.
constexpr double kFliteSlowestShare = 0.3;
uint32_t fliteSpeedMin(uint32_t ownSpeed);
uint32_t fliteSpeedMax(uint32_t ownSpeed);
