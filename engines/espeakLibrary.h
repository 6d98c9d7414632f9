// The voice object of the kind-5 engine over eSpeak NG (libespeak-ng). Samples are played
// through the project's wave-output device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/espeakEngine.h"

// A voice object over eSpeak NG's voices; nullptr when eSpeak NG cannot start. A set but
// unusable ESPEAK_DATA_PATH counts as that: the data the user named is not there.
std::unique_ptr<Sapi5VoiceObject> makeEspeakVoice();

// Words per minute for a rate of -10..10 around the voice's normal speed: each step the same
// factor, -10 a third and +10 three times the normal speed, within eSpeak NG's 80..450.
int32_t espeakWordsPerMinute(int32_t rate, int32_t normal);

// The Windows language identifier of the first of eSpeak NG's language names (lower case, in
// the voice's order) that has one; a name without one is tried without its last subtag.
// 0x1000, the identifier of a language that has none of its own, when no name has one.
int32_t espeakLanguageId(const std::vector<std::string>& languages);

// The user's language as eSpeak NG writes it ("pt-br" for pt_BR.UTF-8), from LC_ALL,
// LC_MESSAGES or LANG; empty for C, POSIX or none.
std::string localeLanguageTag();
