#include "engines/orsapglb.h"

const char* const notAvailableText = "N\xE3o dispon\xEDvel";
