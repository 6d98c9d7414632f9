#include "engines/espeakEngine.h"

#include "common/ansi.h"
#include "console/console.h"
#include "engines/espeakLibrary.h"

namespace {

constexpr int32_t kRateMin = -10;
constexpr int32_t kRateMax = 10;
constexpr int32_t kVoiceAge = 21;
constexpr int32_t kDefaultLanguage = 0x0409;
constexpr size_t kDialectMax = 999;
const char* const kPreferredName = "Raquel";

// The attribute text as a hexadecimal number, after trimming.
bool readHex(const std::string& text, int32_t& value) {
  auto number = ansi::strToInt("$" + ansi::trim(text));
  if (!number) return false;
  value = *number;
  return true;
}

class Sapi5Engine final : public SpeechEngine {
 public:
  explicit Sapi5Engine(Sapi5VoiceFactory factory) : factory_(std::move(factory)) {}

  bool init(int32_t voice, int32_t rate, int32_t, const std::string&) override {
    sapi5DoneEvent_.reset();
    sapi5Voice_.reset();  // the old voice object goes before a new one takes the sound device
    sapi5Voice_ = factory_ ? factory_() : nullptr;
    if (!sapi5Voice_) {
      sapi5VoiceCount_ = 0;
      initError_ = "a biblioteca de fala n\xE3o p\xF4" "de iniciar";
      return false;
    }
    Sapi5VoiceTokens tokens = sapi5Voice_->getVoices();
    sapi5VoiceCount_ = static_cast<int32_t>(tokens.size());
    if (sapi5VoiceCount_ == 0) {
      initError_ = "nenhuma voz instalada";
      return false;
    }
    initError_.clear();
    int32_t chosen = voice >= 1 && voice <= sapi5VoiceCount_ ? voice : preferredVoice(tokens);
    sapi5Voice_->setVoice(tokens[chosen - 1]);
    sapi5Voice_->setRate(rate);  // a refused rate leaves the voice at its default
    sapi5DoneEvent_ = sapi5Voice_->speakCompleteEvent();
    sapi5CurVoice_ = chosen;
    return true;
  }

  // Speech is not cut off: it is allowed to end first.
  void close() override {
    while (isSpeaking(true)) consoleSleep(500);
    sapi5DoneEvent_.reset();
    sapi5Voice_.reset();
  }

  void speak(const std::string& text) override {
    if (!sapi5Voice_) return;
    if (!sapi5Voice_->speak(text.empty() ? " " : text, SVSFlagsAsync | SVSFIsNotXML)) consolePlatform().beep();
  }

  // Answered at once: a client asking while speech goes on must not wait for it.
  bool isSpeaking(bool) override { return sapi5DoneEvent_ && !sapi5DoneEvent_->wait(0); }

  void stop() override {
    if (sapi5Voice_) sapi5Voice_->speak(" ", SVSFPurgeBeforeSpeak);  // a failure changes nothing to report
  }

  void getParams(VoiceParams& params) override {
    stop();
    int32_t rate = 0;
    if (sapi5Voice_) sapi5Voice_->getRate(rate);
    params = VoiceParams{};
    params.engine = ekSapi5;
    params.voice = sapi5CurVoice_;
    params.rate = rate;
    params.rateMin = kRateMin;
    params.rateMax = kRateMax;
  }

  void setParams(VoiceParams params) override {
    stop();
    if (!sapi5Voice_) return;
    Sapi5VoiceTokens tokens = sapi5Voice_->getVoices();
    if (sapi5CurVoice_ >= 1 && sapi5CurVoice_ <= static_cast<int32_t>(tokens.size()))
      sapi5Voice_->setVoice(tokens[sapi5CurVoice_ - 1]);
    sapi5Voice_->setRate(params.rate);  // a refused rate keeps the old one
  }

  void voiceInfo(int32_t n, VoiceInfo& info) override {
    stop();
    info = VoiceInfo{};
    info.voice = n;
    info.name = info.modeName = info.vendor = info.product = info.style = info.dialect = notAvailableText;
    info.language = kDefaultLanguage;
    info.age = kVoiceAge;
    if (!sapi5Voice_) return;
    Sapi5VoiceTokens tokens = sapi5Voice_->getVoices();
    // A number outside the list describes no voice: the fall-backs stand.
    if (n < 1 || n > static_cast<int32_t>(tokens.size())) return;
    const Sapi5VoiceToken& token = *tokens[n - 1];
    std::string value;
    if (token.getAttribute("Name", value)) info.name = value;
    readLanguage(token, info);
    if (token.getAttribute("LanguageTag", value)) info.languageTag = ansi::lower(ansi::trim(value));
    if (token.getAttribute("Vendor", value)) info.vendor = value;
    if (token.getAttribute("Gender", value)) info.gender = !value.empty() && value[0] == 'M' ? 2 : 1;
  }

  int32_t voiceCount() override { return sapi5VoiceCount_; }

  std::string initError() override { return initError_; }

 private:
  // The first voice whose name contains the preferred name, else voice 1.
  static int32_t preferredVoice(const Sapi5VoiceTokens& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      std::string name;
      if (tokens[i]->getAttribute("Name", name) && name.find(kPreferredName) != std::string::npos)
        return static_cast<int32_t>(i + 1);
    }
    return 1;
  }

  // "416" or "409;9": identifiers in hexadecimal, the first the language, the rest the dialect.
  // Whatever cannot be read leaves the values set so far.
  static void readLanguage(const Sapi5VoiceToken& token, VoiceInfo& info) {
    std::string text;
    if (!token.getAttribute("Language", text) || text.empty()) return;
    size_t separator = text.find(';');
    if (separator == std::string::npos) {
      readHex(text, info.language);
      return;
    }
    if (!readHex(text.substr(0, separator), info.language)) return;
    info.dialect = ansi::trim(text.substr(separator + 1)).substr(0, kDialectMax);
  }

  Sapi5VoiceFactory factory_;
  std::unique_ptr<Sapi5VoiceObject> sapi5Voice_;
  std::shared_ptr<Sapi5Event> sapi5DoneEvent_;
  int32_t sapi5CurVoice_ = 0;
  int32_t sapi5VoiceCount_ = 0;
  std::string initError_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeSapi5Engine(Sapi5VoiceFactory factory) {
  return std::make_unique<Sapi5Engine>(std::move(factory));
}

std::unique_ptr<SpeechEngine> makeSapi5Engine() { return makeSapi5Engine(makeEspeakVoice); }
