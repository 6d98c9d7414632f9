#include "engines/fliteLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#if VOZUREDA_HAVE_FLITE
extern "C" {
#include <flite/cst_cg.h>
#include <flite/flite.h>
}
#else
struct cst_voice;
#endif

namespace {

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
  int32_t gender;  // 1 female, 2 male
  const char* dialect;
  const char* method;      // how the voice makes its sound
  uint32_t wpmAtStretch1;  // measured on read English prose
  bool pitchControl;       // whether it follows int_f0_target_mean
};

// Voice order: the clearest voices first.
[[maybe_unused]] const VoiceFacts kVoices[] = {
#if VOZUREDA_FLITE_CMU_US_SLT
    {"slt", register_cmu_us_slt, 1, "American English", "clustergen", 200, true},
#endif
#if VOZUREDA_FLITE_CMU_US_KAL16
    {"kal16", register_cmu_us_kal16, 2, "American English", "diphone", 200, true},
#endif
#if VOZUREDA_FLITE_CMU_US_AWB
    {"awb", register_cmu_us_awb, 2, "Scottish English", "clustergen", 190, true},
#endif
#if VOZUREDA_FLITE_CMU_US_RMS
    {"rms", register_cmu_us_rms, 2, "American English", "clustergen", 170, false},
#endif
#if VOZUREDA_FLITE_CMU_US_KAL
    {"kal", register_cmu_us_kal, 2, "American English", "diphone", 200, true},
#endif
    {nullptr, nullptr, 0, nullptr, nullptr, 0, false},
};

// A voice as loaded: Flite's object and what the synthesis needs of it.
struct LoadedVoice {
  const VoiceFacts* facts = nullptr;
  cst_voice* voice = nullptr;
  bool hasMeanFeature = false;  // the voice sets int_f0_target_mean itself
};

// The text being synthesised, as Flite's callbacks see it.
struct Job {
  const FliteSampleSink& sink;
  const std::function<bool()>& cancelled;
  bool stopped = false;  // the sink refused samples, or the text was cancelled
  int utterances = 0;    // begun so far
  bool split = false;      // the first utterance was cut short
  bool quietLead = false;  // the utterance in hand goes on the one before: its leading pause is cut
  size_t leadKept = 0;     // samples of that pause let through

  bool goOn() {
    if (!stopped && cancelled()) stopped = true;
    return !stopped;
  }
};

[[maybe_unused]] Job* activeJob = nullptr;  // under the library's lock

#if VOZUREDA_HAVE_FLITE
// A text's first words are an utterance of their own (see breakUtterance). The next utterance's
// leading pause is then cut to kSplitPauseMs; what is quieter than kQuietLevel counts as pause.
constexpr size_t kFirstUtteranceWords = 3;
constexpr size_t kSplitPauseMs = 20;
constexpr int kQuietLevel = 200;

// A chunk of samples from Flite, on its way to the sink.
int streamChunk(const cst_wave* w, int start, int size, int, cst_audio_streaming_info*) {
  if (!activeJob || !activeJob->goOn()) return CST_AUDIO_STREAM_STOP;
  if (size <= 0) return CST_AUDIO_STREAM_CONT;
  const short* samples = w->samples + start;
  if (activeJob->quietLead) {
    // The pause a voice puts before every utterance is cut to a short one after a split.
    const size_t keep = static_cast<size_t>(w->sample_rate) * kSplitPauseMs / 1000;
    int quiet = 0;
    while (quiet < size && std::abs(samples[quiet]) <= kQuietLevel) ++quiet;
    const int pass = static_cast<int>(std::min<size_t>(static_cast<size_t>(quiet), keep - std::min(keep, activeJob->leadKept)));
    activeJob->leadKept += static_cast<size_t>(pass);
    if (quiet < size) activeJob->quietLead = false;
    const int skip = quiet - pass;
    samples += skip;
    size -= skip;
    if (size <= 0) return CST_AUDIO_STREAM_CONT;
  }
  if (!activeJob->sink(static_cast<uint32_t>(w->sample_rate), samples, static_cast<size_t>(size))) {
    activeJob->stopped = true;
    return CST_AUDIO_STREAM_STOP;
  }
  return CST_AUDIO_STREAM_CONT;
}

// Called before each utterance of a text: a cancellation since drops the rest of the text.
cst_utterance* beforeUtterance(cst_utterance* utt) {
  if (activeJob && activeJob->goOn()) {
    activeJob->quietLead = activeJob->utterances++ == 1 && activeJob->split;
    activeJob->leadKept = 0;
    return utt;
  }
  delete_utterance(utt);
  return nullptr;
}

// Flite analyses a whole utterance before its first sound, and by itself ends one only at the end
// of a sentence or after 500 tokens, which for a line of letter-and-digit garbage without
// punctuation took minutes, deaf to a stop. A sentence longer than this many bytes is cut in
// two: its first sound then comes within about a second whatever the text.
constexpr size_t kUtteranceBytes = 400;

int breakUtterance(cst_tokenstream* ts, const char* token, cst_relation* tokens) {
  if (default_utt_break(ts, token, tokens)) return 1;
  size_t bytes = 0, count = 0;
  for (cst_item* t = relation_head(tokens); t; t = item_next(t), ++count) bytes += std::strlen(item_name(t)) + 1;
  // The first sound waits for the analysis of the whole first utterance (about 15 ms a word for
  // slt): a text's first words are an utterance of their own, so that it starts at once.
  if (activeJob && activeJob->utterances == 0 && count >= kFirstUtteranceWords) {
    activeJob->split = true;
    return 1;
  }
  return bytes >= kUtteranceBytes;
}
#endif

class SystemFliteLibrary final : public FliteLibrary {
 public:
  SystemFliteLibrary() {
#if VOZUREDA_HAVE_FLITE
    std::lock_guard lock(mutex_);
    flite_init();
    for (const VoiceFacts* f = kVoices; f->name; ++f) {
      cst_voice* voice = f->registerVoice(nullptr);
      if (!voice) continue;
      FliteVoiceRecord record;
      record.name = f->name;
      record.gender = f->gender;
      record.dialect = f->dialect;
      record.method = f->method;
      record.pitchControl = f->pitchControl;
      record.sampleRate =
          static_cast<uint32_t>(std::max(1, flite_get_param_int(voice->features, "sample_rate", 16000)));
      float stretch = flite_get_param_float(voice->features, "duration_stretch", 1.0f);
      if (stretch <= 0.0f) stretch = 1.0f;
      record.speed = std::max(static_cast<uint32_t>(f->wpmAtStretch1 / stretch + 0.5f), 1u);
      LoadedVoice loaded{f, voice, feat_present(voice->features, "int_f0_target_mean") != 0};
      float mean = 100.0f;
      if (loaded.hasMeanFeature) {
        mean = flite_get_param_float(voice->features, "int_f0_target_mean", mean);
      } else if (feat_present(voice->features, "cg_db")) {
        mean = val_cg_db(feat_val(voice->features, "cg_db"))->f0_mean;
      }
      record.pitch = static_cast<uint16_t>(std::clamp(mean + 0.5f, 1.0f, 65535.0f));

      // Sound comes in chunks as it is made, and a cancellation is looked at before every
      // utterance: a long text neither waits for its whole synthesis nor outlasts a stop by more
      // than one chunk.
      cst_audio_streaming_info* asi = new_audio_streaming_info();
      asi->asc = streamChunk;
      feat_set(voice->features, "streaming_info", audio_streaming_info_val(asi));
      feat_set(voice->features, "utt_user_callback", uttfunc_val(beforeUtterance));
      feat_set(voice->features, "utt_break", breakfunc_val(breakUtterance));
      records_.push_back(std::move(record));
      loaded_.push_back(loaded);
    }
#endif
  }

  const std::vector<FliteVoiceRecord>& voices() const override { return records_; }

  void synthesize([[maybe_unused]] size_t voice, [[maybe_unused]] const std::string& utf8,
                  [[maybe_unused]] uint32_t speed, [[maybe_unused]] uint16_t pitch,
                  [[maybe_unused]] const FliteSampleSink& sink,
                  [[maybe_unused]] const std::function<bool()>& cancelled) override {
#if VOZUREDA_HAVE_FLITE
    if (voice >= loaded_.size()) return;
    Job job{sink, cancelled};
    // Flite keeps its voices' settings in shared feature lists: one utterance at a time.
    std::lock_guard lock(mutex_);
    if (!job.goOn()) return;
    const LoadedVoice& v = loaded_[voice];
    cst_features* features = v.voice->features;
    flite_feat_set_float(features, "duration_stretch", static_cast<float>(v.facts->wpmAtStretch1) / std::max(speed, 1u));
    if (v.facts->pitchControl) {
      // A voice without a mean of its own speaks at its own pitch with the feature gone; kal
      // and kal16 set theirs, which is only ever changed.
      if (pitch == records_[voice].pitch && !v.hasMeanFeature) flite_feat_remove(features, "int_f0_target_mean");
      else flite_feat_set_float(features, "int_f0_target_mean", pitch);
    }
    activeJob = &job;
    cst_tokenstream* ts = ts_open_string(utf8.c_str(), flite_get_param_string(features, "text_whitespace", nullptr),
                                         flite_get_param_string(features, "text_singlecharsymbols", nullptr),
                                         flite_get_param_string(features, "text_prepunctuation", nullptr),
                                         flite_get_param_string(features, "text_postpunctuation", nullptr));
    if (ts) flite_ts_to_speech(ts, v.voice, "none");  // closes the stream
    activeJob = nullptr;
#endif
  }

 private:
  std::mutex mutex_;
  std::vector<FliteVoiceRecord> records_;
  std::vector<LoadedVoice> loaded_;
};

}  // namespace

std::shared_ptr<FliteLibrary> systemFliteLibrary() {
  // Never destroyed: a synthesis may still be running while the process exits.
  static auto* library = new std::shared_ptr<FliteLibrary>(std::make_shared<SystemFliteLibrary>());
  if ((*library)->voices().empty()) return nullptr;
  return *library;
}
