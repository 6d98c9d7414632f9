#include "engines/fliteEngine.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "console/console.h"
#include "engines/engineText.h"
#include "engines/fliteLibrary.h"
#include "audio/audioSink.h"

namespace {

constexpr int32_t kVoiceAge = 30;  // the voices carry no age: an adult's
constexpr int32_t kLanguage = 0x0409;
const char* const kVendor = "Carnegie Mellon University";
const char* const kProduct = "Flite";
const char* const kStyle = "Normal";

// Engines may change the current folder while they start; it is put back on every way out.
class CurrentFolderKeeper {
 public:
  CurrentFolderKeeper() {
    if (char* cwd = getcwd(nullptr, 0)) {
      folder_ = cwd;
      free(cwd);
    }
  }
  ~CurrentFolderKeeper() {
    // Nothing to do about a folder that has gone away since.
    if (!folder_.empty()) (void)chdir(folder_.c_str());
  }
  CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
  CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

 private:
  std::string folder_;
};

// What the engine knows of its speech. Main thread only: the speaker's thread and the audio
// sink send their news as jobs posted to the main thread's loop.
struct SpeechState {
  uint64_t generation = 0;  // a stop or a close starts a new one: news of older speech is stale
  int32_t pending = 0;      // texts accepted and not yet heard to their end
  bool audioOn = false;     // sound has come, and not all the texts have been heard
};

// Texts synthesised in order on a thread of the speaker's own; samples go to the audio sink as
// Flite makes them. Destroying the speaker ends its speech.
class FliteSpeaker {
 public:
  struct Text {
    std::string utf8;
    size_t voice = 0;
    uint32_t speed = 0;
    uint16_t pitch = 0;
    uint64_t epoch = 0;  // the audio sink's, when the text was accepted
  };

  FliteSpeaker(std::shared_ptr<FliteLibrary> library, std::shared_ptr<SpeechState> state, uint64_t generation)
      : library_(std::move(library)), state_(std::move(state)), generation_(generation), thread_([this] { run(); }) {}

  ~FliteSpeaker() {
    bool spoke;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      texts_.clear();
      spoke = spoke_;
    }
    wake_.notify_all();
    if (spoke) audioSink().purge();  // its sound goes with it, and a writer waiting for room stops
    thread_.join();
  }

  void speak(Text text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
      spoke_ = true;
    }
    wake_.notify_all();
  }

  // Drops the texts queued and the one being synthesised, and silences the sink, at once; news
  // of them is of an older generation than `generation`.
  void reset(uint64_t generation) {
    bool spoke;
    {
      std::lock_guard lock(mutex_);
      generation_ = generation;
      texts_.clear();
      spoke = spoke_;
    }
    if (spoke) audioSink().purgeNow();
  }

 private:
  void run() {
    for (;;) {
      Text text;
      uint64_t generation;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !texts_.empty(); });
        if (quit_) return;
        text = std::move(texts_.front());
        texts_.pop_front();
        generation = generation_;
      }
      synthesise(text, generation);
      // The text is done once its last sample has been heard, or dropped.
      audioSink().mark(text.epoch, [state = state_, generation](bool) {
        loopPost([state, generation] {
          if (state->generation != generation) return;  // a stop has answered for it
          if (state->pending > 0) --state->pending;
          if (state->pending == 0) state->audioOn = false;
        });
      });
    }
  }

  void synthesise(const Text& text, uint64_t generation) {
    TextSound sound(audioSink(), text.epoch);  // slt begins every text with a fifth of a second of silence
    bool refused = false, sounded = false;
    auto cancelled = [&] {
      if (refused) return true;
      std::lock_guard lock(mutex_);
      return quit_ || generation != generation_;
    };
    auto sink = [&](uint32_t rate, const int16_t* samples, size_t count) {
      if (cancelled()) return false;
      if (!sounded) {
        sounded = true;
        loopPost([state = state_, generation] {
          if (state->generation == generation && state->pending > 0) state->audioOn = true;
        });
      }
      refused = !sound.write(rate, samples, count);  // a purge came
      return !refused;
    };
    library_->synthesize(text.voice, text.utf8, text.speed, text.pitch, sink, cancelled);
  }

  std::shared_ptr<FliteLibrary> library_;
  std::shared_ptr<SpeechState> state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Text> texts_;     // under mutex_
  uint64_t generation_ = 0;    // under mutex_
  bool quit_ = false;          // under mutex_
  bool spoke_ = false;         // under mutex_: a text was accepted once, the sink is ours to purge
  std::thread thread_;
};

class FliteEngine final : public SpeechEngine {
 public:
  FliteEngine(FliteLibraryFactory factory, std::function<bool()> keyWaiting)
      : factory_(std::move(factory)), keyWaiting_(std::move(keyWaiting)) {
    if (!keyWaiting_) keyWaiting_ = consolePoll;
  }
  ~FliteEngine() override { close(); }

  bool init(int32_t voice, int32_t rate, int32_t pitch, const std::string&) override {
    // Initialised twice without a close in between: the first speaker goes.
    if (speaker_ || library_) close();
    if (voice == 0) voice = 1;
    CurrentFolderKeeper folder;
    library_ = factory_ ? factory_() : nullptr;
    if (!library_ || library_->voices().empty()) {
      initError_ = "nenhuma voz instalada";
      library_.reset();
      return false;
    }
    if (!select(voice)) {
      initError_ = "a voz " + std::to_string(voice) + " n\xE3o p\xF4" "de ser escolhida";
      library_.reset();
      return false;
    }
    initError_.clear();
    speaker_ = std::make_unique<FliteSpeaker>(library_, state_, state_->generation);
    curVoice_ = voice;
    applyRateAndPitch(rate, pitch);
    return true;
  }

  // Neither stops nor waits: the speaker's end is the end of its speech.
  void close() override {
    speaker_.reset();
    library_.reset();
    // No news of that speech will count: a count left standing would keep the next initialise
    // waiting for ever.
    forgetSpeech();
  }

  void speak(const std::string& text) override {
    std::string utf8 = fliteLibraryText(text);
    if (utf8.empty() || !speaker_ || keyWaiting_()) return;
    speaker_->speak({std::move(utf8), voiceIndex_, speed_, pitch_, audioSink().epoch()});
    ++state_->pending;
  }

  bool isSpeaking(bool flag) override {
    if (flag) return state_->pending > 0;
    return state_->pending > 0 || state_->audioOn;
  }

  // The news already posted is taken first; text accepted but not yet sounding is dropped as
  // well, or a stop right after a speak would not be heard. Nothing is waited for.
  void stop() override {
    loopPump();
    if (speaker_ && (state_->audioOn || state_->pending > 0)) {
      forgetSpeech();
      speaker_->reset(state_->generation);
    }
    state_->audioOn = false;
    state_->pending = 0;
  }

  // Does not stop; without a speaker the record is left as it is.
  void getParams(VoiceParams& params) override {
    if (!speaker_) return;
    const FliteVoiceRecord& v = voice();
    params.engine = ekFlite;
    params.voice = curVoice_;
    params.rate = static_cast<int32_t>(speed_);
    params.pitch = pitch_;
    params.rateMin = static_cast<int32_t>(fliteSpeedMin(v.speed));
    params.rateMax = static_cast<int32_t>(fliteSpeedMax(v.speed));
    params.pitchMin = flitePitchMin(v);
    params.pitchMax = flitePitchMax(v);
  }

  // Selects the record's voice afresh, with its own speed and pitch, then applies the record's;
  // a voice that cannot be had gives the first one. The current voice number stays.
  void setParams(VoiceParams params) override {
    stop();
    if (!library_) return;
    if (select(params.voice)) applyRateAndPitch(params.rate, params.pitch);
    else select(1);
  }

  // A number past the last voice describes the last; one below 1 describes nothing and selects
  // the first voice afresh.
  void voiceInfo(int32_t n, VoiceInfo& info) override {
    stop();
    if (!library_) return;
    if (n < 1) {
      select(1);
      return;
    }
    const auto& voices = library_->voices();
    const FliteVoiceRecord& v = voices[std::min<size_t>(static_cast<size_t>(n), voices.size()) - 1];
    info.voice = n;
    info.name = v.name;
    info.gender = v.gender;
    info.age = kVoiceAge;
    info.style = kStyle;
    info.modeName = "Flite " + v.name + " (" + v.method + ", " + std::to_string(v.sampleRate / 1000) + " kHz)";
    info.language = kLanguage;
    info.dialect = v.dialect;
    info.vendor = kVendor;
    info.product = kProduct;
  }

  int32_t voiceCount() override { return speaker_ ? static_cast<int32_t>(library_->voices().size()) : 0; }

  std::string initError() override { return initError_; }

 private:
  const FliteVoiceRecord& voice() const { return library_->voices()[voiceIndex_]; }

  // Voice n (past the end: the last) with its own speed and pitch; numbers below 1 name none.
  bool select(int32_t n) {
    if (n < 1 || !library_) return false;
    const auto& voices = library_->voices();
    voiceIndex_ = std::min<size_t>(static_cast<size_t>(n), voices.size()) - 1;
    speed_ = voices[voiceIndex_].speed;
    pitch_ = voices[voiceIndex_].pitch;
    return true;
  }

  // A rate or pitch of 0 keeps the voice's own; others are held within its limits. The pitch
  // is a 16-bit value: its low bits count.
  void applyRateAndPitch(int32_t rate, int32_t pitch) {
    const FliteVoiceRecord& v = voice();
    if (rate != 0) speed_ = std::clamp(static_cast<uint32_t>(rate), fliteSpeedMin(v.speed), fliteSpeedMax(v.speed));
    if (pitch != 0) pitch_ = std::clamp(static_cast<uint16_t>(pitch & 0xFFFF), flitePitchMin(v), flitePitchMax(v));
  }

  // What is under way no longer counts; its news, when it comes, is stale.
  void forgetSpeech() {
    ++state_->generation;
    state_->pending = 0;
    state_->audioOn = false;
  }

  FliteLibraryFactory factory_;
  std::function<bool()> keyWaiting_;
  std::shared_ptr<FliteLibrary> library_;  // from a successful init to close
  std::shared_ptr<SpeechState> state_ = std::make_shared<SpeechState>();
  std::unique_ptr<FliteSpeaker> speaker_;
  size_t voiceIndex_ = 0;
  uint32_t speed_ = 0;
  uint16_t pitch_ = 0;
  int32_t curVoice_ = 0;
  std::string initError_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeFliteEngine(FliteLibraryFactory library, std::function<bool()> keyWaiting) {
  return std::make_unique<FliteEngine>(std::move(library), std::move(keyWaiting));
}

std::unique_ptr<SpeechEngine> makeFliteEngine() { return makeFliteEngine(systemFliteLibrary); }

std::string fliteLibraryText(const std::string& text) {
  std::string t = ansi::trim(text);
  if (t.empty()) return t;
  // A lone digit is read as a number only when it ends a sentence.
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') t += '.';
  if (t.size() > kFliteTextBufferSize - 1) t.resize(kFliteTextBufferSize - 1);
  return ansi::toUtf8(engineText(t));
}

uint32_t fliteSpeedMin(uint32_t ownSpeed) {
  return std::max(1u, static_cast<uint32_t>(ownSpeed * kFliteSlowestShare + 0.5));
}

uint32_t fliteSpeedMax(uint32_t ownSpeed) { return 2 * ownSpeed - fliteSpeedMin(ownSpeed); }

uint16_t flitePitchMin(const FliteVoiceRecord& voice) {
  return voice.pitchControl ? static_cast<uint16_t>(std::max(1, voice.pitch / 2)) : voice.pitch;
}

uint16_t flitePitchMax(const FliteVoiceRecord& voice) {
  return voice.pitchControl ? static_cast<uint16_t>(voice.pitch + voice.pitch / 2) : voice.pitch;
}
