#include "engines/espeakEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "console/consolePlatform.h"
#include "engines/engineText.h"
#include "engines/espeakLibrary.h"
#include "audio/audioSink.h"

namespace {

constexpr int32_t kRateMin = -10;
constexpr int32_t kRateMax = 10;
constexpr int32_t kSlowestWpm = 80;   // eSpeak NG sounds no slower below this
constexpr int32_t kFastestWpm = 450;  // and keeps speeding up above it
constexpr int32_t kVoiceAge = 21;
constexpr int32_t kDefaultLanguage = 0x0409;  // of a voice that names no language
constexpr int32_t kNoLanguageId = 0x1000;
constexpr uint16_t kCloseWaitMs = 500;
const char* const kPreferredName = "Raquel";
const char* const kVendor = "eSpeak NG";
const char* const kNoLocaleLanguage = "pt-br";

struct LanguageId {
  const char* tag;
  int32_t id;
};

// eSpeak NG's language names with the Windows identifier of that language (the country's
// default sublanguage where the name gives none). Names missing here have no identifier of
// their own, or are found through their first subtag.
const LanguageId kLanguageIds[] = {
    {"af", 0x0436},     {"am", 0x045E},  {"ar", 0x0401},     {"as", 0x044D},     {"az", 0x042C},
    {"ba", 0x046D},     {"be", 0x0423},  {"bg", 0x0402},     {"bn", 0x0445},     {"bs", 0x141A},
    {"ca", 0x0403},     {"chr", 0x045C}, {"cmn", 0x0804},    {"cs", 0x0405},     {"cy", 0x0452},
    {"da", 0x0406},     {"de", 0x0407},  {"el", 0x0408},     {"en", 0x0409},     {"en-029", 0x2409},
    {"en-gb", 0x0809},  {"en-us", 0x0409}, {"es", 0x040A},   {"es-419", 0x580A}, {"es-mx", 0x080A},
    {"et", 0x0425},     {"eu", 0x042D},  {"fa", 0x0429},     {"fi", 0x040B},     {"fr", 0x040C},
    {"fr-be", 0x080C},  {"fr-ch", 0x100C}, {"fr-fr", 0x040C}, {"ga", 0x083C},    {"gd", 0x043C},
    {"gu", 0x0447},     {"haw", 0x0475}, {"hbs", 0x041A},    {"he", 0x040D},     {"hi", 0x0439},
    {"hr", 0x041A},     {"hu", 0x040E},  {"hy", 0x042B},     {"id", 0x0421},     {"is", 0x040F},
    {"it", 0x0410},     {"ja", 0x0411},  {"ka", 0x0437},     {"kk", 0x043F},     {"kl", 0x046F},
    {"kn", 0x044B},     {"ko", 0x0412},  {"kok", 0x0457},    {"ky", 0x0440},     {"lb", 0x046E},
    {"lt", 0x0427},     {"lv", 0x0426},  {"mi", 0x0481},     {"mk", 0x042F},     {"ml", 0x044C},
    {"mr", 0x044E},     {"ms", 0x043E},  {"mt", 0x043A},     {"my", 0x0455},     {"nb", 0x0414},
    {"ne", 0x0461},     {"nl", 0x0413},  {"no", 0x0414},     {"om", 0x0472},     {"or", 0x0448},
    {"pa", 0x0446},     {"pap", 0x0479}, {"pl", 0x0415},     {"pt", 0x0816},     {"pt-br", 0x0416},
    {"pt-pt", 0x0816},  {"qu", 0x046B},  {"quc", 0x0486},    {"ro", 0x0418},     {"ru", 0x0419},
    {"sd", 0x0859},     {"si", 0x045B},  {"sk", 0x041B},     {"sl", 0x0424},     {"smj", 0x107B},
    {"sq", 0x041C},     {"sr", 0x0C1A},  {"sv", 0x041D},     {"sw", 0x0441},     {"ta", 0x0449},
    {"te", 0x044A},     {"th", 0x041E},  {"tk", 0x0442},     {"tn", 0x0432},     {"tr", 0x041F},
    {"tt", 0x0444},     {"ug", 0x0480},  {"uk", 0x0422},     {"ur", 0x0420},     {"uz", 0x0443},
    {"vi", 0x042A},     {"yue", 0x0C04}, {"zh", 0x0804},     {"zh-cmn", 0x0804}, {"zh-yue", 0x0C04},
};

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

// Texts spoken in order on a thread of their own, which alone uses the library; the caller only
// queues and purges. Destroying it drops what it still has queued or playing.
class EspeakSpeaker {
 public:
  struct Request {
    std::string utf8;
    std::string voice;
    int32_t wordsPerMinute = 0;
    uint64_t epoch = 0;  // the audio sink's, when the text was accepted
  };

  EspeakSpeaker(std::shared_ptr<EspeakLibrary> library, std::function<void()> beep)
      : library_(std::move(library)), beep_(std::move(beep)), thread_([this] { run(); }) {}

  ~EspeakSpeaker() {
    bool spoke;
    {
      std::lock_guard lock(mutex_);
      quitting_ = true;
      requests_.clear();
      spoke = spoke_;
    }
    if (spoke) audioSink().purge();  // what is still queued goes with the speaker
    changed_.notify_all();
    thread_.join();
  }

  void speak(Request request) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
      spoke_ = true;
    }
    changed_.notify_all();
  }

  // Drops everything queued or being synthesized, at once: the device is not waited for.
  void purge() {
    bool spoke;
    {
      std::lock_guard lock(mutex_);
      requests_.clear();
      spoke = spoke_;
    }
    // The text being synthesized holds an older epoch from now on: its samples are refused, and
    // the callback's answer aborts its synthesis.
    if (spoke) audioSink().purgeNow();
  }

  // Nothing queued, nothing being made that may still be heard, and the sink played out. The
  // sink says nothing when it runs dry: the answer is looked for, not waited for.
  bool idle() {
    AudioSink& sink = audioSink();
    const uint64_t epoch = sink.epoch();
    {
      std::lock_guard lock(mutex_);
      if (!requests_.empty() || (synthesizing_ && synthesizingEpoch_ == epoch)) return false;
    }
    return !sink.playing();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quitting_ || !requests_.empty(); });
      if (quitting_) break;
      Request request = std::move(requests_.front());
      requests_.pop_front();
      synthesizing_ = true;
      synthesizingEpoch_ = request.epoch;
      lock.unlock();
      TextSound sound(audioSink(), request.epoch);
      const uint32_t rate = library_->sampleRate();
      bool refused = false;
      // A refused write (a purge came) stops the synthesis at once.
      const bool ok = library_->synthesize(request.voice, request.wordsPerMinute, request.utf8,
                                           [&](const int16_t* samples, size_t count) {
                                             refused = !sound.write(rate, samples, count);
                                             return !refused;
                                           });
      if (!ok && !refused && beep_) loopPost(beep_);
      lock.lock();
      synthesizing_ = false;
    }
  }

  std::shared_ptr<EspeakLibrary> library_;
  std::function<void()> beep_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> requests_;
  bool synthesizing_ = false;  // a text of synthesizingEpoch_ is being synthesized
  uint64_t synthesizingEpoch_ = 0;
  bool quitting_ = false;
  bool spoke_ = false;  // a text was queued once: the sink is ours to purge and watch
  std::thread thread_;
};

class EspeakEngine final : public SpeechEngine {
 public:
  EspeakEngine(EspeakLibraryFactory factory, std::function<void()> beep)
      : factory_(std::move(factory)), beep_(std::move(beep)) {
    if (!beep_) beep_ = [] { consolePlatform().beep(); };
  }

  bool init(int32_t voice, int32_t rate, int32_t, const std::string&) override {
    speaker_.reset();  // the old speaker goes before a new one takes the sound device
    voices_.clear();
    std::shared_ptr<EspeakLibrary> library = factory_ ? factory_() : nullptr;
    if (!library) {
      initError_ = "a biblioteca de fala n\xE3o p\xF4" "de iniciar";
      return false;
    }
    voices_ = orderedForLocale(library->voices());
    if (voices_.empty()) {
      initError_ = "nenhuma voz instalada";
      return false;
    }
    initError_.clear();
    library_ = library;
    curVoice_ = voice >= 1 && voice <= voiceCount() ? voice : preferredVoice();
    rate_ = 0;  // the voice's own speed, unless the rate asked for is in range
    if (rate >= kRateMin && rate <= kRateMax) rate_ = rate;
    speaker_ = std::make_unique<EspeakSpeaker>(library_, beep_);
    return true;
  }

  // Speech is not cut off: it is allowed to end first.
  void close() override {
    while (isSpeaking(true)) loopSleep(kCloseWaitMs);
    speaker_.reset();
  }

  // Texts are always plain: markup and phoneme brackets are read out as they stand. Blanks make
  // no sound worth waiting for.
  void speak(const std::string& text) override {
    if (!speaker_) return;
    std::string utf8 = espeakLibraryText(text);
    if (utf8.empty()) return;
    speaker_->speak({std::move(utf8), voices_[curVoice_ - 1].identifier,
                     espeakWordsPerMinute(rate_, library_->normalWordsPerMinute()), audioSink().epoch()});
  }

  // Answered at once: a client asking while speech goes on must not wait for it.
  bool isSpeaking(bool) override { return speaker_ && !speaker_->idle(); }

  void stop() override {
    if (speaker_) speaker_->purge();
  }

  void getParams(VoiceParams& params) override {
    stop();
    params = VoiceParams{};
    params.engine = ekEspeak;
    params.voice = curVoice_;
    params.rate = speaker_ ? rate_ : 0;
    params.rateMin = kRateMin;
    params.rateMax = kRateMax;
  }

  // The current voice stays whatever the record names; a rate out of range keeps the old one.
  void setParams(VoiceParams params) override {
    stop();
    if (!speaker_) return;
    if (params.rate >= kRateMin && params.rate <= kRateMax) rate_ = params.rate;
  }

  void voiceInfo(int32_t n, VoiceInfo& info) override {
    stop();
    info = VoiceInfo{};
    info.voice = n;
    info.name = info.modeName = info.vendor = info.product = info.style = info.dialect = notAvailableText;
    info.language = kDefaultLanguage;
    info.age = kVoiceAge;
    // A number outside the list describes no voice: the fall-backs stand.
    if (!speaker_ || n < 1 || n > voiceCount()) return;
    const EspeakVoiceRecord& voice = voices_[n - 1];
    if (!voice.name.empty()) info.name = voice.name;
    if (!voice.languages.empty()) {
      info.language = espeakLanguageId(voice.languages);
      // Many of eSpeak NG's languages have no identifier, or one the catalogue does not know.
      info.languageTag = voice.languages.front();
    }
    info.vendor = kVendor;
    if (voice.gender == 1) info.gender = 2;
    if (voice.gender == 2) info.gender = 1;
  }

  int32_t voiceCount() override { return static_cast<int32_t>(voices_.size()); }

  std::string initError() override { return initError_; }

 private:
  // The first voice whose name contains the preferred name, else voice 1.
  int32_t preferredVoice() const {
    for (size_t i = 0; i < voices_.size(); ++i)
      if (voices_[i].name.find(kPreferredName) != std::string::npos) return static_cast<int32_t>(i + 1);
    return 1;
  }

  EspeakLibraryFactory factory_;
  std::function<void()> beep_;
  std::shared_ptr<EspeakLibrary> library_;
  std::vector<EspeakVoiceRecord> voices_;  // numbered from 1 in this order
  int32_t curVoice_ = 0;
  int32_t rate_ = 0;
  std::string initError_;
  std::unique_ptr<EspeakSpeaker> speaker_;  // from a successful init to close
};

}  // namespace

std::unique_ptr<SpeechEngine> makeEspeakEngine(EspeakLibraryFactory library, std::function<void()> beep) {
  return std::make_unique<EspeakEngine>(std::move(library), std::move(beep));
}

std::unique_ptr<SpeechEngine> makeEspeakEngine() { return makeEspeakEngine(systemEspeakLibrary); }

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

int32_t espeakLanguageId(const std::vector<std::string>& languages) {
  for (const std::string& language : languages) {
    std::string tag = language;
    while (!tag.empty()) {
      for (const LanguageId& entry : kLanguageIds)
        if (tag == entry.tag) return entry.id;
      size_t dash = tag.rfind('-');
      tag = dash == std::string::npos ? std::string() : tag.substr(0, dash);
    }
  }
  return kNoLanguageId;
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
