// The server keeps listening while it speaks, on every engine: a stop silences the sound at once,
// commands are answered in the middle of a long text, lines are spoken in the order they came,
// and the server ends cleanly whenever it is told to. The sound is captured by SDL's disk driver
// at its own real-time pace, as a sound card would play it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/capture.h"
#include "support/process.h"
#include "support/tcpClient.h"
#include "tests/synth/fixtureDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";
const std::string kVelisa = VOZUREDA_BINARY_DIR "/velisa";
const std::string kRoot = VOZUREDA_SOURCE_DIR;

struct Engine {
  const char* name;
  std::vector<std::string> select;  // the -S words
  uint32_t rate;                    // samples per second of its voice
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

const Engine kEngines[] = {
    {"Velisa", {"-S", "3", "1", "0", "0"}, 16000},
    {"EspeakNg", {"-S", "5", "1", "0", "0"}, 22050},
    {"Flite", {"-S", "4", "1", "0", "0"}, 16000},
};

// About a minute of speech, whichever the voice.
std::string longText() {
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "A casa da mo\xC3\xA7" "a tem duas janelas, uma porta azul e um jardim cheio de flores amarelas. ";
  return text;
}

// The processes whose parent is `pid`.
std::set<pid_t> childrenOf(pid_t pid) {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && state != 'Z') found.insert(p);
  }
  closedir(proc);
  return found;
}

bool gone(const std::set<pid_t>& pids, std::chrono::milliseconds patience = 2s) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    bool any = false;
    for (pid_t p : pids) any = any || (kill(p, 0) == 0 && fs::exists("/proc/" + std::to_string(p) + "/stat"));
    if (!any) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class ResponsiveServer : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().name) == "Velisa" &&
        (!fs::exists("/usr/bin/mbrola") || !fs::exists("/usr/share/mbrola/br4/br4")))
      GTEST_SKIP() << "needs mbrola and mbrola-br4";
    fs::create_directories(dir.path("windows"));
    port = freePort();
    std::vector<std::string> args{"-P", std::to_string(port)};
    args.insert(args.end(), GetParam().select.begin(), GetParam().select.end());
    // From the repository root, where ORIVEL.INI points the built-in voice at data/.
    ASSERT_TRUE(server.start(kServer, args,
                             {"ORIVEL_WINDIR=" + dir.path("windows"), "LC_ALL=", "LANG=pt_BR.UTF-8",
                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + heard.path()},
                             kRoot));
    ASSERT_TRUE(client.connectTo(port, 30s)) << server.err();
    std::string greeting;
    ASSERT_TRUE(client.readLine(greeting));
    ASSERT_EQ(greeting, "+++ Servidor de fala - v1.2") << server.err();
  }
  void TearDown() override {
    if (server.pid() > 0) {
      client.sendRaw("~Q\n");
      server.wait();
    }
  }

  std::string ask(const std::string& command, int timeoutMs = 5000) {
    EXPECT_TRUE(client.sendRaw(command + "\n"));
    std::string line;
    EXPECT_TRUE(client.readLine(line, timeoutMs)) << command << " was not answered in time";
    return line;
  }
  // Waits until the capture has sound after `from`.
  bool soundStarts(size_t from, std::chrono::milliseconds patience = 5s) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (heardIn(heard.since(from)).peak > 1000) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  uint32_t rate() const { return GetParam().rate; }

  FixtureDir dir;
  Capture heard{dir.path("capture.raw")};
  int port = 0;
  ChildProcess server;
  TcpClient client;
};

TEST_P(ResponsiveServer, AStopInTheMiddleOfALongTextSilencesItAtOnce) {
  const size_t from = heard.mark();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.sendRaw(longText() + "\n"));
  EXPECT_EQ(ask("~I"), "1") << "speaking from the moment the text is accepted";
  ASSERT_TRUE(soundStarts(from));
  std::this_thread::sleep_for(1500ms);
  const double beforeStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  ASSERT_TRUE(client.sendRaw("~B\n"));
  EXPECT_EQ(ask("~I"), "0") << "silent right after the stop";
  std::this_thread::sleep_for(600ms);
  // The sound began after the line was sent: all of it fits between the line and the stop, but
  // for a tenth of a second. (The capture lags behind by the driver's own buffering, so the whole
  // sound is measured, not what came after a point.)
  const Heard sound = heardIn(heard.since(from));
  EXPECT_LT(sound.samples, static_cast<size_t>((beforeStop + 0.1) * rate())) << "silent within a tenth of a second";
  EXPECT_GT(sound.samples, rate()) << "it did speak until the stop";
}

// Answered in the middle of the text, not at its end a minute later. (Describing the voice and
// reporting the parameters stop speech first, as they always have.)
TEST_P(ResponsiveServer, CommandsAreAnsweredWhileALongTextIsSpoken) {
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw(longText() + "\n"));
  ASSERT_TRUE(soundStarts(from));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(client.sendRaw("~I\n~G\n~T\n"));
  std::string speaking, voice, report;
  ASSERT_TRUE(client.readLine(speaking, 2000));
  ASSERT_TRUE(client.readLine(voice, 2000));
  ASSERT_TRUE(client.readLine(report, 2000));
  EXPECT_EQ(speaking, "1");
  EXPECT_NE(voice.find(';'), std::string::npos) << voice;
  EXPECT_TRUE(report.size() > 3 && report.compare(report.size() - 3, 3, ";10") == 0) << report;
}

// Selecting a voice lets the current text finish (Flite's cuts it), but the server goes on
// reading: a stop that follows is obeyed at once, and the lines after it are answered in order.
TEST_P(ResponsiveServer, AStopAfterAVoiceSelectionEndsTheWaitForTheText) {
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw(longText() + "\n"));
  ASSERT_TRUE(soundStarts(from));
  ASSERT_TRUE(client.sendRaw("~S 3\n~T\n"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(client.sendRaw("~b\r\n~I\n"));
  std::string selected, report, speaking;
  ASSERT_TRUE(client.readLine(selected, 5000)) << "the selection waited for the whole text";
  ASSERT_TRUE(client.readLine(report, 2000));
  ASSERT_TRUE(client.readLine(speaking, 2000));
  EXPECT_EQ(selected, "1");
  EXPECT_EQ(report, "0;0;10");
  EXPECT_EQ(speaking, "0");
  EXPECT_EQ(ask("~G"), "Velisa;VelisaTTS;pt-br;Female");
}

TEST_P(ResponsiveServer, AStopWithNothingPlayingOrBeforeTheFirstSampleLeavesSilence) {
  ASSERT_TRUE(client.sendRaw("~B\n"));
  EXPECT_EQ(ask("~I"), "0");
  // The line and the stop come together: the stop is there before the line's first sample.
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw("Uma frase longa que ningu\xC3\xA9m chega a ouvir, do come\xC3\xA7o ao fim.\n~B\n"));
  EXPECT_EQ(ask("~I"), "0");
  std::this_thread::sleep_for(800ms);
  EXPECT_LT(heardIn(heard.since(from)).samples, rate() / 20) << "nothing of the line was heard";
  const size_t next = heard.mark();
  ASSERT_TRUE(client.sendRaw("Esta sim.\n"));
  EXPECT_TRUE(soundStarts(next)) << "and the next line speaks as usual";
}

// The loudness of a sound, 10 ms at a time.
std::vector<double> envelope(const std::vector<int16_t>& s, uint32_t rate) {
  const size_t frame = rate / 100;
  std::vector<double> e;
  for (size_t i = 0; i + frame <= s.size(); i += frame) {
    double sum = 0;
    for (size_t j = i; j < i + frame; ++j) sum += std::abs(static_cast<double>(s[j]));
    e.push_back(sum / static_cast<double>(frame));
  }
  return e;
}

// Where `part` best matches `whole` at or after `from`, and how well (correlation, 1 at best).
std::pair<size_t, double> bestMatch(const std::vector<double>& whole, const std::vector<double>& part, size_t from) {
  std::pair<size_t, double> best{whole.size(), -1.0};
  for (size_t at = from; at + part.size() <= whole.size(); ++at) {
    double sw = 0, sp = 0, sww = 0, spp = 0, swp = 0;
    const double n = static_cast<double>(part.size());
    for (size_t i = 0; i < part.size(); ++i) {
      const double w = whole[at + i], p = part[i];
      sw += w, sp += p, sww += w * w, spp += p * p, swp += w * p;
    }
    const double denominator = std::sqrt((sww - sw * sw / n) * (spp - sp * sp / n));
    const double r = denominator > 0 ? (swp - sw * sp / n) / denominator : 0;
    if (r > best.second) best = {at, r};
  }
  return best;
}

// Three lines sent at once sound one after the other in their order: each line's sound, as the
// server plays it alone, is found in what is played after the one before. Velisa's sound is also
// compared sample by sample with what `velisa -w` writes.
TEST_P(ResponsiveServer, LinesSentTogetherAreAllSpokenInOrder) {
  const std::vector<std::string> lines = {"Primeira linha.", "A segunda vem depois, um pouco mais longa.",
                                          "E a terceira por fim."};
  auto waitSilent = [&] {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ask("~I") == "1" && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(300ms);
  };
  auto asBytes = [](const std::vector<int16_t>& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); };
  std::vector<std::vector<double>> alone;
  for (const std::string& line : lines) {
    const size_t from = heard.mark();
    ASSERT_TRUE(client.sendRaw(line + "\n"));
    waitSilent();
    const std::vector<int16_t> played = heard.since(from);
    const Heard h = heardIn(played);
    ASSERT_GT(h.peak, 1000) << line;
    alone.push_back(envelope({played.begin() + h.first, played.begin() + h.first + h.samples}, rate()));
  }
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"));
  waitSilent();
  const std::vector<int16_t> together = heard.since(from);
  const std::vector<double> all = envelope(together, rate());
  size_t at = 0;
  for (size_t i = 0; i < alone.size(); ++i) {
    auto [found, r] = bestMatch(all, alone[i], at);
    ASSERT_GT(r, 0.9) << "line " << i + 1 << " was not heard after the one before";
    at = found + alone[i].size() - 2;
  }

  if (std::string(GetParam().name) != "Velisa") return;
  const std::string played = asBytes(together);
  size_t byte = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string wav = dir.path("line.wav");
    ChildProcess velisa;
    ASSERT_TRUE(velisa.start(kVelisa, {"-w", wav, "--rate", "0", "--pitch", "0", "--", lines[i]},
                             {"ORIVEL_WINDIR=" + dir.path("windows")}, kRoot));
    ASSERT_EQ(velisa.wait(), 0) << velisa.err();
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u + 16000u);
    const std::string expected = fromFirstSound(bytes.substr(44));
    const size_t found = played.find(expected, byte);
    ASSERT_NE(found, std::string::npos) << "line " << i + 1 << " was not heard whole, sample by sample";
    byte = found + expected.size();
  }
}

TEST_P(ResponsiveServer, TheClientLeavingInTheMiddleOfSpeechEndsTheServer) {
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw("Um texto de alguns segundos, que ainda soa quando o cliente vai embora sem avisar.\n"));
  ASSERT_TRUE(soundStarts(from));
  const std::set<pid_t> children = childrenOf(server.pid());
  client.closeNow();
  EXPECT_EQ(server.wait(30s), 0) << server.err();
  EXPECT_TRUE(gone(children)) << "no synthesizer process outlives the server";
}

// Quitting does not wait for the text to end, on any engine: the sound stops at once and the
// server is gone, with no synthesizer process left behind.
TEST_P(ResponsiveServer, QuittingInTheMiddleOfSpeechSilencesAtOnce) {
  const size_t from = heard.mark();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.sendRaw(longText() + "\n"));
  ASSERT_TRUE(soundStarts(from));
  std::this_thread::sleep_for(1s);
  const std::set<pid_t> children = childrenOf(server.pid());
  const double beforeQuit = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  ASSERT_TRUE(client.sendRaw("~Q\n"));
  EXPECT_EQ(server.wait(5s), 0) << "the server waited for the text to end";
  EXPECT_TRUE(gone(children)) << "no synthesizer process outlives the server";
  const Heard sound = heardIn(heard.since(from));
  EXPECT_LT(sound.samples, static_cast<size_t>((beforeQuit + 0.1) * rate())) << "silent within a tenth of a second";
}

TEST_P(ResponsiveServer, SigtermInTheMiddleOfSpeechEndsTheServerCleanly) {
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw(longText() + "\n"));
  ASSERT_TRUE(soundStarts(from));
  const std::set<pid_t> children = childrenOf(server.pid());
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(10s), 0) << server.err();
  EXPECT_TRUE(gone(children)) << "no synthesizer process outlives the server";
}

// A BEL in a line sounds the console's tone; the tone opens and closes audio of its own, and the
// speech goes on through it and after it.
TEST_P(ResponsiveServer, TheConsolesToneLeavesTheSpeechAlone) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c)
    if (c != '\n') everyByte += static_cast<char>(c);
  for (const std::string& bell : {std::string("\x07 sino\n"), everyByte + "\n"}) {
    SCOPED_TRACE(bell.size());
    const size_t from = heard.mark();
    ASSERT_TRUE(client.sendRaw(bell + longText() + "\n"));
    ASSERT_TRUE(soundStarts(from));
    std::this_thread::sleep_for(1s);  // the tone has come and gone
    EXPECT_EQ(ask("~I"), "1") << "the speech goes on";
    ASSERT_TRUE(client.sendRaw("~B\n"));
    const std::string report = ask("~T");
    EXPECT_TRUE(report.size() > 3 && report.compare(report.size() - 3, 3, ";10") == 0) << report;
    EXPECT_EQ(ask("~I"), "0");
    const size_t next = heard.mark();
    ASSERT_TRUE(client.sendRaw("Ainda falo.\n"));
    EXPECT_TRUE(soundStarts(next)) << "the speech device still works";
    ASSERT_TRUE(client.sendRaw("~B\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ResponsiveServer, testing::ValuesIn(kEngines),
                         [](const testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

// A sound device that stops taking sound (here SDL's disk driver writing into a pipe that nobody
// reads any more) is given up on with a message, and the server goes on answering meanwhile.
TEST(StuckSoundDevice, IsGivenUpOnAndTheServerGoesOnAnswering) {
  FixtureDir dir;
  const std::string pipe = dir.path("device.fifo");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> release{false};
  std::thread listener([&] {
    int fd = open(pipe.c_str(), O_RDONLY);
    char buffer[4096];
    for (size_t taken = 0; taken < 16384;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      taken += static_cast<size_t>(n);
    }
    while (!release) std::this_thread::sleep_for(20ms);  // stops listening
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  });
  const int port = freePort();
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "5", "1", "0", "0"},
                           {"LC_ALL=", "LANG=pt_BR.UTF-8", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                            "SDL_DISKAUDIOFILE=" + pipe},
                           kRoot));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port, 30s));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  ASSERT_TRUE(client.sendRaw(longText() + "\n"));
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (server.err().find("parou de responder") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(server.err().find("parou de responder"), std::string::npos) << server.err();
  for (const char* command : {"~I", "~T"}) {
    ASSERT_TRUE(client.sendRaw(std::string(command) + "\n"));
    EXPECT_TRUE(client.readLine(line, 2000)) << command << " is answered while the device is stuck";
  }
  ASSERT_TRUE(client.sendRaw("~B\n~I\n"));
  EXPECT_TRUE(client.readLine(line, 2000));
  EXPECT_EQ(line, "0");
  release = true;  // a stuck writer holds the process at its end otherwise
  client.sendRaw("~Q\n");
  EXPECT_EQ(server.wait(20s), 0) << server.err();
  listener.join();
}

// Without a sound device the server says so once, in words, and goes on answering.
TEST(NoSoundDevice, IsToldOnceAndTheServerGoesOnAnswering) {
  const int port = freePort();
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "5", "1", "0", "0"},
                           {"LC_ALL=", "LANG=pt_BR.UTF-8", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=nosuchdriver"},
                           kRoot));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port, 30s));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, "+++ Servidor de fala - v1.2");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.sendRaw("Ningu\xC3\xA9m ouve esta frase.\n"));
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_TRUE(client.sendRaw("~T\n~I\n"));
  ASSERT_TRUE(client.readLine(line, 5000));
  EXPECT_EQ(line, "0;0;10");
  ASSERT_TRUE(client.readLine(line, 5000));
  client.sendRaw("~Q\n");
  EXPECT_EQ(server.wait(20s), 0);
  const std::string err = server.err();
  size_t told = 0;
  for (size_t at = err.find("dispositivo de som"); at != std::string::npos; at = err.find("dispositivo de som", at + 1)) ++told;
  EXPECT_EQ(told, 1u) << err;
}

}  // namespace
