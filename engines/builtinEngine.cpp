#include "engines/builtinEngine.h"

#include <algorithm>
#include <cmath>

#include "synth/speechQueue.h"
#include "synth/voice.h"

namespace {

constexpr int32_t kLowest = -10;
constexpr int32_t kHighest = 10;

class BuiltinEngine final : public Engine {
 public:
  BuiltinEngine(EngineHooks hooks, BuiltinConfig config, DiphoneLibraryFactory makeLibrary)
      : hooks_(std::move(hooks)), config_(std::move(config)), makeLibrary_(std::move(makeLibrary)) {}
  ~BuiltinEngine() override { close(); }

  bool start() override {
    if (started_) return true;
    voice_ = Voice::load(config_.DatabaseName, ruleFiles(config_), error_, makeLibrary_);
    started_ = voice_ != nullptr;
    if (started_ && !queue_) queue_ = std::make_unique<SpeechQueue>(hooks_.textDone);
    return started_;
  }

  std::string whyNotStarted() const override { return error_; }

  std::vector<VoiceInfo> voices() override {
    if (!started_) return {};
    return {describe(1)};
  }

  VoiceInfo describe(int32_t) override {
    VoiceInfo info;
    info.name = "Velisa";
    info.gender = 1;
    info.age = 25;
    info.modeName = notAvailableText;
    info.vendor = "Quintar Brasil";
    info.product = "VelisaTTS";
    info.style = notAvailableText;
    info.dialect = "Carioca";
    info.languages = {"pt-br"};
    return info;
  }

  int32_t select(int32_t, int32_t rate, int32_t pitch) override {
    factors_.duration = initialDurationFactor(rate);
    factors_.pitch = initialPitchFactor(pitch);
    return 1;
  }

  int32_t voice() override { return 1; }

  // Spoken by the queue's thread, so that the caller goes on at once.
  void speak(const std::string& text) override {
    if (!started_) return;  // a voice that failed to start has nothing to say it with
    queue_->speak(voice_, text, factors_);
  }

  // A key on the console silences the voice the next time it is asked.
  bool speaking() override {
    bool speaking = queue_ && queue_->busy();
    if (hooks_.interrupted && hooks_.interrupted()) {
      stop();
      speaking = false;
    }
    return speaking;
  }

  void stop() override {
    if (queue_) queue_->stop();
  }

  void setRate(int32_t rate) override { factors_.duration = durationFactorOfRate(rate); }

  void setPitch(int32_t pitch) override { factors_.pitch = pitchFactorOfPitch(pitch); }

  Settings settings() override {
    stop();
    return {RateOfDurationFactor(factors_.duration), PitchOfPitchFactor(factors_.pitch)};
  }

  void close() override {
    if (!started_) return;
    queue_->quiesce();  // stops, and waits for the synthesis thread
    voice_.reset();
    started_ = false;
  }

 private:
  EngineHooks hooks_;
  BuiltinConfig config_;
  DiphoneLibraryFactory makeLibrary_;
  std::shared_ptr<Voice> voice_;
  SpeechFactors factors_;
  std::string error_;  // why the voice did not start
  std::unique_ptr<SpeechQueue> queue_;
  bool started_ = false;
};

}  // namespace

// Out of -10..10 the initialisation formulas would give a duration factor of zero or below
// (rate 12 and up) or a negative pitch, and the voice would fall silent: such values are bounded.
double initialDurationFactor(int32_t rate) { return 0.8 - std::clamp(rate, kLowest, kHighest) / 15.0; }

double initialPitchFactor(int32_t pitch) { return (std::clamp(pitch, kLowest, kHighest) + 11) / 11.0; }

// std::nearbyint rounds in the default mode: to nearest, halves to even.
int32_t RateOfDurationFactor(double durationFactor) {
  return static_cast<int32_t>(std::nearbyint((0.8 - durationFactor) * 15));
}

int32_t PitchOfPitchFactor(double pitchFactor) { return static_cast<int32_t>(std::nearbyint(pitchFactor * 10)) - 10; }

std::unique_ptr<Engine> makeBuiltinEngine(EngineHooks hooks, BuiltinConfig config, DiphoneLibraryFactory makeLibrary) {
  return std::make_unique<BuiltinEngine>(std::move(hooks), std::move(config), std::move(makeLibrary));
}

std::unique_ptr<Engine> makeBuiltinEngine(EngineHooks hooks) {
  return makeBuiltinEngine(std::move(hooks), resolveBuiltinConfig());
}
