#include "engines/fliteEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/ansi.h"
#include "engines/engineText.h"
#include "engines/fliteLibrary.h"
#include "audio/audioSink.h"
#include "audio/speaker.h"

namespace {

constexpr int32_t kVoiceAge = 30;  // the voices carry no age: an adult's
const char* const kLanguage = "en-us";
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

class FliteEngine final : public Engine {
 public:
  FliteEngine(EngineHooks hooks, FliteLibraryFactory factory) : hooks_(std::move(hooks)), factory_(std::move(factory)) {}
  ~FliteEngine() override { close(); }

  bool start() override {
    if (library_) return true;
    CurrentFolderKeeper folder;
    std::shared_ptr<FliteLibrary> library = factory_ ? factory_() : nullptr;
    if (!library || library->voices().empty()) {
      why_ = "nenhuma voz instalada";
      return false;
    }
    why_.clear();
    library_ = std::move(library);
    speaker_ = std::make_unique<Speaker>(Speaker::Hooks{{}, hooks_.textDone});
    select(1, 0, 0);
    return true;
  }

  std::string whyNotStarted() const override { return why_; }

  std::vector<VoiceInfo> voices() override {
    std::vector<VoiceInfo> all;
    for (int32_t n = 1; library_ && n <= static_cast<int32_t>(library_->voices().size()); ++n) all.push_back(describe(n));
    return all;
  }

  // A number past the last voice describes the last; one below 1 describes nothing.
  VoiceInfo describe(int32_t n) override {
    VoiceInfo info;
    if (!library_ || n < 1) return info;
    const FliteVoiceRecord& v = library_->voices()[indexOf(n)];
    info.name = v.name;
    info.gender = v.gender;
    info.age = kVoiceAge;
    info.style = kStyle;
    info.modeName = "Flite " + v.name + " (" + v.method + ", " + std::to_string(v.sampleRate / 1000) + " kHz)";
    info.languages = {kLanguage};
    info.dialect = v.dialect;
    info.vendor = kVendor;
    info.product = kProduct;
    return info;
  }

  // Voice n (below 1: the first; past the end: the last, under the number asked for), at its own
  // speed and pitch unless the scale says otherwise.
  int32_t select(int32_t voice, int32_t rate, int32_t pitch) override {
    if (!library_) return voice;
    curVoice_ = std::max(voice, 1);
    voiceIndex_ = indexOf(curVoice_);
    const FliteVoiceRecord& v = this->voiceRecord();
    speed_ = rate == 0 ? v.speed : static_cast<uint32_t>(unitsOfScale(rate, speedMin(), speedMax()));
    pitch_ = pitch == 0 ? v.pitch : static_cast<uint16_t>(unitsOfScale(pitch, flitePitchMin(v), flitePitchMax(v)));
    return curVoice_;
  }

  int32_t voice() override { return curVoice_; }

  void speak(const std::string& text) override {
    std::string utf8 = fliteLibraryText(text);
    if (utf8.empty() || !speaker_ || (hooks_.interrupted && hooks_.interrupted())) return;
    speaker_->speak([library = library_, utf8 = std::move(utf8), voice = voiceIndex_, speed = speed_,
                     pitch = pitch_](uint64_t epoch) {
      TextSound sound(audioSink(), epoch);  // slt begins every text with a fifth of a second of silence
      bool refused = false;
      auto cancelled = [&] { return refused || audioSink().epoch() != epoch; };
      auto sink = [&](uint32_t rate, const int16_t* samples, size_t count) {
        if (cancelled()) return false;
        refused = !sound.write(rate, samples, count);  // a purge came
        return !refused;
      };
      library->synthesize(voice, utf8, speed, pitch, sink, cancelled);
    });
  }

  bool speaking() override { return speaker_ && speaker_->speaking(); }

  void stop() override {
    if (speaker_) speaker_->stop();
  }

  void setRate(int32_t rate) override {
    if (library_) speed_ = static_cast<uint32_t>(unitsOfScale(rate, speedMin(), speedMax()));
  }

  void setPitch(int32_t pitch) override {
    if (library_) pitch_ = static_cast<uint16_t>(unitsOfScale(pitch, flitePitchMin(voiceRecord()), flitePitchMax(voiceRecord())));
  }

  Settings settings() override {
    if (!library_) return {};
    return {scaleOfUnits(static_cast<int32_t>(speed_), speedMin(), speedMax()),
            scaleOfUnits(pitch_, flitePitchMin(voiceRecord()), flitePitchMax(voiceRecord()))};
  }

  // A new voice or engine cuts Flite's speech short.
  bool finishesSpeech() const override { return false; }

  void close() override {
    speaker_.reset();
    library_.reset();
  }

 private:
  size_t indexOf(int32_t n) const { return std::min<size_t>(static_cast<size_t>(n), library_->voices().size()) - 1; }
  const FliteVoiceRecord& voiceRecord() const { return library_->voices()[voiceIndex_]; }
  int32_t speedMin() const { return static_cast<int32_t>(fliteSpeedMin(voiceRecord().speed)); }
  int32_t speedMax() const { return static_cast<int32_t>(fliteSpeedMax(voiceRecord().speed)); }

  EngineHooks hooks_;
  FliteLibraryFactory factory_;
  std::shared_ptr<FliteLibrary> library_;  // from a start to close
  std::unique_ptr<Speaker> speaker_;       // from a start to close
  size_t voiceIndex_ = 0;
  uint32_t speed_ = 0;
  uint16_t pitch_ = 0;
  int32_t curVoice_ = 1;
  std::string why_;
};

}  // namespace

std::unique_ptr<Engine> makeFliteEngine(EngineHooks hooks, FliteLibraryFactory library) {
  return std::make_unique<FliteEngine>(std::move(hooks), std::move(library));
}

std::unique_ptr<Engine> makeFliteEngine(EngineHooks hooks) { return makeFliteEngine(std::move(hooks), systemFliteLibrary); }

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
