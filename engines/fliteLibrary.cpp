#include "engines/fliteLibrary.h"

#include <algorithm>
#include <cstdlib>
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
#include "common/eventLoop.h"
#include "synth/audioSink.h"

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
    m.defaultSpeed = std::max(static_cast<uint32_t>(f->wpmAtStretch1 / m.defaultStretch + 0.5f), 1u);

    // Sound comes in chunks as it is made, and a reset is looked at before every utterance: a
    // long text neither waits for its whole synthesis nor outlasts a reset by more than one.
    cst_audio_streaming_info* asi = new_audio_streaming_info();
    asi->asc = streamChunk;
    feat_set(voice->features, "streaming_info", audio_streaming_info_val(asi));
    feat_set(voice->features, "utt_user_callback", uttfunc_val(beforeUtterance));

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

// The default output: the process's audio sink. It carries nothing of its own; an engine
// instance is selected for one.
class FliteAudioDest final : public IAudioMultiMediaDevice {};

// ---------------------------------------------------------------------------------------------
// The engine instance

class FliteCentral;

// What a synthesis and the sink's marks share with the instance, and outlive it if need be.
struct CentralShared {
  struct Event {
    enum Kind { TextDataStarted, TextDataDone, AudioStart, AudioStop } kind;
    std::shared_ptr<ITTSBufNotifySink> sink;
  };
  // A text accepted and not yet done: queued, being synthesised, or playing.
  struct Unfinished {
    uint64_t id;
    std::shared_ptr<ITTSBufNotifySink> sink;
  };

  std::mutex m;
  uint64_t generation = 0;  // a reset or the end starts a new one: older work is dropped
  bool quit = false;
  std::deque<Unfinished> unfinished;
  bool audioOn = false;
  std::deque<Event> events;
  bool wakePosted = false;
  FliteCentral* central = nullptr;  // main thread only; null once the instance is gone

  // Under m: a text is finished with; once nothing is left, the audio stops.
  void textDone(uint64_t id) {
    auto it = std::find_if(unfinished.begin(), unfinished.end(), [&](const Unfinished& u) { return u.id == id; });
    if (it == unfinished.end()) return;
    events.push_back({Event::TextDataDone, it->sink});
    unfinished.erase(it);
    if (audioOn && unfinished.empty()) {
      audioOn = false;
      events.push_back({Event::AudioStop, nullptr});
    }
  }
};

void postWake(const std::shared_ptr<CentralShared>& shared);

// The text being synthesised, as the stream callbacks see it.
struct SynthesisJob {
  SynthesisJob(std::shared_ptr<CentralShared> s, uint64_t g, uint64_t epoch)
      : shared(std::move(s)), generation(g), sound(audioSink(), epoch) {}
  std::shared_ptr<CentralShared> shared;
  uint64_t generation = 0;
  TextSound sound;       // slt begins every text with a fifth of a second of silence: cut short
  bool refused = false;  // the sink refused samples: a purge came

  bool cancelled() {
    if (refused) return true;
    std::lock_guard lock(shared->m);
    return shared->quit || generation != shared->generation;
  }
};

[[maybe_unused]] SynthesisJob* activeJob = nullptr;  // under fliteLock

class FliteCentral final : public ITTSCentralA, public ITTSAttributesA {
 public:
  FliteCentral(const FliteMode& mode, std::shared_ptr<FliteAudioDest> audio)
      : mode_(mode), audio_(std::move(audio)), speed_(mode.defaultSpeed), pitch_(mode.defaultPitch) {
    shared_->central = this;
    thread_ = std::thread([this] { work(); });
  }

  ~FliteCentral() override {
    bool spoke;
    {
      std::lock_guard lock(shared_->m);
      shared_->quit = true;
      ++shared_->generation;
      spoke = spoke_;
    }
    wake_.notify_all();
    if (spoke) audioSink().purge();  // its sound goes with it
    thread_.join();
    shared_->central = nullptr;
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
    Text t{ansi::toUtf8(std::string_view(text, strnlen(text, size))), speed_, pitch_, audioSink().epoch(), 0};
    {
      std::lock_guard lock(shared_->m);
      t.id = nextTextId_++;
      shared_->unfinished.push_back({t.id, bufSink});
      texts_.push_back(std::move(t));
      shared_->events.push_back({CentralShared::Event::TextDataStarted, bufSink});
      spoke_ = true;
    }
    wake_.notify_all();
    postWake(shared_);
    return true;
  }

  // Drops the text queued and being synthesised, and silences the sink, at once.
  bool AudioReset() override {
    bool spoke;
    {
      std::lock_guard lock(shared_->m);
      ++shared_->generation;
      texts_.clear();
      // The dropped texts are finished with; their sinks hear it after whatever is still on
      // its way to them, so the counts they keep come out even.
      for (auto& u : shared_->unfinished) shared_->events.push_back({CentralShared::Event::TextDataDone, u.sink});
      shared_->unfinished.clear();
      if (shared_->audioOn) shared_->events.push_back({CentralShared::Event::AudioStop, nullptr});
      shared_->audioOn = false;
      spoke = spoke_;
    }
    wake_.notify_all();
    if (spoke) audioSink().purge();
    postWake(shared_);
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
    speed_ = std::clamp(speed, fliteSpeedMin(mode_.defaultSpeed), fliteSpeedMax(mode_.defaultSpeed));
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

  // Main thread, from the posted job: hands the waiting notifications to the sinks.
  void deliver() {
    std::deque<CentralShared::Event> events;
    {
      std::lock_guard lock(shared_->m);
      events.swap(shared_->events);
      shared_->wakePosted = false;
    }
    for (const auto& e : events) {
      switch (e.kind) {
        case CentralShared::Event::TextDataStarted:
          if (e.sink) e.sink->TextDataStarted(0);
          break;
        case CentralShared::Event::TextDataDone:
          if (e.sink) e.sink->TextDataDone(0, 0);
          break;
        case CentralShared::Event::AudioStart:
        case CentralShared::Event::AudioStop: {
          auto sinks = notifySinks_;  // a sink may unregister itself
          for (auto& [key, sink] : sinks) {
            if (e.kind == CentralShared::Event::AudioStart) sink->AudioStart(0);
            else sink->AudioStop(0);
          }
          break;
        }
      }
    }
  }

#if VOZUREDA_HAVE_FLITE
  // Synthesis thread, under fliteLock: a chunk of samples from Flite, on its way to the sink.
  int takeChunk(SynthesisJob& job, const cst_wave* w, int start, int size, int) {
    if (job.cancelled()) return CST_AUDIO_STREAM_STOP;
    const auto rate = static_cast<uint32_t>(w->sample_rate);
    const int16_t* samples = w->samples + start;
    const size_t count = size > 0 ? static_cast<size_t>(size) : 0;
    if (count == 0) return CST_AUDIO_STREAM_CONT;
    {
      std::lock_guard lock(shared_->m);
      if (job.generation != shared_->generation) return CST_AUDIO_STREAM_STOP;
      if (!shared_->audioOn) {
        shared_->audioOn = true;
        shared_->events.push_back({CentralShared::Event::AudioStart, nullptr});
      }
    }
    postWake(shared_);
    if (!job.sound.write(rate, samples, count)) {
      job.refused = true;
      return CST_AUDIO_STREAM_STOP;
    }
    return CST_AUDIO_STREAM_CONT;
  }
#endif

 private:
  struct Text {
    std::string utf8;
    uint32_t speed = 0;
    uint16_t pitch = 0;
    uint64_t epoch = 0;
    uint64_t id = 0;
  };

  void work() {
    for (;;) {
      Text text;
      uint64_t generation;
      {
        std::unique_lock lock(shared_->m);
        wake_.wait(lock, [this] { return shared_->quit || !texts_.empty(); });
        if (shared_->quit) return;
        text = std::move(texts_.front());
        texts_.pop_front();
        generation = shared_->generation;
      }
      synthesise(text, generation);
      // The text is done once its last sample has been heard.
      audioSink().mark(text.epoch, [shared = shared_, id = text.id, generation](bool) {
        {
          std::lock_guard lock(shared->m);
          if (generation != shared->generation) return;  // a reset has answered for it
          shared->textDone(id);
        }
        postWake(shared);
      });
    }
  }

  void synthesise(const Text& text, uint64_t generation) {
#if VOZUREDA_HAVE_FLITE
    SynthesisJob job(shared_, generation, text.epoch);
    std::lock_guard flite(fliteLock());
    if (job.cancelled()) return;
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
#else
    (void)text;
    (void)generation;
#endif
  }

  const FliteMode& mode_;
  std::shared_ptr<FliteAudioDest> audio_;
  std::shared_ptr<CentralShared> shared_ = std::make_shared<CentralShared>();
  // Main thread only.
  uint32_t speed_;
  uint16_t pitch_;
  std::map<uint32_t, std::shared_ptr<ITTSNotifySinkA>> notifySinks_;
  uint32_t nextKey_ = 1;

  // Under shared_->m.
  std::condition_variable wake_;
  std::deque<Text> texts_;
  uint64_t nextTextId_ = 1;
  bool spoke_ = false;  // a text was accepted once: the sink is ours to purge
  std::thread thread_;
};

// One job at a time is on its way to the main thread; it takes every event waiting.
void postWake(const std::shared_ptr<CentralShared>& shared) {
  {
    std::lock_guard lock(shared->m);
    if (shared->events.empty() || shared->wakePosted) return;
    shared->wakePosted = true;
  }
  loopPost([shared] {
    // An instance released since has nothing to say.
    if (shared->central) shared->central->deliver();
  });
}

#if VOZUREDA_HAVE_FLITE
int streamChunk(const cst_wave* w, int start, int size, int last, cst_audio_streaming_info*) {
  if (!activeJob || !activeJob->shared->central) return CST_AUDIO_STREAM_STOP;
  return activeJob->shared->central->takeChunk(*activeJob, w, start, size, last);
}

// Called before each utterance of a text: a reset since drops the rest of the text.
cst_utterance* beforeUtterance(cst_utterance* utt) {
  if (activeJob && !activeJob->cancelled()) return utt;
  delete_utterance(utt);
  return nullptr;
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

uint32_t fliteSpeedMin(uint32_t ownSpeed) {
  return std::max(1u, static_cast<uint32_t>(ownSpeed * kFliteSlowestShare + 0.5));
}

uint32_t fliteSpeedMax(uint32_t ownSpeed) { return 2 * ownSpeed - fliteSpeedMin(ownSpeed); }
