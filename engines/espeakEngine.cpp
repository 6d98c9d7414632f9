#include "engines/espeakEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "engines/engineText.h"
#include "engines/espeakLibrary.h"
#include "audio/audioSink.h"
#include "audio/speaker.h"

namespace {

constexpr int32_t kRateMin = -10;
constexpr int32_t kRateMax = 10;
constexpr int32_t kSlowestWpm = 80;   // eSpeak NG sounds no slower below this
constexpr int32_t kFastestWpm = 450;  // and keeps speeding up above it
constexpr int32_t kVoiceAge = 21;
const char* const kDefaultLanguage = "en-us";  // of a voice that names no language
const char* const kPreferredName = "Raquel";
const char* const kVendor = "eSpeak NG";
const char* const kNoLocaleLanguage = "pt-br";

std::string primarySubtag(const std::string& tag) { return tag.substr(0, tag.find('-')); }

// The voices of the user's language first, those of the same language in another country next,
// then the rest; the library's order within each group. A locale that names no language (C,
// POSIX, as on servers) counts as Brazilian Portuguese, the language this server is for.
std::vector<EspeakVoiceRecord> orderedForLocale(const std::vector<EspeakVoiceRecord>& voices) {
  std::string tag = localeLanguageTag();
  if (tag.empty()) tag = kNoLocaleLanguage;
  const std::string primary = primarySubtag(tag);
  auto group = [&](const EspeakVoiceRecord& v) {
    if (std::find(v.languages.begin(), v.languages.end(), tag) != v.languages.end()) return 0;
    for (const std::string& language : v.languages)
      if (primarySubtag(language) == primary) return 1;
    return 2;
  };
  std::vector<EspeakVoiceRecord> ordered = voices;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const EspeakVoiceRecord& a, const EspeakVoiceRecord& b) { return group(a) < group(b); });
  return ordered;
}

class EspeakEngine final : public Engine {
 public:
  EspeakEngine(EngineHooks hooks, EspeakLibraryFactory factory) : hooks_(std::move(hooks)), factory_(std::move(factory)) {}
  ~EspeakEngine() override { close(); }

  bool start() override {
    if (library_) return true;
    std::shared_ptr<EspeakLibrary> library = factory_ ? factory_() : nullptr;
    if (!library) {
      why_ = "a biblioteca de fala n\xE3o p\xF4" "de iniciar";
      return false;
    }
    voices_ = orderedForLocale(library->voices());
    if (voices_.empty()) {
      why_ = "nenhuma voz instalada";
      return false;
    }
    why_.clear();
    library_ = library;
    curVoice_ = preferredVoice();
    speaker_ = std::make_unique<Speaker>(Speaker::Hooks{{}, hooks_.textDone});
    return true;
  }

  std::string whyNotStarted() const override { return why_; }

  std::vector<VoiceInfo> voices() override {
    std::vector<VoiceInfo> all;
    for (int32_t n = 1; n <= count(); ++n) all.push_back(describe(n));
    return all;
  }

  VoiceInfo describe(int32_t n) override {
    VoiceInfo info;
    info.name = info.modeName = info.vendor = info.product = info.style = info.dialect = notAvailableText;
    info.languages = {kDefaultLanguage};
    info.age = kVoiceAge;
    // A number outside the list describes no voice: the fall-backs stand.
    if (n < 1 || n > count()) return info;
    const EspeakVoiceRecord& voice = voices_[n - 1];
    if (!voice.name.empty()) info.name = voice.name;
    if (!voice.languages.empty()) info.languages = voice.languages;
    info.vendor = kVendor;
    if (voice.gender == 1) info.gender = 2;
    if (voice.gender == 2) info.gender = 1;
    return info;
  }

  // A number outside the list takes the preferred voice; a rate out of range the voice's own.
  int32_t select(int32_t voice, int32_t rate, int32_t) override {
    curVoice_ = voice >= 1 && voice <= count() ? voice : preferredVoice();
    rate_ = rate >= kRateMin && rate <= kRateMax ? rate : 0;
    return curVoice_;
  }

  int32_t voice() override { return curVoice_; }

  // Texts are always plain: markup and phoneme brackets are read out as they stand. Blanks make
  // no sound worth waiting for.
  void speak(const std::string& text) override {
    if (!speaker_) return;
    std::string utf8 = espeakLibraryText(text);
    if (utf8.empty()) return;
    const int32_t wordsPerMinute = espeakWordsPerMinute(rate_, library_->normalWordsPerMinute());
    speaker_->speak([library = library_, beep = hooks_.beep, utf8 = std::move(utf8),
                     voice = voices_[curVoice_ - 1].identifier, wordsPerMinute](uint64_t epoch) {
      TextSound sound(audioSink(), epoch);
      const uint32_t rate = library->sampleRate();
      bool refused = false;
      // A refused write (a purge came) stops the synthesis at once.
      const bool ok = library->synthesize(voice, wordsPerMinute, utf8, [&](const int16_t* samples, size_t count) {
        refused = !sound.write(rate, samples, count);
        return !refused;
      });
      if (!ok && !refused && beep) loopPost(beep);
    });
  }

  bool speaking() override { return speaker_ && speaker_->speaking(); }

  void stop() override {
    if (speaker_) speaker_->stop();
  }

  void setRate(int32_t rate) override {
    if (speaker_ && rate >= kRateMin && rate <= kRateMax) rate_ = rate;
  }

  void setPitch(int32_t) override {}  // eSpeak NG's voices keep their own pitch here

  Settings settings() override {
    stop();
    return {speaker_ ? rate_ : 0, 0};
  }

  // What is queued or playing goes with the speaker.
  void close() override {
    speaker_.reset();
    library_.reset();
    voices_.clear();
  }

 private:
  int32_t count() const { return static_cast<int32_t>(voices_.size()); }

  // The first voice whose name contains the preferred name, else voice 1.
  int32_t preferredVoice() const {
    for (size_t i = 0; i < voices_.size(); ++i)
      if (voices_[i].name.find(kPreferredName) != std::string::npos) return static_cast<int32_t>(i + 1);
    return 1;
  }

  EngineHooks hooks_;
  EspeakLibraryFactory factory_;
  std::shared_ptr<EspeakLibrary> library_;  // from a start to close
  std::vector<EspeakVoiceRecord> voices_;   // numbered from 1 in this order
  int32_t curVoice_ = 1;
  int32_t rate_ = 0;
  std::string why_;
  std::unique_ptr<Speaker> speaker_;  // from a start to close
};

}  // namespace

std::unique_ptr<Engine> makeEspeakEngine(EngineHooks hooks, EspeakLibraryFactory library) {
  return std::make_unique<EspeakEngine>(std::move(hooks), std::move(library));
}

std::unique_ptr<Engine> makeEspeakEngine(EngineHooks hooks) { return makeEspeakEngine(std::move(hooks), systemEspeakLibrary); }

// eSpeak NG takes a control character followed by a number and a letter as a command of its own
// (speed, pitch, volume...), and stops reading at a 0 byte: control characters become spaces,
// so the text stays plain and is read whole, within the bounds the library can take.
std::string espeakLibraryText(const std::string& text) {
  const bool blank =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  if (blank) return {};
  return ansi::toUtf8(engineText(text));
}

int32_t espeakWordsPerMinute(int32_t rate, int32_t normal) {
  rate = std::clamp(rate, kRateMin, kRateMax);
  auto wpm = static_cast<int32_t>(std::lround(normal * std::pow(3.0, rate / 10.0)));
  return std::clamp(wpm, kSlowestWpm, kFastestWpm);
}

std::string localeLanguageTag() {
  std::string locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::replace(locale.begin(), locale.end(), '_', '-');
  locale = ansi::lower(locale);
  return locale == "c" || locale == "posix" ? std::string() : locale;
}
