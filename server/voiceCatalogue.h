// Voice descriptions for the clients: one line per voice, name;product;language;gender.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/lineChannel.h"

// The language tag of a Windows LANGID; for one the table does not know, the engine's own tag,
// else "pt-br".
std::string languageTag(int32_t langid, const std::string& engineTag = "");

// The description line of voice n of the current engine.
std::string voiceDescription(int32_t n);

// Sends the description of every voice of every engine, then ".", and restores the engine.
void listAllVoices(Socket client);

// Finds the first voice (engines 5, 4, 3) whose description contains `text` in any case; a
// voice whose name begins with it comes before the others.
bool searchVoice(const std::string& text, int32_t& engine, int32_t& voice);
