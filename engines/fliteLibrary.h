// Flite (libflite) as the kind-4 engine asks for it: the voices this machine has, and synthesis
// of one text at a time, streamed into a sample sink.
#pragma once

#include <memory>

#include "engines/fliteEngine.h"

// The library of the process, with every voice found loaded at the first call; nullptr when the
// machine has no Flite voice.
std::shared_ptr<FliteLibrary> systemFliteLibrary();
