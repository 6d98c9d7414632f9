// The module's speech: one message at a time, spoken by a thread of its own into the process's
// audio sink, with the events speech-dispatcher waits for. Every message gets BEGIN, its index
// marks as the audio reaches them, and one last event: END when it was heard to its end, STOP
// when a stop (or a failure) cut it, PAUSE when a pause ended it at an index mark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speechd/moduleOutput.h"
#include "speechd/spokenText.h"
#include "speechd/ssmlText.h"
#include "synth/prosody.h"
#include "audio/speaker.h"
#include "synth/voice.h"

struct VoiceSettings {
  double durationFactor = 0.8;  // the server's rate 0
  double pitchFactor = 1.0;
  double gain = 1.0;
  Punctuation punctuation = Punctuation::None;
  bool spelling = false;
  Capitals capitals = Capitals::None;
  std::string database;  // MBROLA database the message is spoken with
};

struct ModuleMessage {
  enum class Kind { Text, Character, Key, Icon };
  Kind kind = Kind::Text;
  std::vector<SpeechPiece> pieces;  // Icon: none
  std::string icon;                 // Icon: its name
  VoiceSettings voice;
};

class ModuleSpeaker {
 public:
  // `loadVoice(database)` gives the voice of that MBROLA database, null when it cannot be had (the
  // voice in use then goes on); it runs on the speaking thread, between messages. With `iconsToServer`, sound icons go to speech-dispatcher as ICON events
  // (it plays its own sound for them); otherwise they are a short tone.
  ModuleSpeaker(ModuleOutput& out, std::function<std::shared_ptr<Voice>(const std::string& database)> loadVoice);
  ~ModuleSpeaker();
  ModuleSpeaker(const ModuleSpeaker&) = delete;
  ModuleSpeaker& operator=(const ModuleSpeaker&) = delete;

  void setIconsToServer(bool on);

  // Accepts the message, to be spoken at once; false while another one has not ended.
  bool speak(ModuleMessage message);
  // Cuts the message in progress: silent when this returns, STOP reported.
  void stop();
  // Ends the message in progress at the next index mark to be heard.
  void pause();
  // Whether a message has not ended yet.
  bool busy();
  // Stops and waits until the speaking thread is idle.
  void quiesce();

 private:
  struct Session;
  enum class Ending { End, Stop, Pause };

  void speakMessage(const ModuleMessage& message, const std::shared_ptr<Session>& session, uint64_t epoch);
  void speakText(const std::string& text, const VoiceSettings& voice, uint64_t epoch);
  void playTone(double hertz, int ms, double gain, uint64_t epoch);
  void queueMark(const std::string& name, const std::shared_ptr<Session>& session);
  void finish(const std::shared_ptr<Session>& session, Ending ending);

  ModuleOutput& out_;
  const std::function<std::shared_ptr<Voice>(const std::string&)> loadVoice_;

  std::mutex mutex_;
  std::shared_ptr<Session> current_;  // of the last message accepted
  bool iconsToServer_ = false;
  PhoneLineCarry generator_;  // speaker thread only: carries from one text to the next
  std::shared_ptr<Voice> voice_;  // speaker thread only: the voice of the message being spoken
  Speaker speaker_;
};
