// Records that every speech engine fills, and the engine kinds.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t ekBuiltin = 3;
constexpr int32_t ekFlite = 4;
constexpr int32_t ekEspeak = 5;

// What an engine stores for a text it cannot supply ("Não disponível", Windows-1252).
extern const char* const notAvailableText;

// The current voice's parameters, in the engine's own units.
struct VoiceParams {
  int32_t engine = 0;
  int32_t voice = 0;
  int32_t rate = 0;
  int32_t pitch = 0;
  int32_t rateMin = 0;
  int32_t rateMax = 0;
  int32_t pitchMin = 0;
  int32_t pitchMax = 0;
};

// The description of one voice.
struct VoiceInfo {
  int32_t engine = 0;
  int32_t voice = 0;
  std::string name;
  int32_t gender = 0;  // 0 neutral or not given, 1 female, 2 male
  int32_t age = 0;
  std::string modeName;
  std::string vendor;
  std::string product;
  std::string style;
  std::string dialect;
  int32_t language = 0;  // Windows LANGID
  // The engine's own language tag (as "es-419"), for a language the LANGID table does not name;
  // empty when the engine has none.
  std::string languageTag;
};
