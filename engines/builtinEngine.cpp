#include "engines/builtinEngine.h"

#include <algorithm>
#include <cmath>

#include "common/eventLoop.h"
#include "console/console.h"
#include "synth/speechQueue.h"
#include "synth/driver.h"

namespace {

constexpr int32_t kLowest = -10;
constexpr int32_t kHighest = 10;
constexpr int kCloseWaitMs = 500;

class BuiltinEngine final : public SpeechEngine {
 public:
  explicit BuiltinEngine(BuiltinConfig config) : config_(std::move(config)) {}

  bool init(int32_t, int32_t rate, int32_t pitch, const std::string& outputFile) override {
    // The tables are about to be replaced: no text may be in the middle of being spoken.
    if (queue_) queue_->quiesce();
    SynthSetOutputFile(outputFile);
    RuleFilePaths files = RuleFiles(config_);
    bool ok = SynthInit(config_.DatabaseName, files.Rules, files.Exceptions, files.Abbreviations, files.Prosody,
                        files.Diphones);
    SynthSetFactors(InitialDurationFactor(rate), InitialPitchFactor(pitch));
    if (!queue_) queue_ = std::make_unique<SpeechQueue>();
    ready_ = ok;
    return ok;
  }

  void close() override {
    while (isSpeaking(true)) loopSleep(kCloseWaitMs);
    if (queue_) queue_->quiesce();  // stops, and waits for the synthesis thread
    else stop();
    SynthClose();
  }

  // Played speech is spoken by the queue's thread, so that the caller goes on at once; a file
  // is written before this returns.
  void speak(const std::string& text) override {
    if (!ready_) return;  // a voice that failed to start has nothing to say it with
    if (queue_ && !SynthFileMode()) {
      double durationFactor, pitchFactor;
      SynthGetFactors(durationFactor, pitchFactor);
      queue_->speak(text, durationFactor, pitchFactor);
    } else {
      SynthSpeak(text);  // the engine layer takes no result from speak
    }
  }

  bool isSpeaking(bool) override {
    bool speaking = queue_ && !SynthFileMode() ? queue_->busy() : SynthBusy();
    if (consolePoll()) {
      stop();
      speaking = false;
    }
    return speaking;
  }

  void stop() override {
    if (queue_ && !SynthFileMode()) queue_->stop();
    else SynthStop();
  }

  void getParams(VoiceParams& params) override {
    stop();
    double durationFactor, pitchFactor;
    SynthGetFactors(durationFactor, pitchFactor);
    params = VoiceParams{};
    params.engine = ekBuiltin;
    params.voice = 1;
    params.rate = RateOfDurationFactor(durationFactor);
    params.pitch = PitchOfPitchFactor(pitchFactor);
    params.rateMin = kLowest;
    params.rateMax = kHighest;
    params.pitchMin = kLowest;
    params.pitchMax = kHighest;
  }

  void setParams(VoiceParams params) override {
    stop();
    SynthSetFactors(DurationFactorOfRate(params.rate), PitchFactorOfPitch(params.pitch));
  }

  void voiceInfo(int32_t, VoiceInfo& info) override {
    stop();
    info = VoiceInfo{};
    info.engine = ekBuiltin;
    info.voice = 1;
    info.name = "Velisa";
    info.gender = 1;
    info.age = 25;
    info.modeName = notAvailableText;
    info.vendor = "Quintar Brasil";
    info.product = "VelisaTTS";
    info.style = notAvailableText;
    info.dialect = "Carioca";
    info.language = 0x0416;  // Portuguese (Brazil)
  }

  int32_t voiceCount() override { return 1; }

  std::string initError() override { return SynthLastError(); }

 private:
  BuiltinConfig config_;
  std::unique_ptr<SpeechQueue> queue_;
  bool ready_ = false;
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

std::unique_ptr<SpeechEngine> makeBuiltinEngine(BuiltinConfig config) {
  return std::make_unique<BuiltinEngine>(std::move(config));
}

std::unique_ptr<SpeechEngine> makeBuiltinEngine() { return makeBuiltinEngine(ResolveBuiltinConfig()); }
