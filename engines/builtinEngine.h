// The built-in Portuguese voice behind the engine layer.
#pragma once

#include <memory>

#include "engines/orsapi.h"

std::unique_ptr<SpeechEngine> makeBuiltinEngine();
