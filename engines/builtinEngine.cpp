#include "engines/builtinEngine.h"

#include "engines/unavailableEngine.h"

// Not present on this platform yet: the engine never initialises.
std::unique_ptr<SpeechEngine> makeBuiltinEngine() { return std::make_unique<UnavailableEngine>(); }
