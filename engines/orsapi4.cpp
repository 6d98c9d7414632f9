#include "engines/orsapi4.h"

#include "engines/unavailableEngine.h"

// Not present on this platform yet: the engine never initialises.
std::unique_ptr<SpeechEngine> makeSapi4Engine() { return std::make_unique<UnavailableEngine>(); }
