// Environment variables set for one scope, the old values put back at its end.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Environment {
 public:
  // A nullptr value unsets the variable.
  Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
  }
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The user's language alone decides: LC_ALL and LC_MESSAGES are unset, LANG is `lang`.
inline Environment locale(const char* lang) {
  return {{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", lang}};
}
