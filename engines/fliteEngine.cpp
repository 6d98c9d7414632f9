#include "engines/fliteEngine.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "common/ansi.h"
#include "console/console.h"
#include "engines/fliteLibrary.h"

namespace {

// What the two sinks count; shared with them because the platform may hold a sink a little
// longer than the engine holds the instance.
struct Sapi4Counters {
  int32_t sapi4Pending = 0;    // text buffers started and not yet done
  bool sapi4AudioOn = false;   // between audio start and audio stop
};

class TTSBufNotifySink final : public ITTSBufNotifySink {
 public:
  explicit TTSBufNotifySink(std::shared_ptr<Sapi4Counters> counters) : counters_(std::move(counters)) {}
  void TextDataDone(uint64_t, uint32_t) override {
    if (counters_->sapi4Pending > 0) --counters_->sapi4Pending;
  }
  void TextDataStarted(uint64_t) override { ++counters_->sapi4Pending; }
  void BookMark(uint64_t, uint32_t) override {}
  void WordPosition(uint64_t, uint32_t) override {}

 private:
  std::shared_ptr<Sapi4Counters> counters_;
};

class TTSNotifySink final : public ITTSNotifySinkA {
 public:
  explicit TTSNotifySink(std::shared_ptr<Sapi4Counters> counters) : counters_(std::move(counters)) {}
  void AttribChanged(uint32_t) override {}
  void AudioStart(uint64_t) override { counters_->sapi4AudioOn = true; }
  void AudioStop(uint64_t) override { counters_->sapi4AudioOn = false; }
  void Visual(uint64_t, char, char, uint32_t) override {}

 private:
  std::shared_ptr<Sapi4Counters> counters_;
};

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

// A text field of a mode description, up to its zero byte and never past its array.
template <size_t N>
std::string modeText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

class Sapi4Engine final : public SpeechEngine {
 public:
  Sapi4Engine(std::shared_ptr<Sapi4Platform> platform, Sapi4Console console)
      : platform_(std::move(platform)), console_(std::move(console)), textBuffer_(kSapi4TextBufferSize) {
    if (!console_.keyWaiting) console_.keyWaiting = consolePoll;
    if (!console_.sleep) console_.sleep = consoleSleep;
    if (!console_.pump) console_.pump = consolePump;
  }
  ~Sapi4Engine() override { close(); }

  bool init(int32_t voice, int32_t rate, int32_t pitch, const std::string&) override {
    // Initialised twice without a close in between: the first set of objects goes.
    if (sapi4AudioDest || sapi4Enum || sapi4Central) close();
    if (voice == 0) voice = 1;
    CurrentFolderKeeper folder;
    initError_ = "sem sa\xED" "da de \xE1udio";
    if (!platform_) return false;
    sapi4AudioDest = platform_->CreateAudioDest();
    if (!sapi4AudioDest) return false;
    sapi4Enum = platform_->CreateEnum();
    if (!sapi4Enum) {
      initError_ = "nenhuma voz instalada";
      sapi4AudioDest.reset();
      return false;
    }
    if (!fetchMode(voice) || !selectMode()) {
      initError_ = "a voz " + std::to_string(voice) + " n\xE3o p\xF4" "de ser escolhida";
      sapi4AudioDest.reset();
      sapi4Enum.reset();
      sapi4Central.reset();
      return false;
    }
    initError_.clear();
    sapi4NotifySink = std::make_shared<TTSNotifySink>(counters_);
    sapi4BufSink = std::make_shared<TTSBufNotifySink>(counters_);
    registerNotifySink();
    sapi4CurVoice = voice;
    applyRateAndPitch(rate, pitch);
    return true;
  }

  void close() override {
    sapi4AudioDest.reset();
    sapi4Enum.reset();
    sapi4BufSink.reset();
    if (sapi4NotifySink) {
      if (sapi4Central) sapi4Central->UnRegister(sapi4RegisterKey);
      sapi4NotifySink.reset();
    }
    sapi4Central.reset();
    // Releasing the instance ended its speech and no notification of it will come: a count
    // left standing would keep the next initialise waiting for ever.
    counters_->sapi4Pending = 0;
    counters_->sapi4AudioOn = false;
  }

  void speak(const std::string& text) override {
    std::string t = ansi::trim(text);
    if (t.empty()) return;
    // A lone digit is read as a number only when it ends a sentence.
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') t += '.';
    if (!sapi4Central || console_.keyWaiting()) return;
    size_t n = std::min(t.size(), kSapi4TextBufferSize - 1);  // a longer text is cut to fit
    std::memcpy(textBuffer_.data(), t.data(), n);
    textBuffer_[n] = '\0';
    if (!sapi4Central->TextData(CHARSET_TEXT, 0, textBuffer_.data(), n + 1, sapi4BufSink)) stop();
  }

  bool isSpeaking(bool flag) override {
    if (flag) return counters_->sapi4Pending > 0;
    return counters_->sapi4Pending > 0 || counters_->sapi4AudioOn;
  }

  void stop() override {
    // The notifications already posted are taken first, and text that is queued but not yet
    // sounding is dropped as well: otherwise a stop right after a speak would not be heard. The
    // reset silences at once: nothing is waited for.
    console_.pump();
    if (sapi4Central && (counters_->sapi4AudioOn || counters_->sapi4Pending > 0)) {
      // A failed reset leaves nothing better to do than forget the speech.
      (void)sapi4Central->AudioReset();
    }
    counters_->sapi4AudioOn = false;
    counters_->sapi4Pending = 0;
  }

  void getParams(VoiceParams& params) override {
    if (!sapi4Central) return;
    ITTSAttributesA* attributes = sapi4Central->QueryAttributes();
    if (!attributes) return;
    params.engine = ekSapi4;
    params.voice = sapi4CurVoice;
    uint32_t speed = 0, probedSpeed = 0;
    uint16_t pitch = 0, probedPitch = 0;
    attributes->SpeedGet(speed);
    attributes->PitchGet(pitch);
    params.rate = toInt(speed);
    params.pitch = pitch;
    // The limits are found by asking for the extremes: the engine clamps to what it accepts.
    attributes->SpeedSet(0);
    attributes->SpeedGet(probedSpeed);
    params.rateMin = toInt(probedSpeed);
    attributes->SpeedSet(0xFFFFFFFF);
    attributes->SpeedGet(probedSpeed);
    params.rateMax = toInt(probedSpeed);
    attributes->SpeedSet(speed);
    attributes->PitchSet(0);
    attributes->PitchGet(probedPitch);
    params.pitchMin = probedPitch;
    attributes->PitchSet(0xFFFF);
    attributes->PitchGet(probedPitch);
    params.pitchMax = probedPitch;
    attributes->PitchSet(pitch);
  }

  void setParams(VoiceParams params) override {
    stop();
    if (!sapi4Enum) return;
    bool ok = fetchMode(params.voice);
    if (ok) {
      sapi4Central.reset();
      ok = selectMode();
    }
    ok = ok && registerNotifySink() && applyRateAndPitch(params.rate, params.pitch);
    if (!ok) selectFirstMode();
  }

  void voiceInfo(int32_t n, VoiceInfo& info) override {
    stop();
    if (!sapi4Enum) return;
    if (!fetchMode(n)) {
      selectFirstMode();
      return;
    }
    const TTSMODEINFOA& m = sapi4ModeInfo;
    info.voice = n;
    info.name = modeText(m.szSpeaker);
    info.gender = m.wGender;
    info.age = m.wAge;
    info.style = modeText(m.szStyle);
    info.modeName = modeText(m.szModeName);
    info.language = m.language.LanguageID;
    info.dialect = modeText(m.language.szDialect);
    info.vendor = modeText(m.szMfgName);
    info.product = modeText(m.szProductName);
  }

  std::string initError() override { return initError_; }

  int32_t voiceCount() override {
    if (!sapi4Central || !sapi4Enum) return 0;
    if (!sapi4Central->QueryAttributes()) return 0;
    if (!sapi4Enum->Reset()) return 0;
    int32_t count = 0;
    TTSMODEINFOA mode;
    uint32_t fetched = 0;
    while (count < INT32_MAX && sapi4Enum->Next(1, &mode, &fetched) && fetched > 0) ++count;
    return count;
  }

 private:
  static int32_t toInt(uint32_t value) { return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX)); }

  // Mode n is the n-th that Next returns after a reset; past the end the last one fetched stays.
  // Numbers below 1 fetch nothing and fail.
  bool fetchMode(int32_t n) {
    if (n < 1 || !sapi4Enum || !sapi4Enum->Reset()) return false;
    TTSMODEINFOA mode;
    for (int32_t i = 0; i < n; ++i) {
      if (!sapi4Enum->Next(1, &mode, nullptr)) return false;
    }
    sapi4ModeInfo = mode;
    return true;
  }

  bool selectMode() { return sapi4Enum->Select(sapi4ModeInfo.gModeID, sapi4Central, sapi4AudioDest) && sapi4Central; }

  bool registerNotifySink() {
    if (!sapi4Central || !sapi4NotifySink) return false;
    return sapi4Central->Register(sapi4NotifySink, sapi4RegisterKey);
  }

  // A rate or pitch of 0 keeps the mode's own default.
  bool applyRateAndPitch(int32_t rate, int32_t pitch) {
    ITTSAttributesA* attributes = sapi4Central ? sapi4Central->QueryAttributes() : nullptr;
    if (!attributes) return false;
    bool ok = true;
    if (rate != 0) ok = attributes->SpeedSet(static_cast<uint32_t>(rate)) && ok;
    if (pitch != 0) ok = attributes->PitchSet(static_cast<uint16_t>(pitch & 0xFFFF)) && ok;
    return ok;
  }

  // The fall-back when a mode could not be taken: the first mode, with its own defaults.
  void selectFirstMode() {
    sapi4Central.reset();
    if (!fetchMode(1) || !selectMode()) {
      sapi4Central.reset();
      return;
    }
    registerNotifySink();
  }

  std::shared_ptr<Sapi4Platform> platform_;
  Sapi4Console console_;
  std::shared_ptr<IAudioMultiMediaDevice> sapi4AudioDest;
  std::unique_ptr<ITTSEnumA> sapi4Enum;
  std::unique_ptr<ITTSCentralA> sapi4Central;
  TTSMODEINFOA sapi4ModeInfo;
  std::shared_ptr<Sapi4Counters> counters_ = std::make_shared<Sapi4Counters>();
  std::shared_ptr<TTSNotifySink> sapi4NotifySink;
  std::shared_ptr<TTSBufNotifySink> sapi4BufSink;
  uint32_t sapi4RegisterKey = 0;
  int32_t sapi4CurVoice = 0;
  std::vector<char> textBuffer_;
  std::string initError_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeSapi4Engine(std::shared_ptr<Sapi4Platform> platform, Sapi4Console console) {
  return std::make_unique<Sapi4Engine>(std::move(platform), std::move(console));
}

std::unique_ptr<SpeechEngine> makeSapi4Engine() { return makeSapi4Engine(makeFlitePlatform()); }
