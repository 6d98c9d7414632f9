/*
 * Runs the requested loaders one after another on a shared VoiceData until one fails, and maps a
 * VoiceFile, such as the one a failed load returns, back to its path.
 */
#include "synth/voiceData.h"

#include <algorithm>
#include <stdexcept>

std::optional<VoiceFile> loadVoiceData(const RuleFilePaths& paths, VoiceData& voice,
                                       std::initializer_list<VoiceFile> files) {
  // Only membership counts: duplicates in `files` load once, and an empty list loads nothing and
  // returns nullopt.
  auto wanted = [&](VoiceFile file) { return std::find(files.begin(), files.end(), file) != files.end(); };
  if (wanted(VoiceFile::Rules) && !loadRules(paths.Rules, voice.rules)) return VoiceFile::Rules;
  // Stopping here leaves `voice` partly filled: the rules step has already run, the later tables
  // are untouched.
  if (wanted(VoiceFile::Exceptions) && !loadExceptions(paths.Exceptions, voice.exceptions))
    return VoiceFile::Exceptions;
  if (wanted(VoiceFile::Abbreviations) && !loadAbbreviations(paths.Abbreviations, voice.abbreviations))
    return VoiceFile::Abbreviations;
  if (wanted(VoiceFile::Prosody)) {
    // Only std::invalid_argument is reworded; a std::ios_base::failure passes through unchanged.
    try {
      if (!loadProsody(paths.Prosody, voice.prosody)) return VoiceFile::Prosody;
    } catch (const std::invalid_argument& e) {
      // The message quotes the line; the file is named here.
      throw std::invalid_argument(paths.Prosody + ": " + e.what());
    }
  }
  if (wanted(VoiceFile::Diphones) && !loadDiphones(paths.Diphones, voice.diphones)) return VoiceFile::Diphones;
  return std::nullopt;
}

// The reference points into `paths`, which must outlive it.
const std::string& voiceFilePath(const RuleFilePaths& paths, VoiceFile file) {
  switch (file) {
    case VoiceFile::Rules: return paths.Rules;
    case VoiceFile::Exceptions: return paths.Exceptions;
    case VoiceFile::Abbreviations: return paths.Abbreviations;
    case VoiceFile::Prosody: return paths.Prosody;
    // Leaves the switch for the final return, which also covers values outside the enum.
    case VoiceFile::Diphones: break;
  }
  return paths.Diphones;
}
