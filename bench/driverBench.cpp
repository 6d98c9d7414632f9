// The built-in voice from text to samples for the audio sink, beside the mbrola program run
// alone on the same phoneme lines (the floor) and beside `espeak-ng -v mb-br4` on the same text
// (the peer). Two measures each: the time to the first 4096 bytes of samples of a ten-word
// sentence, and the synthesis time per second of speech of a long text (counter s_per_speech_s).
//
// Runs on the project's data/ when it holds the five rule files, otherwise on the small fixture
// voice of the tests. No sound device is involved: the samples end where the sink would take them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ansi.h"
#include "common/speechText.h"
#include "audio/audioSink.h"
#include "synth/builtinConfig.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"
#include "synth/voice.h"
#include "audio/wavStream.h"
#include "tests/synth/fixtureVoice.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kMbrola = "/usr/bin/mbrola";
const char* const kBr4 = "/usr/share/mbrola/br4/br4";
const char* const kEspeak = "/usr/bin/espeak-ng";
// Ten words.
const char* const kSentence = "O menino comprou dez p\xE3" "es quentes na padaria da esquina.";

std::string gDataDir;
std::string gLongText;
bool gReady = false;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The binding starts the next mbrola process ahead; a server's utterances come tens of
// milliseconds apart at the least, so the benchmark leaves it that long. Not measured.
void between() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string dataDir() {
  std::string data = std::string(VOZUREDA_SOURCE_DIR) + "/data/";
  bool complete = true;
  for (const char* ext : {".nrl", ".exc", ".abr", ".pro", ".dfn"})
    complete = complete && std::filesystem::exists(data + "portug" + ext);
  if (complete) return data;
  std::string templ = (std::filesystem::temp_directory_path() / "velisa-driver-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  fixtureVoice::write(templ + "/");
  return templ + "/";
}

// The long text: the read paragraph of bench/data, one line.
std::string longText() {
  std::string text = ansi::speechTextFromUtf8(slurp(std::string(VOZUREDA_SOURCE_DIR) + "/bench/data/paragrafo.txt"));
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::shared_ptr<Voice> gVoice;
constexpr SpeechFactors kFactors{0.8, 1.0, 1.0};  // as the server's rate 0 and pitch 0
PhoneLineCarry gCarry;

// Speaks as the server's queue does, into `sink`.
void speak(const std::string& text, AudioSink& sink) { gVoice->speak(text, kFactors, gCarry, sink, sink.epoch()); }

bool ready(benchmark::State& state) {
  if (!gReady) {
    if (!std::filesystem::exists(kMbrola) || !std::filesystem::exists(kBr4)) {
      state.SkipWithError("needs the mbrola program and the br4 database (packages mbrola, mbrola-br4)");
      return false;
    }
    gDataDir = dataDir();
    gLongText = longText();
    std::string error;
    gVoice = Voice::load(kBr4, ruleFiles({"br4", gDataDir, "portug"}), error);
    if (!gVoice) {
      state.SkipWithError(("the voice did not start: " + error).c_str());
      return false;
    }
    gReady = true;
  }
  return true;
}

// ---- A child process with its output read through a pipe ----

struct Run {
  double firstBlock = -1;  // seconds until `firstBytes` bytes of output had come
  double whole = 0;        // seconds until the output ended
  size_t bytes = 0;
};

// Runs `args`, writes `input` on its standard input, reads its output to the end.
Run runProgram(const std::vector<std::string>& args, const std::string& input, size_t firstBytes) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> store(args);
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  Run run;
  auto start = Clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) std::abort();
  // The input is small enough for the pipe: written at once, then closed.
  size_t written = 0;
  while (written < input.size()) {
    ssize_t w = write(in[1], input.data() + written, input.size() - written);
    if (w <= 0) break;
    written += static_cast<size_t>(w);
  }
  close(in[1]);
  char buffer[65536];
  for (ssize_t r; (r = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.bytes += static_cast<size_t>(r);
    if (run.firstBlock < 0 && run.bytes >= firstBytes) run.firstBlock = since(start);
  }
  run.whole = since(start);
  if (run.firstBlock < 0) run.firstBlock = run.whole;
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return run;
}

// The lines the driver would send for the text, on the voice data it speaks with.
std::string phoFile(const std::string& text) {
  static const VoiceData voice = [] {
    VoiceData v;
    if (loadVoiceData(ruleFiles({"br4", gDataDir, "portug"}), v)) std::abort();
    return v;
  }();
  PhoneLineCarry carry;
  std::string pho;
  for (const PhoneLine& l : textToPhonemeLines(voice, carry, text, 0.8, 1.0)) pho += formatPhoneLine(l) + "\n";
  return pho;
}

void setSpeechCounters(benchmark::State& state, double seconds, double speech) {
  state.counters["speech_s"] = speech / static_cast<double>(state.iterations());
  state.counters["s_per_speech_s"] = speech > 0 ? seconds / speech : 0;
}

// ---- The driver ----

// What the driver first hands over, and when: the bytes every peer below is timed to.
constexpr size_t kFirstBytes = 4096;

// Takes every sample at once, noting when the first ones came.
class TimingSink final : public AudioSink {
 public:
  uint64_t epoch() override { return 0; }
  bool open(uint32_t) override { return true; }
  bool write(uint64_t, uint32_t, const int16_t*, size_t count) override {
    if (bytes < kFirstBytes && bytes + 2 * count >= kFirstBytes) first = Clock::now();
    bytes += 2 * count;
    return true;
  }
  void mark(uint64_t, std::function<void(bool)> reached) override { reached(true); }
  void purge() override {}
  bool playing() override { return false; }
  bool drain(std::chrono::milliseconds) override { return true; }

  size_t bytes = 0;
  Clock::time_point first;
};

void BM_DriverFirstSamples(benchmark::State& state) {
  if (!ready(state)) return;
  auto sink = std::make_shared<TimingSink>();
  for (auto _ : state) {
    sink->bytes = 0;
    auto start = Clock::now();
    speak(kSentence, *sink);
    state.SetIterationTime(std::chrono::duration<double>(sink->first - start).count());
    between();
  }
}
BENCHMARK(BM_DriverFirstSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DriverLongText(benchmark::State& state) {
  if (!ready(state)) return;
  auto sink = std::make_shared<TimingSink>();
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    speak(gLongText, *sink);
    double t = since(start);
    state.SetIterationTime(t);
    total += t;
    between();
  }
  setSpeechCounters(state, total, static_cast<double>(sink->bytes) / 2 / gVoice->sampleRate());
}
BENCHMARK(BM_DriverLongText)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The floor: mbrola alone on the same lines, started for each utterance ----

void BM_MbrolaAloneFirstSamples(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string pho = phoFile(kSentence);
  for (auto _ : state) {
    Run run = runProgram({kMbrola, "-e", kBr4, "-", "-.raw"}, pho, kFirstBytes);
    state.SetIterationTime(run.firstBlock);
  }
}
BENCHMARK(BM_MbrolaAloneFirstSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MbrolaAloneLongText(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string pho = phoFile(gLongText);
  double total = 0, speech = 0;
  for (auto _ : state) {
    Run run = runProgram({kMbrola, "-e", kBr4, "-", "-.raw"}, pho, kFirstBytes);
    state.SetIterationTime(run.whole);
    total += run.whole;
    speech += static_cast<double>(run.bytes) / 2 / 16000;
  }
  setSpeechCounters(state, total, speech);
}
BENCHMARK(BM_MbrolaAloneLongText)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The peer: eSpeak NG speaking through the same MBROLA voice ----

bool peerReady(benchmark::State& state) {
  static int available = -1;
  if (available < 0) {
    available = 0;
    if (std::filesystem::exists(kEspeak)) {
      Run probe = runProgram({kEspeak, "-v", "mb-br4", "--stdout", "teste"}, "", 1);
      available = probe.bytes > 44 + 1000;
    }
  }
  if (!available) state.SkipWithError("needs espeak-ng with its mb-br4 voice (packages espeak-ng, mbrola-br4)");
  return available;
}

// eSpeak NG's WAV on standard output: a 44-byte header, then 16-bit mono samples.
Run runPeer(const std::string& text, size_t firstBytes) {
  return runProgram({kEspeak, "-v", "mb-br4", "--stdout", ansi::toUtf8(text)}, "", kWavHeaderSize + firstBytes);
}

void BM_EspeakMbrolaFirstSamples(benchmark::State& state) {
  if (!ready(state) || !peerReady(state)) return;
  for (auto _ : state) state.SetIterationTime(runPeer(kSentence, kFirstBytes).firstBlock);
}
BENCHMARK(BM_EspeakMbrolaFirstSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EspeakMbrolaLongText(benchmark::State& state) {
  if (!ready(state) || !peerReady(state)) return;
  double total = 0, speech = 0;
  for (auto _ : state) {
    Run run = runPeer(gLongText, kFirstBytes);
    state.SetIterationTime(run.whole);
    total += run.whole;
    speech += static_cast<double>(run.bytes - kWavHeaderSize) / 2 / 16000;
  }
  setSpeechCounters(state, total, speech);
}
BENCHMARK(BM_EspeakMbrolaLongText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gDataDir.empty() && gDataDir.find("velisa-driver-bench-") != std::string::npos) {
    std::error_code ignored;  // a leftover temporary folder harms nobody
    std::filesystem::remove_all(gDataDir, ignored);
  }
  gVoice.reset();
  return 0;
}
