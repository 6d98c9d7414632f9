#include "speechd/moduleSpeaker.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <numbers>

#include "common/report.h"
#include "audio/audioSink.h"
#include "synth/textLines.h"

struct ModuleSpeaker::Session {
  std::mutex mutex;
  uint64_t epoch = 0;  // the audio sink's, when the message was accepted
  bool begun = false;  // BEGIN was reported
  bool finished = false;
  bool stopRequested = false;
  bool pauseRequested = false;
  bool pausing = false;  // a pause found its index mark and silenced the rest
  std::condition_variable ended;
};

namespace {

constexpr double kIconHertz = 660;
constexpr int kIconMs = 70;
constexpr double kCapitalHertz = 1320;
constexpr int kCapitalMs = 35;
constexpr double kToneLevel = 6000;

}  // namespace

ModuleSpeaker::ModuleSpeaker(ModuleOutput& out, std::function<std::shared_ptr<Voice>(const std::string&)> loadVoice)
    : out_(out), loadVoice_(std::move(loadVoice)) {}

ModuleSpeaker::~ModuleSpeaker() {
  quiesce();
  // A stopped message's end is answered by the sink, which may do so on a thread of its own a
  // moment later: this object must still be there then.
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = current_;
  }
  if (session) {
    std::unique_lock s(session->mutex);
    if (!session->ended.wait_for(s, std::chrono::seconds(10), [&] { return session->finished; }))
      reportMessage("Velisa: o fim da \xFAltima mensagem n\xE3o foi confirmado pelo som");
  }
}

void ModuleSpeaker::setIconsToServer(bool on) {
  std::lock_guard lock(mutex_);
  iconsToServer_ = on;
}

bool ModuleSpeaker::speak(ModuleMessage message) {
  auto session = std::make_shared<Session>();
  {
    std::lock_guard lock(mutex_);
    if (current_) {
      std::lock_guard s(current_->mutex);
      if (!current_->finished) return false;
    }
    current_ = session;
  }
  // The end of the message is the end of its sound: END once it is heard, STOP when it is
  // dropped. A pause that found its mark ends it there, even when nothing stood between that
  // mark and the end (both are then reached together).
  speaker_.speak([this, message = std::move(message), session](uint64_t epoch) { speakMessage(message, session, epoch); },
                 [this, session](bool played) {
                   bool paused;
                   {
                     std::lock_guard s(session->mutex);
                     paused = session->pausing;
                   }
                   finish(session, paused ? Ending::Pause : played ? Ending::End : Ending::Stop);
                 });
  return true;
}

void ModuleSpeaker::stop() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = current_;
  }
  if (!session) return;
  {
    std::lock_guard s(session->mutex);
    if (session->finished) return;
    session->stopRequested = true;
  }
  // The message's samples and marks belong to the epoch that ends here: the sound stops, its
  // last mark is dropped, and that reports STOP.
  speaker_.stop(true);
}

void ModuleSpeaker::pause() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = current_;
  }
  if (!session) return;
  std::lock_guard s(session->mutex);
  if (!session->finished) session->pauseRequested = true;
}

bool ModuleSpeaker::busy() {
  std::lock_guard lock(mutex_);
  if (!current_) return false;
  std::lock_guard s(current_->mutex);
  return !current_->finished;
}

void ModuleSpeaker::quiesce() {
  stop();
  speaker_.quiesce();
}

void ModuleSpeaker::speakMessage(const ModuleMessage& message, const std::shared_ptr<Session>& session, uint64_t epoch) {
  const VoiceSettings& voice = message.voice;
  if (std::shared_ptr<Voice> loaded = loadVoice_(voice.database)) voice_ = std::move(loaded);
  else reportMessage("Velisa: o banco de dados " + voice.database + " n\xE3o p\xF4" "de ser usado");
  const uint32_t rate = voice_ ? voice_->sampleRate() : 16000;
  {
    std::lock_guard s(session->mutex);
    session->epoch = epoch;
    session->begun = true;
    out_.event("701 BEGIN\n");
  }
  auto cut = [&] {
    std::lock_guard s(session->mutex);
    return session->stopRequested || session->pausing || session->finished;
  };
  auto pausing = [&] {
    std::lock_guard s(session->mutex);
    return session->pauseRequested;
  };
  bool toServer;
  {
    std::lock_guard lock(mutex_);
    toServer = iconsToServer_;
  }

  if (message.kind == ModuleMessage::Kind::Icon) {
    if (toServer) out_.event("706-" + oneLine(message.icon) + "\n706 ICON\n");
    else playTone(kIconHertz, kIconMs, voice.gain, epoch);
  }
  for (const SpeechPiece& piece : message.pieces) {
    if (cut()) break;
    if (piece.kind == SpeechPiece::Kind::Mark) {
      queueMark(piece.text, session);
      if (pausing()) break;  // nothing past this mark will be heard
      continue;
    }
    if (piece.kind == SpeechPiece::Kind::Tone) {
      playTone(kCapitalHertz, kCapitalMs, voice.gain, epoch);
      continue;
    }
    if (piece.kind == SpeechPiece::Kind::Pause) {
      const std::vector<int16_t> silence(static_cast<size_t>(rate) * static_cast<size_t>(piece.pauseMs) / 1000);
      audioSink().write(epoch, rate, silence.data(), silence.size());
      continue;
    }
    // <prosody> and <emphasis> scale the message's own settings for this piece.
    VoiceSettings said = voice;
    said.durationFactor /= piece.rate;
    said.pitchFactor *= piece.pitch;
    said.gain *= piece.volume;
    const bool spell = piece.spell || (voice.spelling && message.kind == ModuleMessage::Kind::Text);
    if (!spell) {
      const bool plain = message.kind == ModuleMessage::Kind::Text;
      // A long text goes a sentence at a time: a stop is then never behind the reading of a
      // megabyte of text.
      std::string_view text = piece.text;
      while (!text.empty() && !cut()) {
        const std::string part(text.substr(0, firstPieceLength(text, TextLines::kLongest)));
        text.remove_prefix(part.size());
        speakText(plain ? withPunctuation(part, voice.punctuation) : part, said, epoch);
      }
      continue;
    }
    for (const SpeechPiece& letters : spelledPieces(piece.text, voice.capitals, voice_ ? voice_->data().get() : nullptr)) {
      if (cut()) break;
      if (letters.kind == SpeechPiece::Kind::Tone) playTone(kCapitalHertz, kCapitalMs, voice.gain, epoch);
      else speakText(letters.text, said, epoch);
    }
  }
}

void ModuleSpeaker::speakText(const std::string& text, const VoiceSettings& voice, uint64_t epoch) {
  if (!voice_) return;  // no voice was ever loaded: nothing to say it with
  try {
    if (!voice_->speak(text, {voice.durationFactor, voice.pitchFactor, voice.gain}, generator_, audioSink(), epoch))
      reportMessage("Velisa: o programa mbrola falhou nesta fala");
  } catch (const std::exception& e) {
    // A fault of the rules' output costs this text only; the message goes on.
    reportMessage(std::string("Velisa: ") + e.what());
  }
}

void ModuleSpeaker::playTone(double hertz, int ms, double gain, uint64_t epoch) {
  const uint32_t rate = voice_ ? voice_->sampleRate() : 16000;
  const size_t count = static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000;
  const size_t fade = rate / 200;  // 5 ms in and out, so that the tone does not click
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    double envelope = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - i) / fade});
    double v = kToneLevel * std::min(gain, 1.0) * envelope * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
    samples[i] = static_cast<int16_t>(std::lround(v));
  }
  audioSink().write(epoch, rate, samples.data(), samples.size());
}

void ModuleSpeaker::queueMark(const std::string& name, const std::shared_ptr<Session>& session) {
  audioSink().mark(session->epoch, [this, session, name](bool played) {
    std::unique_lock s(session->mutex);
    if (!played || session->finished) return;
    out_.event("700-" + oneLine(name) + "\n700 INDEX MARK\n");
    if (!session->pauseRequested || session->pausing) return;
    // The pause ends here: what follows the mark is dropped, which reports PAUSE.
    session->pausing = true;
    s.unlock();
    audioSink().purge();
  });
}

void ModuleSpeaker::finish(const std::shared_ptr<Session>& session, Ending ending) {
  std::lock_guard s(session->mutex);
  if (session->finished) return;
  session->finished = true;
  session->ended.notify_all();
  // A message stopped before its turn came still began, for speech-dispatcher.
  if (!session->begun) out_.event("701 BEGIN\n");
  switch (ending) {
    case Ending::End: out_.event("702 END\n"); break;
    case Ending::Stop: out_.event("703 STOP\n"); break;
    case Ending::Pause: out_.event("704 PAUSE\n"); break;
  }
}
