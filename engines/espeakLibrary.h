// eSpeak NG (libespeak-ng) as the kind-5 engine asks for it: its voices, and synthesis of one
// text at a time into a sample sink.
#pragma once

#include <memory>

#include "engines/espeakEngine.h"

// The library of the process, started at the first call; nullptr when eSpeak NG cannot start.
// A set but unusable ESPEAK_DATA_PATH counts as that: the data the user named is not there.
std::shared_ptr<EspeakLibrary> systemEspeakLibrary();
