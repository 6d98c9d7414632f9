#include "engines/builtinEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ios>
#include <system_error>
#include <utility>

#include "common/eventLoop.h"
#include "console/console.h"
#include "synth/speechQueue.h"
#include "synth/voice.h"
#include "audio/wavStream.h"

namespace {

constexpr int32_t kLowest = -10;
constexpr int32_t kHighest = 10;
constexpr int kCloseWaitMs = 500;

class BuiltinEngine final : public SpeechEngine {
 public:
  BuiltinEngine(BuiltinConfig config, DiphoneLibraryFactory makeLibrary)
      : config_(std::move(config)), makeLibrary_(std::move(makeLibrary)) {}

  bool init(int32_t, int32_t rate, int32_t pitch, const std::string& outputFile) override {
    // The voice is about to be replaced: no text of the old one may still be in the making.
    if (queue_) queue_->quiesce();
    // A file of an earlier initialisation keeps what was written to it.
    finishOutputFile();
    factors_ = {InitialDurationFactor(rate), InitialPitchFactor(pitch), 1.0};
    voice_ = Voice::load(config_.DatabaseName, RuleFiles(config_), error_, makeLibrary_);
    if (voice_ && !outputFile.empty() && !openOutputFile(outputFile)) voice_.reset();
    if (!queue_) queue_ = std::make_unique<SpeechQueue>();
    return voice_ != nullptr;
  }

  // Finishing the output file raises its errors as std::ios_base::failure; the voice goes all the
  // same.
  void close() override {
    while (isSpeaking(true)) loopSleep(kCloseWaitMs);
    if (queue_) queue_->quiesce();  // stops, and waits for the synthesis thread
    else stop();
    voice_.reset();
    finishOutputFile();
  }

  // Played speech is spoken by the queue's thread, so that the caller goes on at once; a file
  // is written before this returns.
  void speak(const std::string& text) override {
    if (!voice_) return;  // a voice that failed to start has nothing to say it with
    if (!file_) {
      queue_->speak(voice_, text, factors_);
    } else {
      // The engine layer takes no result from speak; the file's failure shows at close.
      voice_->speak(text, factors_, carry_, *file_, file_->epoch(), Voice::Lead::AsMade);
    }
  }

  bool isSpeaking(bool) override {
    bool speaking = queue_ && !file_ ? queue_->busy() : false;
    if (consolePoll()) {
      stop();
      speaking = false;
    }
    return speaking;
  }

  // Nothing to silence while the speech goes to a file.
  void stop() override {
    if (queue_ && !file_) queue_->stop();
  }

  void getParams(VoiceParams& params) override {
    stop();
    params = VoiceParams{};
    params.engine = ekBuiltin;
    params.voice = 1;
    params.rate = RateOfDurationFactor(factors_.duration);
    params.pitch = PitchOfPitchFactor(factors_.pitch);
    params.rateMin = kLowest;
    params.rateMax = kHighest;
    params.pitchMin = kLowest;
    params.pitchMax = kHighest;
  }

  void setParams(VoiceParams params) override {
    stop();
    factors_.duration = DurationFactorOfRate(params.rate);
    factors_.pitch = PitchFactorOfPitch(params.pitch);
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

  std::string initError() override { return error_; }

 private:
  // The WAV file the speech goes to instead of the sound device; false after error_ says why.
  bool openOutputFile(const std::string& path) {
    outputFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outputFd_ < 0) {
      error_ = "Arquivo de sa\xED" "da n\xE3o pode ser criado: " + path;
      return false;
    }
    file_ = std::make_shared<WavStream>(outputFd_, path);
    // The header at once, with no data yet: a disk that takes no header is found out now.
    if (!file_->finish(voice_->sampleRate())) {
      error_ = "Arquivo de sa\xED" "da n\xE3o pode ser criado";
      finishOutputFile();
      return false;
    }
    return true;
  }

  // The file gets its real lengths in its header; errors are raised.
  void finishOutputFile() {
    if (!file_) return;
    const std::shared_ptr<WavStream> file = std::move(file_);
    const int fd = std::exchange(outputFd_, -1);
    const bool finished = file->finish(0);
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (!finished) throw std::ios_base::failure(file->failed(), std::error_code(EIO, std::generic_category()));
    if (closeError != 0)
      throw std::ios_base::failure("n\xE3o foi poss\xEDvel gravar o arquivo", std::error_code(closeError, std::generic_category()));
  }

  BuiltinConfig config_;
  DiphoneLibraryFactory makeLibrary_;
  std::shared_ptr<Voice> voice_;
  SpeechFactors factors_;
  std::string error_;  // why the last initialisation failed
  std::unique_ptr<SpeechQueue> queue_;
  std::shared_ptr<WavStream> file_;  // the output file, when the speech goes to one
  int outputFd_ = -1;
  PhoneLineCarry carry_;  // of the texts written to the file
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

std::unique_ptr<SpeechEngine> makeBuiltinEngine(BuiltinConfig config, DiphoneLibraryFactory makeLibrary) {
  return std::make_unique<BuiltinEngine>(std::move(config), std::move(makeLibrary));
}

std::unique_ptr<SpeechEngine> makeBuiltinEngine() { return makeBuiltinEngine(ResolveBuiltinConfig()); }
