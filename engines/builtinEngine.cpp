#include "engines/builtinEngine.h"

#include <algorithm>
#include <cmath>

#include "synth/driver.h"
#include "synth/speechQueue.h"

namespace {

constexpr int32_t kLowest = -10;
constexpr int32_t kHighest = 10;

class BuiltinEngine final : public Engine {
 public:
  BuiltinEngine(EngineHooks hooks, BuiltinConfig config) : hooks_(std::move(hooks)), config_(std::move(config)) {}
  ~BuiltinEngine() override { close(); }

  bool start() override {
    if (started_) return true;
    // The tables are about to be replaced: no text may be in the middle of being spoken.
    if (queue_) queue_->quiesce();
    RuleFilePaths files = RuleFiles(config_);
    started_ = SynthInit(config_.DatabaseName, files.Rules, files.Exceptions, files.Abbreviations, files.Prosody,
                         files.Diphones);
    if (started_ && !queue_) queue_ = std::make_unique<SpeechQueue>(hooks_.textDone);
    return started_;
  }

  std::string whyNotStarted() const override { return SynthLastError(); }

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
    SynthSetFactors(InitialDurationFactor(rate), InitialPitchFactor(pitch));
    return 1;
  }

  int32_t voice() override { return 1; }

  // Spoken by the queue's thread, so that the caller goes on at once.
  void speak(const std::string& text) override {
    if (!started_) return;  // a voice that failed to start has nothing to say it with
    double durationFactor, pitchFactor;
    SynthGetFactors(durationFactor, pitchFactor);
    queue_->speak(text, durationFactor, pitchFactor);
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

  void setRate(int32_t rate) override {
    double durationFactor, pitchFactor;
    SynthGetFactors(durationFactor, pitchFactor);
    SynthSetFactors(DurationFactorOfRate(rate), pitchFactor);
  }

  void setPitch(int32_t pitch) override {
    double durationFactor, pitchFactor;
    SynthGetFactors(durationFactor, pitchFactor);
    SynthSetFactors(durationFactor, PitchFactorOfPitch(pitch));
  }

  Settings settings() override {
    stop();
    double durationFactor, pitchFactor;
    SynthGetFactors(durationFactor, pitchFactor);
    return {RateOfDurationFactor(durationFactor), PitchOfPitchFactor(pitchFactor)};
  }

  void close() override {
    if (!started_) return;
    queue_->quiesce();  // stops, and waits for the synthesis thread
    SynthClose();
    started_ = false;
  }

 private:
  EngineHooks hooks_;
  BuiltinConfig config_;
  std::unique_ptr<SpeechQueue> queue_;
  bool started_ = false;
};

}  // namespace

// Out of -10..10 the initialisation formulas would give a duration factor of zero or below
// (rate 12 and up) or a negative pitch, and the voice would fall silent: such values are bounded.
double InitialDurationFactor(int32_t rate) { return 0.8 - std::clamp(rate, kLowest, kHighest) / 15.0; }

double InitialPitchFactor(int32_t pitch) { return (std::clamp(pitch, kLowest, kHighest) + 11) / 11.0; }

// std::nearbyint rounds in the default mode: to nearest, halves to even.
int32_t RateOfDurationFactor(double durationFactor) {
  return static_cast<int32_t>(std::nearbyint((0.8 - durationFactor) * 15));
}

int32_t PitchOfPitchFactor(double pitchFactor) { return static_cast<int32_t>(std::nearbyint(pitchFactor * 10)) - 10; }

std::unique_ptr<Engine> makeBuiltinEngine(EngineHooks hooks, BuiltinConfig config) {
  return std::make_unique<BuiltinEngine>(std::move(hooks), std::move(config));
}

std::unique_ptr<Engine> makeBuiltinEngine(EngineHooks hooks) {
  return makeBuiltinEngine(std::move(hooks), ResolveBuiltinConfig());
}
