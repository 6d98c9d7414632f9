// Everything the built-in voice reads from its five rule files, loaded together by one function
// and handed to the text stages as const: they keep no tables of their own.
#pragma once

#include <initializer_list>
#include <optional>

#include "synth/builtinConfig.h"
#include "synth/exceptionDictionary.h"
#include "synth/letterToSound.h"
#include "synth/normalise.h"
#include "synth/prosody.h"

struct VoiceData {
  LetterToSoundRules rules;
  ExceptionDictionary exceptions;
  AbbreviationDictionary abbreviations;
  ProsodyTables prosody;
  DiphoneSet diphones;
};

enum class VoiceFile { Rules, Exceptions, Abbreviations, Prosody, Diphones };

inline constexpr std::initializer_list<VoiceFile> kAllVoiceFiles = {
    VoiceFile::Rules, VoiceFile::Exceptions, VoiceFile::Abbreviations, VoiceFile::Prosody, VoiceFile::Diphones};

// Loads the files named in `files` into `voice`, always in the order rules, exceptions,
// abbreviations, prosody, diphones, and stops at the first one that cannot be opened or yields
// nothing: that one is returned (its loader has said on standard error what is wrong inside it).
// Nothing when every one loaded. Read errors after opening are raised as std::ios_base::failure,
// a malformed number in the prosody file as std::invalid_argument; both name the file.
std::optional<VoiceFile> loadVoiceData(const RuleFilePaths& paths, VoiceData& voice,
                                       std::initializer_list<VoiceFile> files = kAllVoiceFiles);

// The path of that file among the five.
const std::string& voiceFilePath(const RuleFilePaths& paths, VoiceFile file);
