// The server speaking through the Flite engine and its voices, its sound captured by SDL's
// disk audio driver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "support/process.h"
#include "support/tcpClient.h"

namespace {

using namespace std::chrono_literals;

// Starts a server on engine 4 for each test, talks to it over TCP and judges the speech by the
// bytes in its capture file. SetUp leaves the connection just past the greeting, and TearDown
// quits and expects exit code 0, so each fixture test also checks a clean end. To check one line's
// sound, a test notes captured(), sends the line, waits for silence and asks loudestFrom() about
// the bytes after that point. The rate test starts servers of its own, because it gives rate and
// pitch on the command line.
const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";

class FliteServer : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = "/tmp/vozureda-flite-" + std::to_string(getpid()) + ".raw";
    port = freePort();
    // A failed ASSERT here skips the test's body, but TearDown still runs.
    ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "4", "1", "0", "0"},
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture},
                             "/tmp"));
    ASSERT_TRUE(client.connectTo(port));
    std::string greeting;
    ASSERT_TRUE(client.readLine(greeting));
    ASSERT_EQ(greeting, "+++ Servidor de fala - v1.2") << server.err();
  }
  void TearDown() override {
    client.sendRaw("~Q\n");
    EXPECT_EQ(server.wait(), 0);
    unlink(capture.c_str());
  }

  std::string ask(const std::string& command) {
    std::string line;
    EXPECT_TRUE(client.sendRaw(command + "\n"));
    EXPECT_TRUE(client.readLine(line)) << command;
    return line;
  }

  // "~T": pitch and rate on the -10..10 scale.
  std::pair<int, int> pitchAndRate() {
    std::string line = ask("~T");
    int pitch = 0, rate = 0, top = 0;
    // sscanf returns how many numbers it converted, so 3 means that the whole report was there. A
    // malformed report leaves zeros in the fields it did not reach.
    EXPECT_EQ(sscanf(line.c_str(), "%d;%d;%d", &pitch, &rate, &top), 3) << line;
    EXPECT_EQ(top, 10) << line;
    return {pitch, rate};
  }

  // Asks "~I" until it answers 0; false after twenty seconds.
  bool waitUntilSilent() {
    // 200 rounds with 100 ms between them make the twenty seconds, plus the time the replies take.
    for (int i = 0; i < 200; ++i) {
      if (ask("~I") == "0") return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::vector<std::string> listing() {
    std::vector<std::string> lines;
    EXPECT_TRUE(client.sendRaw("~?\n"));
    std::string line;
    while (client.readLine(line) && line != ".") lines.push_back(line);
    return lines;
  }

  // The loudest sample captured from byte `from` on.
  int loudestFrom(size_t from) {
    std::ifstream in(capture, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int loudest = 0;
    // Rounds an odd start down, 4097 to 4096, so that low and high bytes stay paired. A lone byte
    // at the end of the file is left out.
    for (size_t i = from & ~size_t{1}; i + 1 < bytes.size(); i += 2) {
      // The low byte comes first. Going through uint8_t keeps a byte of 0x80 or more from
      // spreading its sign over the other one, and abs works on an int, so -32768 gives 32768
      // without overflow.
      int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
      loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
  }

  size_t captured() {
    struct stat info {};
    // A capture that does not exist yet counts as 0 bytes.
    return stat(capture.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  }

  std::string capture;
  int port = 0;
  ChildProcess server;
  TcpClient client;
};

TEST_F(FliteServer, AClientHearsTheVoiceAndTheSpeechEnds) {
  auto [pitch, rate] = pitchAndRate();
  EXPECT_GE(pitch, -10);
  EXPECT_LE(pitch, 10);
  EXPECT_GE(rate, -10);
  EXPECT_LE(rate, 10);

  ASSERT_TRUE(client.sendRaw("Hello, this is the fourth engine speaking.\n"));
  EXPECT_EQ(ask("~I"), "1");
  ASSERT_TRUE(waitUntilSilent());

  std::ifstream in(capture, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 16000u) << "at least half a second of 16-bit samples";
  int loudest = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
  }
  EXPECT_GT(loudest, 3000) << "the captured sound is not silence";
}

// "~P" and "~R" take the -10..10 scale like on every engine; beyond it, the nearest end.
TEST_F(FliteServer, PitchAndRateAreOnTheCommonScaleAndBeyondItTakeTheNearestEnd) {
  EXPECT_EQ(pitchAndRate(), std::make_pair(0, 0)) << "the voice's own speed and pitch are the middle";
  struct Case {
    const char* command;
    int pitch, rate;  // expected on the -10..10 scale; 99 where it does not matter
  } cases[] = {
      {"~P 5000", 10, 99}, {"~P 1", 1, 99},    {"~R 100000", 99, 10}, {"~R 1", 99, 1},  {"~P -3", -3, 99},
      {"~R -7", 99, -7},   {"~R -11", 99, -10}, {"~P -200", -10, 99},  {"~R 0", 99, 0},  {"~P 0", 0, 99},
      {"~R 10", 99, 10},   {"~P x", 0, 99},
  };
  // All cases run on one server with no reset between them, so each checks just the value it sets.
  // "~R -11" must read back as -10, and "~P x", which is no number, as 0.
  for (const Case& c : cases) {
    ASSERT_TRUE(client.sendRaw(std::string(c.command) + "\n"));
    auto [pitch, rate] = pitchAndRate();
    if (c.pitch != 99) {
      EXPECT_EQ(pitch, c.pitch) << c.command;
    }
    if (c.rate != 99) {
      EXPECT_EQ(rate, c.rate) << c.command;
    }
  }
}

TEST_F(FliteServer, StopSilencesALineJustSent) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "This line would take a long time to speak. ";
  // The text and the stop go out in one send, so the stop follows the line with no pause.
  ASSERT_TRUE(client.sendRaw(text + "\n~B\n"));
  EXPECT_EQ(ask("~I"), "0");
  // The second question catches speech that would start late, after the first "0".
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ask("~I"), "0");
}

// Each of these once overran a buffer inside Flite and brought the server down.
TEST_F(FliteServer, LongRunsOfPunctuationLeaveTheServerAnsweringAndSpeaking) {
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string lines[] = {std::string(1000, '!'), std::string(50000, '!'), times("...", 20000),
                               times("?!", 25000)};
  for (const std::string& line : lines) {
    ASSERT_TRUE(client.sendRaw(line + "\n"));
    // Called for its own checks: a well-formed report means that the server outlived the line.
    pitchAndRate();
    ASSERT_TRUE(waitUntilSilent()) << line.substr(0, 10);
    // Taken only once the punctuation is silent, so the loudness measured below belongs to "Still
    // here." alone.
    size_t mark = captured();
    ASSERT_TRUE(client.sendRaw("Still here.\n"));
    EXPECT_EQ(ask("~I"), "1") << "after " << line.substr(0, 10);
    ASSERT_TRUE(waitUntilSilent());
    EXPECT_GT(loudestFrom(mark), 3000) << "after " << line.substr(0, 10);
  }
}

TEST_F(FliteServer, TheVoicesAreListedAndSelectedByNumber) {
  std::vector<std::string> voices;
  for (const std::string& line : listing()) {
    if (line.find(";Flite;en-us;") != std::string::npos) voices.push_back(line);
  }
  ASSERT_FALSE(voices.empty()) << "the Flite voices are listed";
  EXPECT_EQ(ask("~G"), voices[0]) << "the listing puts the engine back as it was";
  if (voices.size() < 2) GTEST_SKIP() << "only one Flite voice on this machine";
  // Engine 4, voice 2. Voices count from 1 in the command, so this is voices[1] in the list.
  EXPECT_EQ(ask("~S 4 2"), "1");
  EXPECT_EQ(ask("~G"), voices[1]);
  ASSERT_TRUE(client.sendRaw("Second voice.\n"));
  EXPECT_EQ(ask("~I"), "1");
  EXPECT_TRUE(waitUntilSilent());
}

// The same line at a higher rate is said faster, as on the other engines; the command line's
// rate and pitch are on the same scale.
TEST(FliteServerRate, AHigherRateSpeaksFaster) {
  const std::string capture = "/tmp/vozureda-flite-rate-" + std::to_string(getpid()) + ".raw";
  // Returns the samples from the first sound to the last, so silence before and after does not
  // count. A lambda that returns a value cannot use ASSERT, so a failed connection gives 0, which
  // fails the comparisons below. Pitch comes before rate on the command line, the reverse of the
  // parameters here: (5, 3) must be reported as "3;5;10".
  auto heardSamples = [&](int rate, int pitch) -> size_t {
    unlink(capture.c_str());
    const int port = freePort();
    ChildProcess server;
    EXPECT_TRUE(server.start(kServer,
                             {"-P", std::to_string(port), "-S", "4", "1", std::to_string(pitch), std::to_string(rate)},
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture}, "/tmp"));
    TcpClient client;
    if (!client.connectTo(port)) return 0;
    std::string line;
    EXPECT_TRUE(client.readLine(line));
    EXPECT_TRUE(client.sendRaw("~T\n"));
    EXPECT_TRUE(client.readLine(line));
    EXPECT_EQ(line, std::to_string(pitch) + ";" + std::to_string(rate) + ";10");
    EXPECT_TRUE(client.sendRaw("The quick brown fox jumps over the lazy dog, twice a day.\n"));
    for (int i = 0; i < 300; ++i) {
      EXPECT_TRUE(client.sendRaw("~I\n"));
      if (!client.readLine(line) || line == "0") break;
      std::this_thread::sleep_for(100ms);
    }
    client.sendRaw("~Q\n");
    // The capture is read only after the process has ended, when nothing more can be written to
    // it.
    EXPECT_EQ(server.wait(), 0);
    std::ifstream in(capture, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(capture.c_str());
    // first starts at the end of the file, so a capture of zeros leaves it there and the result is
    // 0. With sound from byte 3200 to byte 35200, the result is 32000 / 2 = 16000.
    size_t first = bytes.size(), last = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) continue;
      first = std::min(first, i);
      last = i;
    }
    return first < bytes.size() ? (last - first) / 2 : 0;
  };
  const size_t slow = heardSamples(-5, 0), normal = heardSamples(0, 0), fast = heardSamples(5, 3);
  // Each step must differ by more than a quarter: if normal is 40000 samples, slow must pass
  // 50000, and fast must stay below about 32000.
  EXPECT_GT(slow, normal * 5 / 4) << slow << " " << normal;
  EXPECT_GT(normal, fast * 5 / 4) << normal << " " << fast;
  EXPECT_GT(fast, 16000u / 2) << "still speech";
}

}  // namespace
