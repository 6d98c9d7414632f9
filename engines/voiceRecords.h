// The record every speech engine gives of a voice, and the engine numbers of the protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t ekBuiltin = 3;
constexpr int32_t ekFlite = 4;
constexpr int32_t ekEspeak = 5;

// What an engine stores for a text it cannot supply ("Não disponível", Windows-1252).
extern const char* const notAvailableText;

// The description of one voice.
struct VoiceInfo {
  std::string name;
  int32_t gender = 0;  // 0 neutral or not given, 1 female, 2 male
  int32_t age = 0;
  std::string modeName;
  std::string vendor;
  std::string product;
  std::string style;
  std::string dialect;
  // Its languages as the engine names them (lower case, as "pt-br" or "es-419"), most fitting
  // first; none when the engine does not say.
  std::vector<std::string> languages;
};
