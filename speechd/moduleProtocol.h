// speech-dispatcher's output module protocol, read a line at a time: INIT, AUDIO, LOGLEVEL, SET,
// SPEAK, CHAR, KEY, SOUND_ICON, STOP, PAUSE, LIST VOICES, DEBUG, QUIT, each answered as the
// protocol says. Speech runs on the speaker's thread; this side never waits for it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "speechd/moduleConfig.h"
#include "speechd/moduleOutput.h"
#include "speechd/moduleSpeaker.h"

class AudioSink;
class ModuleAudioSink;

class ModuleProtocol {
 public:
  // The module's own playback is `ownPlayback` (null: SDL's); it is installed as the process's
  // audio sink, behind the choice of AUDIO, until close().
  ModuleProtocol(ModuleOutput& out, ModuleConfig config, std::shared_ptr<AudioSink> ownPlayback = nullptr);
  ~ModuleProtocol();
  ModuleProtocol(const ModuleProtocol&) = delete;
  ModuleProtocol& operator=(const ModuleProtocol&) = delete;

  // One line of input without its line end. False once QUIT has been answered.
  bool line(std::string line);
  // The end: speech stops and the voice is closed. Done by QUIT, and when the input ends.
  void close();

  // A message for the module's log (standard error, which speech-dispatcher keeps in a file, and
  // the debug file while DEBUG is on) when `level` is within the LOGLEVEL asked for.
  void log(int level, const std::string& text);

  // The largest text a message may bring; beyond it the text is cut, and the log says so.
  static constexpr size_t kMaxMessageBytes = 1 << 20;

 private:
  enum class Block { None, Speak, Char, Key, Icon, Set, Audio, LogLevel };

  void command(const std::string& line);
  void blockLine(const std::string& line);
  void endBlock();
  void init();
  void listVoices();
  void debug(const std::string& argument);
  void speakBlock(const std::string& data);
  void setBlock();
  void audioBlock();
  void logLevelBlock();
  VoiceSettings currentVoice() const;
  std::string databaseForVoice() const;
  std::shared_ptr<Voice> loadVoice(const std::string& database);  // speaking thread

  ModuleOutput& out_;
  const ModuleConfig config_;
  std::shared_ptr<ModuleAudioSink> sink_;
  std::unique_ptr<ModuleSpeaker> speaker_;
  bool initialised_ = false;
  bool closed_ = false;
  std::string loadedDatabase_;  // the speaking thread's, once INIT has loaded the first
  std::shared_ptr<Voice> voice_;  // of loadedDatabase_

  Block block_ = Block::None;
  std::vector<std::string> blockLines_;
  size_t blockBytes_ = 0;
  bool blockCut_ = false;

  // As SET gave them; speech-dispatcher's scales.
  int rate_ = 0;
  int pitch_ = 0;
  int volume_ = 100;
  Punctuation punctuation_ = Punctuation::None;
  bool spelling_ = false;
  Capitals capitals_ = Capitals::None;
  std::string voiceType_;
  std::string synthesisVoice_;

  int logLevel_ = 3;
  std::FILE* debugFile_ = nullptr;
};

// speech-dispatcher's rate and pitch (-100..100) as the voice's factors: the server's -10..10
// scale, continuous. Its volume (-100..100): the voice's own level from 0 up, quieter below.
double durationFactorOfSpeechdRate(int rate);
double pitchFactorOfSpeechdPitch(int pitch);
double gainOfSpeechdVolume(int volume);
