#include "engines/fliteModes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ansi.h"
#include "console/OrCrt.h"
#include "engines/engineText.h"
#include "synth/waveDevice.h"

#if VOZUREDA_HAVE_FLITE
extern "C" {
#include <flite/cst_cg.h>
#include <flite/flite.h>
}
#else
struct cst_voice;
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// The voices

using RegisterVoice = cst_voice* (*)(const char*);

}  // namespace

#if VOZUREDA_HAVE_FLITE
// No Flite header declares the voices' register functions.
extern "C" {
cst_voice* register_cmu_us_slt(const char*);
cst_voice* register_cmu_us_kal16(const char*);
cst_voice* register_cmu_us_awb(const char*);
cst_voice* register_cmu_us_rms(const char*);
cst_voice* register_cmu_us_kal(const char*);
}
#endif

namespace {

// What Flite does not say about its voices.
struct VoiceFacts {
  const char* name;  // Flite's own
  RegisterVoice registerVoice;
  uint16_t gender;
  const char* dialect;
  const char* method;     // how the voice makes its sound
  uint32_t wpmAtStretch1; // measured on read English prose
  bool pitchControl;      // whether it follows int_f0_target_mean
};

// Mode order: the clearest voices first.
const VoiceFacts kVoices[] = {
#if VOZUREDA_FLITE_CMU_US_SLT
    {"slt", register_cmu_us_slt, GENDER_FEMALE, "American English", "clustergen", 200, true},
#endif
#if VOZUREDA_FLITE_CMU_US_KAL16
    {"kal16", register_cmu_us_kal16, GENDER_MALE, "American English", "diphone", 200, true},
#endif
#if VOZUREDA_FLITE_CMU_US_AWB
    {"awb", register_cmu_us_awb, GENDER_MALE, "Scottish English", "clustergen", 190, true},
#endif
#if VOZUREDA_FLITE_CMU_US_RMS
    {"rms", register_cmu_us_rms, GENDER_MALE, "American English", "clustergen", 170, false},
#endif
#if VOZUREDA_FLITE_CMU_US_KAL
    {"kal", register_cmu_us_kal, GENDER_MALE, "American English", "diphone", 200, true},
#endif
    {nullptr, nullptr, 0, nullptr, nullptr, 0, false},
};

struct FliteMode {
  const VoiceFacts* facts = nullptr;
  cst_voice* voice = nullptr;
  TTSMODEINFOA info;
  float defaultStretch = 1.0f;
  bool hasMeanFeature = false;  // the voice sets int_f0_target_mean itself
  uint16_t defaultPitch = 0;
  uint16_t pitchMin = 0, pitchMax = 0;
  uint32_t defaultSpeed = 0;
  uint32_t sampleRate = 16000;
};

// Flite keeps its voices' settings in shared feature lists: every call into it is made under
// this lock, so one utterance at a time is synthesised.
// Like the other process-wide state here it is never destroyed: an instance still alive when
// the process ends is released from the static destructors.
[[maybe_unused]] std::mutex& fliteLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

[[maybe_unused]] GUID modeGuid(uint16_t index) {
  GUID g;
  g.Data1 = 0x666C6974;  // "flit"
  g.Data2 = 0x0202;
  g.Data3 = index;
  return g;
}

#if VOZUREDA_HAVE_FLITE
int streamChunk(const cst_wave* w, int start, int size, int last, cst_audio_streaming_info* asi);
cst_utterance* beforeUtterance(cst_utterance* utt);
int breakUtterance(cst_tokenstream* ts, const char* token, cst_relation* tokens);
#endif

std::vector<FliteMode> loadModes() {
  std::vector<FliteMode> modes;
#if VOZUREDA_HAVE_FLITE
  std::lock_guard lock(fliteLock());
  flite_init();
  for (const VoiceFacts* f = kVoices; f->name; ++f) {
    cst_voice* voice = f->registerVoice(nullptr);
    if (!voice) continue;
    FliteMode m;
    m.facts = f;
    m.voice = voice;
    m.sampleRate = static_cast<uint32_t>(std::max(1, flite_get_param_int(voice->features, "sample_rate", 16000)));
    m.defaultStretch = flite_get_param_float(voice->features, "duration_stretch", 1.0f);
    if (m.defaultStretch <= 0.0f) m.defaultStretch = 1.0f;
    m.hasMeanFeature = feat_present(voice->features, "int_f0_target_mean");
    float mean = 100.0f;
    if (m.hasMeanFeature) {
      mean = flite_get_param_float(voice->features, "int_f0_target_mean", mean);
    } else if (feat_present(voice->features, "cg_db")) {
      mean = val_cg_db(feat_val(voice->features, "cg_db"))->f0_mean;
    }
    m.defaultPitch = static_cast<uint16_t>(std::clamp(mean + 0.5f, 1.0f, 65535.0f));
    m.pitchMin = m.pitchMax = m.defaultPitch;
    if (f->pitchControl) {
      m.pitchMin = static_cast<uint16_t>(std::max(1, m.defaultPitch / 2));
      m.pitchMax = static_cast<uint16_t>(m.defaultPitch + m.defaultPitch / 2);
    }
    m.defaultSpeed = std::clamp(static_cast<uint32_t>(f->wpmAtStretch1 / m.defaultStretch + 0.5f), kFliteSpeedMin,
                                kFliteSpeedMax);

    // Sound comes in chunks as it is made, and a reset is looked at before every utterance: a
    // long text neither waits for its whole synthesis nor outlasts a reset by more than one.
    cst_audio_streaming_info* asi = new_audio_streaming_info();
    asi->asc = streamChunk;
    feat_set(voice->features, "streaming_info", audio_streaming_info_val(asi));
    feat_set(voice->features, "utt_user_callback", uttfunc_val(beforeUtterance));
    feat_set(voice->features, "utt_break", breakfunc_val(breakUtterance));

    TTSMODEINFOA& info = m.info;
    info.gEngineID = modeGuid(0);
    info.gModeID = modeGuid(static_cast<uint16_t>(modes.size() + 1));
    setModeText(info.szMfgName, "Carnegie Mellon University");
    setModeText(info.szProductName, "Flite");
    setModeText(info.szModeName, std::string("Flite ") + f->name + " (" + f->method + ", " +
                                         std::to_string(m.sampleRate / 1000) + " kHz)");
    info.language.LanguageID = 0x0409;
    setModeText(info.language.szDialect, f->dialect);
    setModeText(info.szSpeaker, f->name);
    setModeText(info.szStyle, "Normal");
    info.wGender = f->gender;
    info.wAge = TTSAGE_ADULT;
    modes.push_back(m);
  }
#endif
  return modes;
}

const std::vector<FliteMode>& fliteModes() {
  static const auto* modes = new std::vector<FliteMode>(loadModes());
  return *modes;
}

// ---------------------------------------------------------------------------------------------
// The audio destination

// The default output. It is opened on the main thread when a mode is selected, in that mode's
// format (SDL keeps per-thread data for a thread that opens a device, which a synthesis thread
// would leave behind); the synthesis thread only writes. The lock is held around every call into
// the device, so that a block written and a reset never cross.
class FliteAudioDest final : public IAudioMultiMediaDevice {
 public:
  ~FliteAudioDest() override {
    std::lock_guard lock(mutex);
    device_.reset();  // resets and closes
  }

  std::mutex mutex;

  // Main thread, under `mutex`. A device that cannot be opened leaves every block dropped.
  void openFor(uint32_t rate) {
    if (device_ && rate == rate_) return;
    device_.reset();
    rate_ = rate;
    failed_ = false;
    device_ = makeWaveDevice();
    WaveFormat format{rate, 16, 1};
    if (device_->open(format, [](WaveHeader* h) { blockDone(h); }) != MMSYSERR_NOERROR) failed_ = true;
  }

  // Under `mutex`. False when the block was not queued: no sound device, or one that refused it.
  bool play(WaveHeader* header, uint32_t rate) {
    if (!device_ || failed_ || rate != rate_) return false;
    if (device_->prepare(header) != MMSYSERR_NOERROR) return false;
    return device_->write(header) == MMSYSERR_NOERROR;
  }

  // Under `mutex`. Every queued block comes back done before this returns.
  void reset() {
    if (device_ && !failed_) device_->reset();
  }

 private:
  static void blockDone(WaveHeader* header);

  std::unique_ptr<WaveDevice> device_;
  uint32_t rate_ = 0;
  bool failed_ = false;  // no device for this format: blocks are dropped
};

// ---------------------------------------------------------------------------------------------
// The engine instance

class FliteCentral;

// A block of samples on its way through the device; freed when it comes back.
struct AudioBlock {
  WaveHeader header;
  std::vector<int16_t> samples;
  FliteCentral* owner = nullptr;
  uint64_t generation = 0;
};

// The text being synthesised, as the stream callbacks see it.
struct SynthesisJob {
  FliteCentral* central = nullptr;
  uint64_t generation = 0;
  std::vector<int16_t> pending;  // samples not yet handed on
  uint32_t rate = 0;
};

[[maybe_unused]] SynthesisJob* activeJob = nullptr;  // under fliteLock

// The live instances, by number, for the notification messages (main thread only).
std::map<intptr_t, FliteCentral*>& liveCentrals() {
  static auto* live = new std::map<intptr_t, FliteCentral*>;
  return *live;
}

void deliverNotifications(uintptr_t, intptr_t id);

class FliteCentral final : public ITTSCentralA, public ITTSAttributesA {
 public:
  FliteCentral(const FliteMode& mode, std::shared_ptr<FliteAudioDest> audio)
      : mode_(mode), audio_(std::move(audio)), speed_(mode.defaultSpeed), pitch_(mode.defaultPitch) {
    static intptr_t serial = 0;
    id_ = ++serial;
    static bool handlerSet = false;
    if (!handlerSet) {
      consoleSetMessageHandler(WM_SAPI4_NOTIFY, deliverNotifications);
      handlerSet = true;
    }
    liveCentrals()[id_] = this;
    {
      std::lock_guard lock(audio_->mutex);
      audio_->openFor(mode_.sampleRate);
    }
    thread_ = std::thread([this] { work(); });
  }

  ~FliteCentral() override {
    {
      std::lock_guard lock(m_);
      quit_ = true;
      ++generation_;
    }
    wake_.notify_all();
    thread_.join();
    {
      // The blocks still queued come back now, while this instance can take them.
      std::lock_guard lock(audio_->mutex);
      audio_->reset();
    }
    liveCentrals().erase(id_);
  }

  bool Register(std::shared_ptr<ITTSNotifySinkA> sink, uint32_t& key) override {
    if (!sink) return false;
    key = nextKey_++;
    notifySinks_[key] = std::move(sink);
    return true;
  }

  bool UnRegister(uint32_t key) override { return notifySinks_.erase(key) > 0; }

  bool TextData(uint32_t characterSet, uint32_t, const char* text, size_t size,
                std::shared_ptr<ITTSBufNotifySink> bufSink) override {
    if (characterSet != CHARSET_TEXT || !text || size == 0) return false;
    Text t{ansi::toUtf8(engineText(std::string_view(text, strnlen(text, size)))), bufSink, speed_, pitch_};
    {
      std::lock_guard lock(m_);
      texts_.push_back(std::move(t));
      unfinished_.push_back({bufSink, false, 0});
      events_.push_back({Event::TextDataStarted, bufSink});
    }
    wake_.notify_all();
    postWake();
    return true;
  }

  bool AudioReset() override {
    {
      std::lock_guard audioLock(audio_->mutex);
      {
        std::lock_guard lock(m_);
        ++generation_;
        texts_.clear();
        // The dropped texts are finished with; their sinks hear it after whatever is still on
        // its way to them, so the counts they keep come out even.
        for (auto& u : unfinished_) events_.push_back({Event::TextDataDone, u.sink});
        unfinished_.clear();
        if (audioOn_) events_.push_back({Event::AudioStop, nullptr});
        audioOn_ = false;
        written_ = done_ = 0;
        queuedBytes_ = 0;
      }
      wake_.notify_all();
      audio_->reset();
    }
    postWake();
    return true;
  }

  ITTSAttributesA* QueryAttributes() override { return this; }

  // A text takes the speed and pitch in force when it is handed over, so changing them (or
  // probing their limits) never reaches a text already on its way.
  bool SpeedGet(uint32_t& speed) override {
    speed = speed_;
    return true;
  }
  bool SpeedSet(uint32_t speed) override {
    speed_ = std::clamp(speed, kFliteSpeedMin, kFliteSpeedMax);
    return true;
  }
  bool PitchGet(uint16_t& pitch) override {
    pitch = pitch_;
    return true;
  }
  bool PitchSet(uint16_t pitch) override {
    pitch_ = std::clamp(pitch, mode_.pitchMin, mode_.pitchMax);
    return true;
  }

  // Main thread, from the posted message: hands the waiting notifications to the sinks.
  void deliver() {
    std::deque<Event> events;
    {
      std::lock_guard lock(m_);
      events.swap(events_);
      wakePosted_ = false;
    }
    for (const Event& e : events) {
      switch (e.kind) {
        case Event::TextDataStarted:
          if (e.sink) e.sink->TextDataStarted(0);
          break;
        case Event::TextDataDone:
          if (e.sink) e.sink->TextDataDone(0, 0);
          break;
        case Event::AudioStart:
        case Event::AudioStop: {
          auto sinks = notifySinks_;  // a sink may unregister itself
          for (auto& [key, sink] : sinks) {
            if (e.kind == Event::AudioStart) sink->AudioStart(0);
            else sink->AudioStop(0);
          }
          break;
        }
      }
    }
  }

  // Any thread: the device has finished with a block, or never took it.
  void blockDone(AudioBlock* block) {
    {
      std::lock_guard lock(m_);
      if (block->generation == generation_) {
        ++done_;
        queuedBytes_ -= block->header.length;
        settle();
      }
    }
    delete block;
    wake_.notify_all();
    postWake();
  }

#if VOZUREDA_HAVE_FLITE
  // Synthesis thread, under fliteLock: a chunk of samples from Flite.
  int takeChunk(SynthesisJob& job, const cst_wave* w, int start, int size, int last) {
    if (cancelled(job.generation)) return CST_AUDIO_STREAM_STOP;
    uint32_t rate = static_cast<uint32_t>(w->sample_rate);
    if (!job.pending.empty() && rate != job.rate) flush(job);
    job.rate = rate;
    if (size > 0) job.pending.insert(job.pending.end(), w->samples + start, w->samples + start + size);
    // Blocks of a tenth of a second keep the first sound early and the device calls few.
    if (last || job.pending.size() >= rate / 10) flush(job);
    return cancelled(job.generation) ? CST_AUDIO_STREAM_STOP : CST_AUDIO_STREAM_CONT;
  }
#endif

  bool cancelled(uint64_t generation) {
    std::lock_guard lock(m_);
    return quit_ || generation != generation_;
  }

 private:
  struct Text {
    std::string utf8;
    std::shared_ptr<ITTSBufNotifySink> sink;
    uint32_t speed = 0;
    uint16_t pitch = 0;
  };
  // A text accepted and not yet done: queued, being synthesised, or playing.
  struct Unfinished {
    std::shared_ptr<ITTSBufNotifySink> sink;
    bool synthesised;
    uint64_t lastBlock;  // done once this many blocks have come back
  };
  struct Event {
    enum Kind { TextDataStarted, TextDataDone, AudioStart, AudioStop } kind;
    std::shared_ptr<ITTSBufNotifySink> sink;
  };

  // Synthesis waits while this much sound is queued ahead of what is heard (two seconds at 16 kHz).
  static constexpr size_t kMaxQueuedBytes = 2 * 16000 * 2;

  void work() {
    for (;;) {
      Text text;
      uint64_t generation;
      {
        std::unique_lock lock(m_);
        wake_.wait(lock, [this] { return quit_ || !texts_.empty(); });
        if (quit_) return;
        text = std::move(texts_.front());
        texts_.pop_front();
        generation = generation_;
      }
      synthesise(text, generation);
      {
        std::lock_guard lock(m_);
        if (generation == generation_) {
          for (auto& u : unfinished_) {
            if (!u.synthesised) {
              u.synthesised = true;
              u.lastBlock = written_;
              break;
            }
          }
          settle();
        }
      }
      postWake();
    }
  }

  void synthesise(const Text& text, uint64_t generation) {
#if VOZUREDA_HAVE_FLITE
    SynthesisJob job;
    job.central = this;
    job.generation = generation;
    {
      std::lock_guard flite(fliteLock());
      if (cancelled(generation)) return;
      cst_features* features = mode_.voice->features;
      flite_feat_set_float(features, "duration_stretch", static_cast<float>(mode_.facts->wpmAtStretch1) / text.speed);
      if (mode_.facts->pitchControl) {
        if (text.pitch == mode_.defaultPitch && !mode_.hasMeanFeature) flite_feat_remove(features, "int_f0_target_mean");
        else flite_feat_set_float(features, "int_f0_target_mean", text.pitch);
      }
      activeJob = &job;
      cst_tokenstream* ts = ts_open_string(text.utf8.c_str(), flite_get_param_string(features, "text_whitespace", nullptr),
                                           flite_get_param_string(features, "text_singlecharsymbols", nullptr),
                                           flite_get_param_string(features, "text_prepunctuation", nullptr),
                                           flite_get_param_string(features, "text_postpunctuation", nullptr));
      if (ts) flite_ts_to_speech(ts, mode_.voice, "none");  // closes the stream
      activeJob = nullptr;
    }
    flush(job);
#else
    (void)text;
    (void)generation;
#endif
  }

  // Hands the samples gathered so far to the device, waiting while too much is queued ahead.
  void flush(SynthesisJob& job) {
    if (job.pending.empty()) return;
    auto* block = new AudioBlock;
    block->samples.swap(job.pending);
    block->owner = this;
    block->generation = job.generation;
    block->header.data = reinterpret_cast<const uint8_t*>(block->samples.data());
    block->header.length = static_cast<uint32_t>(block->samples.size() * sizeof(int16_t));
    block->header.user = reinterpret_cast<uintptr_t>(block);
    {
      std::unique_lock lock(m_);
      wake_.wait(lock, [&] { return quit_ || job.generation != generation_ || queuedBytes_ < kMaxQueuedBytes; });
    }
    bool queued = false;
    {
      std::lock_guard audioLock(audio_->mutex);
      {
        std::lock_guard lock(m_);
        if (quit_ || job.generation != generation_) {
          delete block;
          return;
        }
        ++written_;
        queuedBytes_ += block->header.length;
        if (!audioOn_) {
          audioOn_ = true;
          events_.push_back({Event::AudioStart, nullptr});
        }
      }
      queued = audio_->play(&block->header, job.rate);
    }
    if (!queued) blockDone(block);  // no device: the block counts as played
    postWake();
  }

  // Under m_: the texts whose last block has come back are done; once nothing is left, the
  // audio stops.
  void settle() {
    while (!unfinished_.empty() && unfinished_.front().synthesised && done_ >= unfinished_.front().lastBlock) {
      events_.push_back({Event::TextDataDone, unfinished_.front().sink});
      unfinished_.pop_front();
    }
    if (audioOn_ && unfinished_.empty() && done_ == written_) {
      audioOn_ = false;
      events_.push_back({Event::AudioStop, nullptr});
    }
  }

  // One message at a time is on its way to the main thread; it takes every event waiting.
  void postWake() {
    {
      std::lock_guard lock(m_);
      if (events_.empty() || wakePosted_) return;
      wakePosted_ = true;
    }
    if (!consolePostMessage(WM_SAPI4_NOTIFY, 0, id_)) {
      // The queue stayed full: the next event tries again.
      std::lock_guard lock(m_);
      wakePosted_ = false;
    }
  }

  const FliteMode& mode_;
  std::shared_ptr<FliteAudioDest> audio_;
  intptr_t id_ = 0;
  // Main thread only.
  uint32_t speed_;
  uint16_t pitch_;
  std::map<uint32_t, std::shared_ptr<ITTSNotifySinkA>> notifySinks_;
  uint32_t nextKey_ = 1;

  std::mutex m_;
  std::condition_variable wake_;
  std::deque<Text> texts_;
  std::deque<Unfinished> unfinished_;
  uint64_t generation_ = 0;  // a reset or the end starts a new one: older work is dropped
  uint64_t written_ = 0, done_ = 0;  // blocks of this generation
  size_t queuedBytes_ = 0;
  bool audioOn_ = false;
  bool quit_ = false;
  std::deque<Event> events_;
  bool wakePosted_ = false;
  std::thread thread_;
};

void FliteAudioDest::blockDone(WaveHeader* header) {
  auto* block = reinterpret_cast<AudioBlock*>(header->user);
  block->owner->blockDone(block);
}

void deliverNotifications(uintptr_t, intptr_t id) {
  auto& live = liveCentrals();
  auto it = live.find(id);
  if (it != live.end()) it->second->deliver();  // an instance released since has nothing to say
}

#if VOZUREDA_HAVE_FLITE
int streamChunk(const cst_wave* w, int start, int size, int last, cst_audio_streaming_info*) {
  if (!activeJob) return CST_AUDIO_STREAM_STOP;
  return activeJob->central->takeChunk(*activeJob, w, start, size, last);
}

// Called before each utterance of a text: a reset since drops the rest of the text.
cst_utterance* beforeUtterance(cst_utterance* utt) {
  if (activeJob && !activeJob->central->cancelled(activeJob->generation)) return utt;
  delete_utterance(utt);
  return nullptr;
}

// Flite analyses a whole utterance before its first sound, and by itself ends one only at the end
// of a sentence or after 500 tokens, which for a line of letter-and-digit garbage without
// punctuation took minutes, deaf to a reset. A sentence longer than this many bytes is cut in
// two: its first sound then comes within about a second whatever the text.
constexpr size_t kUtteranceBytes = 400;

int breakUtterance(cst_tokenstream* ts, const char* token, cst_relation* tokens) {
  if (default_utt_break(ts, token, tokens)) return 1;
  size_t bytes = 0;
  for (cst_item* t = relation_head(tokens); t; t = item_next(t)) bytes += std::strlen(item_name(t)) + 1;
  return bytes >= kUtteranceBytes;
}
#endif

// ---------------------------------------------------------------------------------------------
// The enumerator and the platform

class FliteEnum final : public ITTSEnumA {
 public:
  bool Reset() override {
    next_ = 0;
    return true;
  }

  bool Next(uint32_t count, TTSMODEINFOA* modes, uint32_t* fetched) override {
    const auto& all = fliteModes();
    uint32_t n = 0;
    while (n < count && next_ < all.size()) modes[n++] = all[next_++].info;
    if (fetched) *fetched = n;
    return true;
  }

  bool Select(const GUID& modeId, std::unique_ptr<ITTSCentralA>& central,
              std::shared_ptr<IAudioMultiMediaDevice> audio) override {
    auto dest = std::dynamic_pointer_cast<FliteAudioDest>(audio);
    if (!dest) return false;
    for (const FliteMode& mode : fliteModes()) {
      if (mode.info.gModeID == modeId) {
        central.reset();  // one instance at a time speaks through the destination
        central = std::make_unique<FliteCentral>(mode, std::move(dest));
        return true;
      }
    }
    return false;
  }

 private:
  size_t next_ = 0;
};

class FlitePlatform final : public Sapi4Platform {
 public:
  std::shared_ptr<IAudioMultiMediaDevice> CreateAudioDest() override { return std::make_shared<FliteAudioDest>(); }
  std::unique_ptr<ITTSEnumA> CreateEnum() override {
    if (fliteModes().empty()) return nullptr;
    return std::make_unique<FliteEnum>();
  }
};

}  // namespace

std::shared_ptr<Sapi4Platform> makeFlitePlatform() { return std::make_shared<FlitePlatform>(); }
