#include "engines/espeakLibrary.h"

#if VOZUREDA_HAVE_ESPEAK_NG
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "common/ansi.h"
#include "synth/audioSink.h"

namespace {

constexpr int32_t kRateMin = -10;
constexpr int32_t kRateMax = 10;
constexpr int32_t kSlowestWpm = 80;   // eSpeak NG sounds no slower below this
constexpr int32_t kFastestWpm = 450;  // and keeps speeding up above it
constexpr int32_t kNoLanguageId = 0x1000;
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

// ---------------------------------------------------------------------------------------------
// The library: eSpeak NG keeps its state in globals, so it is started once per process and
// used by one synthesis at a time.

struct EspeakVoiceRecord {
  std::string identifier;              // what espeak_SetVoiceByName takes
  std::string name;                    // Windows-1252
  std::vector<std::string> languages;  // lower case, most fitting first
  int gender = 0;                      // 0 not given, 1 male, 2 female
};

// Takes each run of samples on the synthesizing thread; false stops the synthesis.
using SampleSink = std::function<bool(const int16_t* samples, size_t count)>;

class EspeakLibrary {
 public:
  // nullptr when eSpeak NG cannot start.
  static EspeakLibrary* instance() {
    if (!dataPathUsable()) return nullptr;
    static std::mutex startMutex;
    // Never destroyed: a voice may still be speaking while the process exits.
    static EspeakLibrary* library = nullptr;
    static bool tried = false;
    std::lock_guard lock(startMutex);
    if (!tried) {
      tried = true;
      library = start().release();
    }
    return library;
  }

  const std::vector<EspeakVoiceRecord>& voices() const { return voices_; }
  uint32_t sampleRate() const { return sampleRate_; }
  int32_t normalRate() const { return normalRate_; }

  // Speaks a UTF-8 plain text (never markup, never phoneme input) into the sink, returning
  // when the text is done or the sink stopped it.
  void synthesize([[maybe_unused]] const std::string& identifier, [[maybe_unused]] int32_t wordsPerMinute,
                  [[maybe_unused]] const std::string& utf8, [[maybe_unused]] const SampleSink& sink) {
#if VOZUREDA_HAVE_ESPEAK_NG
    std::lock_guard lock(synthMutex_);
    espeak_SetVoiceByName(identifier.c_str());  // on failure the last voice goes on speaking
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    activeSink_ = &sink;
    espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    activeSink_ = nullptr;
#endif
  }

 private:
  // eSpeak NG falls back to its built-in folder when ESPEAK_DATA_PATH names nothing; the user
  // asked for that folder, so without it there is no eSpeak NG.
  static bool dataPathUsable() {
    const char* path = std::getenv("ESPEAK_DATA_PATH");
    if (!path || !*path) return true;
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
  }

#if VOZUREDA_HAVE_ESPEAK_NG
  static std::unique_ptr<EspeakLibrary> start() {
    espeak_ng_InitializePath(nullptr);  // honours ESPEAK_DATA_PATH
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (status == ENS_OK) status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK) {
      char message[512];
      espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
      std::fprintf(stderr, "eSpeak NG: %s\n", message);
      espeak_ng_ClearErrorContext(&context);
      return nullptr;
    }
    espeak_SetSynthCallback(&EspeakLibrary::receive);
    auto library = std::unique_ptr<EspeakLibrary>(new EspeakLibrary);
    library->sampleRate_ = static_cast<uint32_t>(espeak_ng_GetSampleRate());
    library->normalRate_ = espeak_GetParameter(espeakRATE, 0);
    // Without a filter the list holds eSpeak NG's own voices, sorted by language.
    for (const espeak_VOICE* const* v = espeak_ListVoices(nullptr); v && *v; ++v) {
      EspeakVoiceRecord record;
      record.identifier = (*v)->identifier ? (*v)->identifier : "";
      record.name = ansi::trim(ansi::fromUtf8((*v)->name ? (*v)->name : ""));
      record.gender = (*v)->gender;
      // A priority byte, then a name and its 0, again and again, up to a 0 priority.
      for (const char* p = (*v)->languages; p && *p; p += std::strlen(p + 1) + 2)
        record.languages.push_back(ansi::lower(p + 1));
      if (!record.identifier.empty()) library->voices_.push_back(std::move(record));
    }
    return library;
  }

  static int receive(short* samples, int count, espeak_EVENT*) {
    if (!samples || count <= 0 || !activeSink_) return 0;
    return (*activeSink_)(samples, static_cast<size_t>(count)) ? 0 : 1;
  }
#else
  static std::unique_ptr<EspeakLibrary> start() { return nullptr; }  // built without eSpeak NG
#endif

  EspeakLibrary() = default;

  static inline const SampleSink* activeSink_ = nullptr;  // under synthMutex_
  std::mutex synthMutex_;
  std::vector<EspeakVoiceRecord> voices_;
  uint32_t sampleRate_ = 22050;
  int32_t normalRate_ = 175;
};

// ---------------------------------------------------------------------------------------------
// The voice object.

class EspeakToken final : public Sapi5VoiceToken {
 public:
  explicit EspeakToken(const EspeakVoiceRecord& record) : identifier(record.identifier) {
    attributes_["Name"] = record.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(espeakLanguageId(record.languages)));
    attributes_["Language"] = hex;
    // Many of eSpeak NG's languages have no identifier, or one the catalogue does not know.
    if (!record.languages.empty()) attributes_["LanguageTag"] = record.languages.front();
    if (record.gender == 1) attributes_["Gender"] = "Male";
    if (record.gender == 2) attributes_["Gender"] = "Female";
    attributes_["Vendor"] = kVendor;
  }

  bool getAttribute(const std::string& name, std::string& value) const override {
    auto it = attributes_.find(name);
    if (it == attributes_.end()) return false;
    value = it->second;
    return true;
  }

  const std::string identifier;

 private:
  std::map<std::string, std::string> attributes_;
};

struct Request {
  std::string utf8;
  std::string voice;
  int32_t wordsPerMinute = 0;
  uint64_t epoch = 0;  // the audio sink's, when the text was accepted
};

// Shared by the voice object (main thread) and its worker.
struct Playback {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Request> requests;
  bool synthesizing = false;  // a text of synthesizingEpoch is being synthesized
  uint64_t synthesizingEpoch = 0;
  bool quitting = false;

  // Nothing queued, nothing being made that may still be heard, and the sink played out.
  bool idle() {
    AudioSink& sink = audioSink();
    const uint64_t epoch = sink.epoch();
    {
      std::lock_guard lock(mutex);
      if (!requests.empty() || (synthesizing && synthesizingEpoch == epoch)) return false;
    }
    return !sink.playing();
  }

  // The sink says nothing when it runs dry: the answer is looked for in short steps.
  bool waitIdle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (idle()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
  }
};

class IdleEvent final : public Sapi5Event {
 public:
  explicit IdleEvent(std::shared_ptr<Playback> playback) : playback_(std::move(playback)) {}
  bool wait(uint32_t milliseconds) override { return playback_->waitIdle(std::chrono::milliseconds(milliseconds)); }

 private:
  std::shared_ptr<Playback> playback_;
};

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// eSpeak NG takes a control character followed by a number and a letter as a command of its own
// (speed, pitch, volume...), and stops reading at a 0 byte: control characters become spaces,
// so the text stays plain and is read whole.
std::string plainUtf8(const std::string& text) {
  std::string plain = text;
  for (char& c : plain)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return ansi::toUtf8(plain);
}

// Texts are synthesized in order on a worker thread of the voice, which alone uses the library;
// its samples go to the audio sink as they are made. The main thread only queues and purges.
class EspeakVoice final : public Sapi5VoiceObject {
 public:
  explicit EspeakVoice(EspeakLibrary& library) : library_(library), playback_(std::make_shared<Playback>()) {
    for (const EspeakVoiceRecord* record : orderedForLocale(library_.voices()))
      tokens_.push_back(std::make_shared<EspeakToken>(*record));
    if (!tokens_.empty()) voice_ = static_cast<EspeakToken&>(*tokens_.front()).identifier;
    worker_ = std::thread(&EspeakVoice::run, this);
  }

  ~EspeakVoice() override {
    bool spoke;
    {
      std::lock_guard lock(playback_->mutex);
      playback_->quitting = true;
      playback_->requests.clear();
      spoke = spoke_;
    }
    if (spoke) audioSink().purge();  // what this voice still has queued goes with it
    playback_->changed.notify_all();
    worker_.join();
  }

  Sapi5VoiceTokens getVoices() override { return tokens_; }

  bool setVoice(const std::shared_ptr<Sapi5VoiceToken>& token) override {
    auto* ours = dynamic_cast<EspeakToken*>(token.get());
    if (!ours) return false;
    voice_ = ours->identifier;
    return true;
  }

  bool getRate(int32_t& rate) override {
    rate = rate_;
    return true;
  }

  bool setRate(int32_t rate) override {
    if (rate < kRateMin || rate > kRateMax) return false;
    rate_ = rate;
    return true;
  }

  // Texts are always plain: markup and phoneme brackets are read out as they stand.
  bool speak(const std::string& text, uint32_t flags) override {
    Playback& p = *playback_;
    bool purge;
    {
      std::lock_guard lock(p.mutex);
      purge = (flags & SVSFPurgeBeforeSpeak) && spoke_;
      if (flags & SVSFPurgeBeforeSpeak) p.requests.clear();
    }
    // The text being synthesized holds an older epoch from now on: its samples are refused.
    if (purge) audioSink().purge();
    {
      std::lock_guard lock(p.mutex);
      // Blanks make no sound worth waiting for.
      if (!blank(text)) {
        p.requests.push_back({plainUtf8(text), voice_, espeakWordsPerMinute(rate_, library_.normalRate()),
                              audioSink().epoch()});
        spoke_ = true;
      }
    }
    p.changed.notify_all();
    if (!(flags & SVSFlagsAsync)) {
      while (!p.waitIdle(std::chrono::seconds(1))) {
      }
    }
    return true;
  }

  std::shared_ptr<Sapi5Event> speakCompleteEvent() override { return std::make_shared<IdleEvent>(playback_); }

 private:
  // The voices of the user's language first, those of the same language in another country
  // next, then the rest; eSpeak NG's order within each group. A locale that names no language
  // (C, POSIX, as on servers) counts as Brazilian Portuguese, the language this server is for.
  static std::vector<const EspeakVoiceRecord*> orderedForLocale(const std::vector<EspeakVoiceRecord>& voices) {
    std::string tag = localeLanguageTag();
    if (tag.empty()) tag = kNoLocaleLanguage;
    const std::string primary = primarySubtag(tag);
    auto group = [&](const EspeakVoiceRecord* v) {
      if (std::find(v->languages.begin(), v->languages.end(), tag) != v->languages.end()) return 0;
      for (const std::string& language : v->languages)
        if (primarySubtag(language) == primary) return 1;
      return 2;
    };
    std::vector<const EspeakVoiceRecord*> ordered;
    for (const EspeakVoiceRecord& v : voices) ordered.push_back(&v);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const EspeakVoiceRecord* a, const EspeakVoiceRecord* b) { return group(a) < group(b); });
    return ordered;
  }

  void run() {
    Playback& p = *playback_;
    std::unique_lock lock(p.mutex);
    for (;;) {
      p.changed.wait(lock, [&] { return p.quitting || !p.requests.empty(); });
      if (p.quitting) break;
      Request request = std::move(p.requests.front());
      p.requests.pop_front();
      p.synthesizing = true;
      p.synthesizingEpoch = request.epoch;
      lock.unlock();
      TextSound sound(audioSink(), request.epoch);
      const uint32_t rate = library_.sampleRate();
      // A refused write (a purge came) stops the synthesis at once.
      library_.synthesize(request.voice, request.wordsPerMinute, request.utf8,
                          [&](const int16_t* samples, size_t count) { return sound.write(rate, samples, count); });
      lock.lock();
      p.synthesizing = false;
      p.changed.notify_all();
    }
  }

  EspeakLibrary& library_;
  std::shared_ptr<Playback> playback_;
  Sapi5VoiceTokens tokens_;
  // Main thread only; voice and rate are copied into each request.
  std::string voice_;
  int32_t rate_ = 0;
  bool spoke_ = false;  // under playback_->mutex: a text was queued once, the sink is ours to purge
  std::thread worker_;
};

}  // namespace

std::unique_ptr<Sapi5VoiceObject> makeEspeakVoice() {
  EspeakLibrary* library = EspeakLibrary::instance();
  if (!library) return nullptr;
  return std::make_unique<EspeakVoice>(*library);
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
