// The MBROLA binding beside the mbrola program run on its own for each utterance (the floor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "synth/mbrola.h"

extern char** environ;

namespace {

const char* const kProgram = "/usr/bin/mbrola";
const char* const kBr4 = "/usr/share/mbrola/br4/br4";

// About ten words of speech: some 2.5 seconds.
std::vector<std::string> sentence() {
  const char* word[] = {"p 70", "a 120 50 210", "l 60", "a 100 50 190", "v 70", "r 50", "a 130 80 170", "_ 40"};
  std::vector<std::string> lines{"_ 100"};
  for (int w = 0; w < 10; ++w)
    for (const char* l : word) lines.emplace_back(l);
  lines.emplace_back("_ 200");
  return lines;
}

// Utterances of a server come tens of milliseconds apart at the least: the process started
// ahead has loaded its database by then. The pause is not measured.
void between() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The binding under measure, started once.
std::unique_ptr<DiphoneLibrary> library;

bool ready(benchmark::State& state) {
  if (!library && std::filesystem::exists(kProgram) && std::filesystem::exists(kBr4)) {
    library = makeMbrolaProcess();
    if (library && library->init(kBr4) != 0) library.reset();
    if (library) library->setNoError(1);
  }
  if (library) return true;
  state.SkipWithError("needs the mbrola program and the br4 database");
  return false;
}

// From the start of an utterance to its first samples, writing and reading as the voice does.
void BM_BindingFirstSamples(benchmark::State& state) {
  if (!ready(state)) return;
  auto lines = sentence();
  std::vector<int16_t> buffer(16000);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    library->reset();
    bool got = false;
    for (size_t i = 0; i < lines.size() && !got; ++i) {
      library->write(lines[i] + "\r\n");
      if (i + 1 == lines.size()) library->flush();
      got = library->read(buffer.data(), 16000) > 0;
    }
    if (!got) {
      library->flush();
      got = library->read(buffer.data(), 16000) > 0;
    }
    state.SetIterationTime(since(start));
    library->reset();
    between();
  }
}
BENCHMARK(BM_BindingFirstSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole utterance through the binding; the counter is its seconds of speech.
void BM_BindingWholeUtterance(benchmark::State& state) {
  if (!ready(state)) return;
  auto lines = sentence();
  std::vector<int16_t> buffer(16000);
  int64_t samples = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    library->reset();
    for (size_t i = 0; i < lines.size(); ++i) {
      library->write(lines[i] + "\r\n");
      if (i + 1 == lines.size()) library->flush();
      for (int got; (got = library->read(buffer.data(), 16000)) > 0;) samples += got;
    }
    state.SetIterationTime(since(start));
    between();
  }
  state.counters["speech_s"] = static_cast<double>(samples) / 16000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BindingWholeUtterance)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: mbrola started for the utterance, lines from a file, samples to /dev/null.
void BM_ProgramAlone(benchmark::State& state) {
  if (!std::filesystem::exists(kProgram) || !std::filesystem::exists(kBr4)) {
    state.SkipWithError("needs the mbrola program and the br4 database");
    return;
  }
  std::string pho = std::filesystem::temp_directory_path() / ("mbrolaBench-" + std::to_string(getpid()) + ".pho");
  {
    std::ofstream f(pho);
    for (auto& l : sentence()) f << l << "\n";
  }
  std::vector<std::string> args = {kProgram, "-e", kBr4, pho, "-.raw"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  std::filesystem::remove(pho);
}
BENCHMARK(BM_ProgramAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
