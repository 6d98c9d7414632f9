// velisa's text in and sound out: texts read a line or a sentence at a time (also one without line
// breaks, and from what cannot be read), the WAV written as the sound is made (a pipe with unknown
// lengths, a file with its real ones, none past what its header can say), and a failed output
// that ends with a message and status 1.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "synth/textLines.h"
#include "audio/wavStream.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kVelisa = VOZUREDA_BINARY_DIR "/velisa";
const std::string kRun = "ORIVEL_WINDIR=/nonexistent SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + kVelisa +
                         "' --data '" VOZUREDA_SOURCE_DIR "/data' ";

bool voiceInstalled() { return access("/usr/bin/mbrola", X_OK) == 0 && access("/usr/share/mbrola/br4/br4", R_OK) == 0; }

uint32_t u32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---- texts in ----

TEST(TextLines, ALongLineIsCutAfterASentenceElseABlankElseAWholeCharacter) {
  struct Case {
    std::string text;
    size_t longest;
    size_t first;  // bytes of the first piece
  };
  const Case cases[] = {
      {"curta", 10, 5},
      {"Um dia. Outro dia. Mais", 20, 19},      // after the last sentence's end within the bound
      {"Sim! N\xC3\xA3o? Talvez; mas", 18, 18},  // ! ? and ; end sentences too
      {"Sim! N\xC3\xA3o? Talvez", 16, 11},
      {"Um dia. Outro", 7, 7},                  // a sentence ending just at the bound
      {"sem fim de frase aqui", 12, 11},         // no sentence: after the last blank
      {"abcdefghijkl", 5, 5},                    // no blank: at the bound
      {"ab\xC3\xA7\xC3\xA3" "cd", 4, 4},         // never inside a character: "ab" + "ç" is 4 bytes
      {"ab\xC3\xA7\xC3\xA3" "cd", 3, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(firstPieceLength(c.text, c.longest), c.first) << c.text;
}

TEST(TextLines, LinesComeWholeAndALineWithoutEndComesInPieces) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "primeira\r\nsegunda\n";
  for (int i = 0; i < 20; ++i) input += "Frase " + std::to_string(i) + ". ";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  TextLines lines(fds[0], 40);
  std::vector<std::string> got;
  std::string line;
  while (lines.next(line)) got.push_back(line);
  close(fds[0]);
  EXPECT_EQ(lines.error(), 0);
  ASSERT_GT(got.size(), 4u);
  EXPECT_EQ(got[0], "primeira");
  EXPECT_EQ(got[1], "segunda");
  std::string rest;
  for (size_t i = 2; i < got.size(); ++i) {
    EXPECT_LE(got[i].size(), 40u);
    EXPECT_TRUE(got[i].ends_with(". ") || i + 1 == got.size()) << got[i];
    rest += got[i];
  }
  EXPECT_EQ(rest, input.substr(input.find("Frase")));  // nothing lost, nothing added
}

TEST(TextLines, WhatCannotBeReadIsAnErrorNotAnEmptyText) {
  for (const char* path : {"/tmp", "/proc/self/mem"}) {
    int fd = open(path, O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    TextLines lines(fd);
    std::string line;
    EXPECT_FALSE(lines.next(line)) << path;
    EXPECT_NE(lines.error(), 0) << path;
    close(fd);
  }
}

// ---- sound out ----

TEST(WavStream, AFileGetsItsLengthsAPipeUnknownOnes) {
  const std::vector<int16_t> samples(1000, 0x1234);
  const std::string path = "/tmp/wavStream-" + std::to_string(getpid()) + ".wav";
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WavStream wav(fd, path);
    EXPECT_TRUE(wav.write(0, 22050, samples.data(), samples.size()));
    EXPECT_TRUE(wav.write(0, 22050, samples.data(), samples.size()));
    EXPECT_TRUE(wav.finish(16000));
    close(fd);
  }
  const std::string file = slurp(path);
  std::remove(path.c_str());
  ASSERT_EQ(file.size(), 44u + 4000);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(file, 4), file.size() - 8);
  EXPECT_EQ(u32(file, 24), 22050u);  // the rate of the samples, not of finish()
  EXPECT_EQ(u32(file, 40), 4000u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WavStream piped(fds[1], "pipe");
  EXPECT_TRUE(piped.write(0, 16000, samples.data(), samples.size()));
  EXPECT_TRUE(piped.finish(16000));
  close(fds[1]);
  std::string stream(44 + 2000 + 1, '\0');
  stream.resize(static_cast<size_t>(read(fds[0], stream.data(), stream.size())));
  close(fds[0]);
  ASSERT_EQ(stream.size(), 44u + 2000);
  EXPECT_EQ(u32(stream, 4), 0xFFFFFFFFu);
  EXPECT_EQ(u32(stream, 40), 0xFFFFFFFFu);
  EXPECT_EQ(stream.substr(36, 4), "data");
}

TEST(WavStream, AFileIsRefusedMoreThanItsHeaderCanSayAndSaysSo) {
  const std::vector<int16_t> samples(1000, 0x0101);
  const std::string path = "/tmp/wavStream-full-" + std::to_string(getpid()) + ".wav";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WavStream wav(fd, path, 3000);  // the bound of a real file is 4 GiB
  EXPECT_TRUE(wav.write(0, 16000, samples.data(), samples.size()));
  EXPECT_FALSE(wav.write(0, 16000, samples.data(), samples.size()));
  EXPECT_NE(wav.failed().find("4 GiB"), std::string::npos) << wav.failed();
  EXPECT_FALSE(wav.write(0, 16000, samples.data(), samples.size()));
  EXPECT_FALSE(wav.finish(16000));
  close(fd);
  const std::string file = slurp(path);
  std::remove(path.c_str());
  ASSERT_EQ(file.size(), 44u + 3000);
  EXPECT_EQ(u32(file, 40), 3000u);
  EXPECT_EQ(u32(file, 4), 3036u);
}

TEST(WavStream, AFullDiskIsNamed) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::vector<int16_t> samples(100, 1);
  WavStream wav(fd, "/dev/full");
  EXPECT_FALSE(wav.write(0, 16000, samples.data(), samples.size()));
  EXPECT_NE(wav.failed().find("/dev/full"), std::string::npos);
  close(fd);
}

// ---- the tool ----

class VelisaOutput : public testing::Test {
 protected:
  void SetUp() override {
    if (!voiceInstalled()) GTEST_SKIP() << "needs /usr/bin/mbrola and /usr/share/mbrola/br4/br4 (packages mbrola, mbrola-br4)";
  }
};

// velisa with its standard input and output on pipes held here.
class PipedVelisa {
 public:
  explicit PipedVelisa(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> store{kVelisa, "--data", VOZUREDA_SOURCE_DIR "/data"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore{"ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    started_ = Clock::now();
    if (posix_spawn(&pid_, kVelisa.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~PipedVelisa() {
    closeInput();
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void send(const std::string& text) { ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Reads until `bytes` have come or `patience` passed; how long after the start the first came.
  std::chrono::milliseconds readAtLeast(size_t bytes, std::chrono::milliseconds patience) {
    const auto end = Clock::now() + patience;
    std::chrono::milliseconds first{-1};
    while (got.size() < bytes && Clock::now() < end) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[65536];
      ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) break;
      if (got.empty()) first = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
      got.append(buffer, static_cast<size_t>(n));
    }
    return first;
  }
  // Reads to the end and waits for the exit code.
  int finish() {
    closeInput();
    readAtLeast(static_cast<size_t>(-1), std::chrono::seconds(120));
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string got;

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  Clock::time_point started_;
};

// The WAV of a stream: a header with unknown lengths, then whole samples.
void expectStreamedWav(const std::string& wav) {
  ASSERT_GT(wav.size(), 44u + 16000);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(wav, 4), 0xFFFFFFFFu);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(wav, 24), 16000u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(wav, 40), 0xFFFFFFFFu);
  EXPECT_EQ((wav.size() - 44) % 2, 0u);
}

TEST_F(VelisaOutput, StdoutStreamsTheSoundAsItIsMadeWhileTheTextGoesOn) {
  // A text with no line break, its end not yet written: the first sentences are heard already.
  PipedVelisa velisa({"--stdout"});
  std::string sentences;
  for (int i = 0; i < 60; ++i) sentences += "Esta \xC3\xA9 a frase n\xC3\xBamero " + std::to_string(i) + ". ";
  velisa.send(sentences);
  velisa.readAtLeast(44 + 3200, std::chrono::seconds(30));  // a generous bound: it only catches a wait for the end
  EXPECT_GE(velisa.got.size(), 44u + 3200) << "no sound before the text ended";
  velisa.send("Fim.\n");
  EXPECT_EQ(velisa.finish(), 0);
  expectStreamedWav(velisa.got);
}

TEST_F(VelisaOutput, ALongTextOnTheCommandLineStartsAtOnce) {
  std::string text;
  while (text.size() < 100000) text += "A casa amarela fica na esquina da rua das flores. ";
  PipedVelisa velisa({"--stdout", "--", text});
  const auto first = velisa.readAtLeast(1, std::chrono::seconds(60));
  // Made whole first, the text takes seconds before a byte; a sentence at a time, milliseconds.
  EXPECT_GE(first.count(), 0);
  EXPECT_LT(first.count(), 2000) << "first bytes after " << first.count() << " ms";
  velisa.closeInput();
  velisa.readAtLeast(44 + 64000, std::chrono::seconds(30));
  expectStreamedWav(velisa.got);
}

TEST_F(VelisaOutput, FailuresOfInputAndOutputAreNamedWithStatus1) {
  const struct {
    std::string command;
    std::string message;  // part of what standard error says
  } cases[] = {
      {kRun + "-f /tmp --stdout > /dev/null", "/tmp"},
      {kRun + "-w /dev/null -f /proc/self/mem", "/proc/self/mem"},
      {kRun + "-f /tmp --pho > /dev/null", "/tmp"},
      {kRun + "--pho 'bom dia' > /dev/full", "No space left"},
      {kRun + "-x 'bom dia' > /dev/full", "No space left"},
      {kRun + "--ipa 'bom dia' > /dev/full", "No space left"},
      {kRun + "--normalise 'bom dia' > /dev/full", "No space left"},
      {"echo casa | " + kRun + "--transcribe > /dev/full", "No space left"},
      {kRun + "--stdout 'bom dia' > /dev/full", "No space left"},
      {kRun + "-w /dev/full 'bom dia'", "/dev/full"},
  };
  for (const auto& c : cases) {
    const ShellResult status = runShell("bash -c \"" + c.command + " 2>/dev/null\"; echo $?");
    EXPECT_EQ(status.out, "1\n") << c.command;
    const ShellResult said = runShell("bash -c \"" + c.command + "\" 2>&1 >/dev/null");
    EXPECT_NE(said.out.find(c.message), std::string::npos) << c.command << ": " << said.out;
  }
}

TEST_F(VelisaOutput, AReaderThatStopsEarlyLeavesNoFileBehind) {
  const fs::path tmp = fs::temp_directory_path() / ("velisa-tmp-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  const ShellResult r = runShell("TMPDIR='" + tmp.string() + "' " + kRun + "--stdout 'Bom dia, tudo bem com voc\xC3\xAA?' | head -c 10 | wc -c");
  EXPECT_EQ(r.out, "10\n");
  EXPECT_TRUE(fs::is_empty(tmp)) << fs::begin(fs::directory_iterator(tmp))->path();
  fs::remove_all(tmp);
}

}  // namespace
