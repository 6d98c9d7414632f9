// The server speaking through eSpeak NG (engine 5), with SDL's disk driver capturing the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/process.h"
#include "support/tcpClient.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";
constexpr size_t kRate = 22050;  // eSpeak NG's samples per second

std::vector<std::string> environmentFor(const fs::path& capture) {
  return {"LC_ALL=", "LC_MESSAGES=", "LANG=pt_BR.UTF-8", "ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy",
          "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture.string()};
}

class Session {
 public:
  explicit Session(const std::vector<std::string>& args, const fs::path& capture) : port_(freePort()) {
    std::vector<std::string> all{"-P", std::to_string(port_)};
    all.insert(all.end(), args.begin(), args.end());
    started = server.start(kServer, all, environmentFor(capture), "/tmp") && client.connectTo(port_);
  }
  std::string ask(const std::string& line) {
    send(line);
    return reply();
  }
  void send(const std::string& line) { EXPECT_TRUE(client.sendRaw(line + "\n")) << line; }
  std::string reply() {
    std::string line;
    EXPECT_TRUE(client.readLine(line)) << "no reply";
    return line;
  }
  // Polls "~I" until it answers 0; false if speech outlasts the limit.
  bool waitUntilSilent(std::chrono::milliseconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (ask("~I") == "1") {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  int quit() {
    send("~q");
    return server.wait();
  }

  bool started = false;
  ChildProcess server;
  TcpClient client;

 private:
  int port_;
};

std::vector<int16_t> samplesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct Heard {
  size_t samples = 0;  // from the first to the last sample that is not silence
  int peak = 0;
};

Heard heardIn(const std::vector<int16_t>& capture) {
  Heard h;
  size_t first = capture.size(), last = 0;
  for (size_t i = 0; i < capture.size(); ++i) {
    int level = std::abs(static_cast<int>(capture[i]));
    if (level == 0) continue;
    first = std::min(first, i);
    last = i;
    h.peak = std::max(h.peak, level);
  }
  h.samples = first < capture.size() ? last - first + 1 : 0;
  return h;
}

// The engine closes the device a little after the last sample, and the disk driver writes a new
// capture at every open: what one utterance left, after which the capture is removed.
Heard lastUtterance(const fs::path& capture) {
  std::this_thread::sleep_for(1s);
  Heard h = heardIn(samplesOf(capture));
  fs::remove(capture);
  return h;
}

class EspeakServer : public testing::Test {
 protected:
  void SetUp() override {
    capture = fs::temp_directory_path() / ("vozureda-espeak-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
    fs::remove(capture);
  }
  void TearDown() override { fs::remove(capture); }
  fs::path capture;
};

const char* const kSentence =
    "Bom dia. Este \xE9 um teste do servidor de fala, que l\xEA esta frase em voz alta do come\xE7o ao fim.";

TEST_F(EspeakServer, SpeaksStopsAndSpeedsUp) {
  Session s({"-S", "5", "1", "0", "0"}, capture);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
  EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male");

  s.send(kSentence);
  EXPECT_EQ(s.ask("~I"), "1");
  ASSERT_TRUE(s.waitUntilSilent());
  const Heard normal = lastUtterance(capture);
  EXPECT_GT(normal.peak, 3000) << "the capture must not be silence";
  EXPECT_GT(normal.samples, 3 * kRate);

  s.send("~R 5");
  EXPECT_EQ(s.ask("~T"), "0;5;10");
  s.send(kSentence);
  EXPECT_EQ(s.ask("~I"), "1");
  ASSERT_TRUE(s.waitUntilSilent());
  const Heard fast = lastUtterance(capture);
  EXPECT_GT(fast.peak, 3000);
  EXPECT_LT(fast.samples, normal.samples * 3 / 4) << "rate 5 speaks faster";

  s.send("~R 0");
  s.send(kSentence);
  EXPECT_EQ(s.ask("~I"), "1");
  std::this_thread::sleep_for(1s);
  s.send("~B");
  EXPECT_EQ(s.ask("~I"), "0") << "a stop ends speech at once";
  const Heard stopped = lastUtterance(capture);
  EXPECT_GT(stopped.samples, kRate / 2);
  EXPECT_LT(stopped.samples, normal.samples / 2) << "the stopped sentence ends early";
  EXPECT_EQ(s.quit(), 0);
  EXPECT_FALSE(fs::exists(capture)) << "nothing more was played";
}

// A chain of initials this long once overran a buffer inside eSpeak NG and brought the server down.
TEST_F(EspeakServer, AChainOfInitialsLeavesTheServerAnsweringAndSpeaking) {
  Session s({"-S", "5", "1", "0", "0"}, capture);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
  std::string initials;
  for (int i = 0; i < 200; ++i) initials += "x.";
  s.send(initials);
  EXPECT_EQ(s.ask("~T"), "0;0;10");
  s.send("~B");
  EXPECT_EQ(s.ask("~I"), "0");
  lastUtterance(capture);

  s.send(kSentence);
  EXPECT_EQ(s.ask("~I"), "1");
  ASSERT_TRUE(s.waitUntilSilent());
  EXPECT_GT(lastUtterance(capture).peak, 3000);
  EXPECT_EQ(s.quit(), 0);
}

TEST_F(EspeakServer, IsFoundAtStartUpListedAndSelectedByName) {
  Session s({}, capture);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
  EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male") << "engine 5 is probed first";

  s.send("~?");
  std::vector<std::string> listing;
  for (std::string line; (line = s.reply()) != "." && !line.empty();) listing.push_back(line);
  auto first = std::find(listing.begin(), listing.end(), "Portuguese (Brazil);eSpeak NG;pt-br;Male");
  ASSERT_NE(first, listing.end());
  EXPECT_EQ(*(first + 1), "Portuguese (Portugal);eSpeak NG;pt;Male");
  EXPECT_GT(listing.end() - first, 100);
  EXPECT_NE(std::find(listing.begin(), listing.end(), "English (America);eSpeak NG;en-us;Male"), listing.end());

  EXPECT_EQ(s.ask("~S \"english (america)\""), "1");
  EXPECT_EQ(s.ask("~G"), "English (America);eSpeak NG;en-us;Male");
  EXPECT_EQ(s.ask("~S pt-br"), "1");
  EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male");
  EXPECT_EQ(s.quit(), 0);
}

}  // namespace
