#include "engines/espeakLibrary.h"

#if VOZUREDA_HAVE_ESPEAK_NG
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#endif
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/ansi.h"
#include "common/speechText.h"

namespace {

// eSpeak NG keeps its state in globals, so it is started once per process and used by one
// synthesis at a time.
class SystemEspeakLibrary final : public EspeakLibrary {
 public:
  // nullptr when eSpeak NG cannot start.
  static SystemEspeakLibrary* instance() {
    if (!dataPathUsable()) return nullptr;
    static std::mutex startMutex;
    // Never destroyed: a voice may still be speaking while the process exits.
    static SystemEspeakLibrary* library = nullptr;
    static bool tried = false;
    std::lock_guard lock(startMutex);
    if (!tried) {
      tried = true;
      library = start().release();
    }
    return library;
  }

  const std::vector<EspeakVoiceRecord>& voices() const override { return voices_; }
  uint32_t sampleRate() const override { return sampleRate_; }
  int32_t normalWordsPerMinute() const override { return normalRate_; }

  bool synthesize([[maybe_unused]] const std::string& voice, [[maybe_unused]] int32_t wordsPerMinute,
                  [[maybe_unused]] const std::string& utf8, [[maybe_unused]] const EspeakSampleSink& sink) override {
#if VOZUREDA_HAVE_ESPEAK_NG
    std::lock_guard lock(synthMutex_);
    espeak_SetVoiceByName(voice.c_str());  // on failure the last voice goes on speaking
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    activeSink_ = &sink;
    espeak_ERROR status =
        espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    activeSink_ = nullptr;
    return status == EE_OK;
#else
    return false;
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
  static std::unique_ptr<SystemEspeakLibrary> start() {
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
    espeak_SetSynthCallback(&SystemEspeakLibrary::receive);
    auto library = std::unique_ptr<SystemEspeakLibrary>(new SystemEspeakLibrary);
    library->sampleRate_ = static_cast<uint32_t>(espeak_ng_GetSampleRate());
    library->normalRate_ = espeak_GetParameter(espeakRATE, 0);
    // Without a filter the list holds eSpeak NG's own voices, sorted by language.
    for (const espeak_VOICE* const* v = espeak_ListVoices(nullptr); v && *v; ++v) {
      EspeakVoiceRecord record;
      record.identifier = (*v)->identifier ? (*v)->identifier : "";
      record.name = ansi::trim(ansi::speechTextFromUtf8((*v)->name ? (*v)->name : ""));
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
  static std::unique_ptr<SystemEspeakLibrary> start() { return nullptr; }  // built without eSpeak NG
#endif

  SystemEspeakLibrary() = default;

  static inline const EspeakSampleSink* activeSink_ = nullptr;  // under synthMutex_
  std::mutex synthMutex_;
  std::vector<EspeakVoiceRecord> voices_;
  uint32_t sampleRate_ = 22050;
  int32_t normalRate_ = 175;
};

}  // namespace

std::shared_ptr<EspeakLibrary> systemEspeakLibrary() {
  SystemEspeakLibrary* library = SystemEspeakLibrary::instance();
  if (!library) return nullptr;
  return std::shared_ptr<EspeakLibrary>(library, [](EspeakLibrary*) {});  // it lives as long as the process
}
