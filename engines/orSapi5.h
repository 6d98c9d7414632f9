// The SAPI 5 engine behind the engine layer.
#pragma once

#include <memory>

#include "engines/orsapi.h"

std::unique_ptr<SpeechEngine> makeSapi5Engine();
