// Voice descriptions for the clients: one line per voice, name;product;language;gender.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/voiceRecords.h"
#include "net/lineChannel.h"
#include "server/engineTable.h"

// The Windows language identifier of the first of an engine's language names (lower case, in
// the voice's order) that has one; a name without one is tried without its last subtag. 0x1000,
// the identifier of a language that has none of its own, when no name has one.
int32_t languageIdOfTags(const std::vector<std::string>& languages);

// The language tag a description shows: that of the Windows language identifier of the voice's
// languages where the protocol's table names it, else the engine's own first tag, else "pt-br".
std::string languageTag(const std::vector<std::string>& languages);

// The description line of a voice.
std::string voiceDescription(const VoiceInfo& voice);

// Sends the description of every voice of every engine that starts (by protocol number), then ".".
void listAllVoices(EngineTable& engines, Socket client);

// Finds the first voice (engines in start-up order) whose description contains `text` in any
// case; a voice whose name begins with it comes before the others.
bool searchVoice(EngineTable& engines, const std::string& text, int32_t& engine, int32_t& voice);
