#include "engines/voiceRecords.h"

const char* const notAvailableText = "N\xE3o dispon\xEDvel";
