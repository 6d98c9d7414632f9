// The server speaking through eSpeak NG (engine 5), with SDL's disk driver capturing the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/capture.h"
#include "support/process.h"
#include "support/tcpClient.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Runs the real server as a child process and judges it both by its replies over TCP and by the
// samples that reach a capture file. Session owns one server and its connection, while the fixture
// owns the capture path. A test checks started and reads the greeting before anything else, since
// ask() takes whatever line comes next as its answer. To measure speech, a test marks the capture,
// sends a line, polls "~I" until it is "0" and looks at what was added after the mark.
const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";
constexpr size_t kRate = 22050;  // eSpeak NG's samples per second

// An empty LC_ALL or LC_MESSAGES counts as unset in the POSIX locale lookup, so LANG alone decides
// the language, whatever the machine running the tests has set.
std::vector<std::string> environmentFor(const fs::path& capture, const std::string& lang) {
  return {"LC_ALL=", "LC_MESSAGES=", "LANG=" + lang, "ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy",
          "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture.string()};
}

class Session {
 public:
  // A constructor cannot use ASSERT, so the outcome goes into started for the test to check. The
  // && keeps the connection from being tried when the process did not start.
  explicit Session(const std::vector<std::string>& args, const fs::path& capture,
                   const std::string& lang = "pt_BR.UTF-8")
      : port_(freePort()) {
    std::vector<std::string> all{"-P", std::to_string(port_)};
    all.insert(all.end(), args.begin(), args.end());
    started = server.start(kServer, all, environmentFor(capture, lang), "/tmp") && client.connectTo(port_);
  }
  // Only for commands that answer with exactly one line: a second line would be taken as the reply
  // to the next command.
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
    // The limit is looked at only after a "1", so a "0" that comes late still counts as silence.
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

class EspeakServer : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time from writing to one
    // capture.
    capture = fs::temp_directory_path() / ("vozureda-espeak-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
    fs::remove(capture);
  }
  void TearDown() override { fs::remove(capture); }
  fs::path capture;
};

// Accented letters are single Latin-1 bytes. A hex escape runs on while hex digits follow, so the
// space or "o" after each one is what ends it.
const char* const kSentence =
    "Bom dia. Este \xE9 um teste do servidor de fala, que l\xEA esta frase em voz alta do come\xE7o ao fim.";

TEST_F(EspeakServer, SpeaksStopsAndSpeedsUp) {
  Session s({"-S", "5", "1", "0", "0"}, capture);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
  EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male");
  Capture heard(capture.string());

  // What one sentence sounds like, from its line to a little after ~I says it is done.
  auto spoken = [&] {
    // The mark comes before the line is sent, so the first samples are counted. The pause after
    // silence gives the disk driver time to write the tail.
    const size_t from = heard.mark();
    s.send(kSentence);
    EXPECT_EQ(s.ask("~I"), "1");
    EXPECT_TRUE(s.waitUntilSilent());
    std::this_thread::sleep_for(300ms);
    return heardIn(heard.since(from));
  };
  const Heard normal = spoken();
  EXPECT_GT(normal.peak, 3000) << "the capture must not be silence";
  EXPECT_GT(normal.samples, 3 * kRate);

  s.send("~R 5");
  EXPECT_EQ(s.ask("~T"), "0;5;10");
  const Heard fast = spoken();
  EXPECT_GT(fast.peak, 3000);
  // In whole numbers: if the normal sentence took 88200 samples (4 s), the fast one must stay
  // under 66150 (3 s).
  EXPECT_LT(fast.samples, normal.samples * 3 / 4) << "rate 5 speaks faster";

  s.send("~R 0");
  const size_t from = heard.mark();
  const auto sent = std::chrono::steady_clock::now();
  s.send(kSentence);
  EXPECT_EQ(s.ask("~I"), "1");
  std::this_thread::sleep_for(1s);
  // Measured from before the line is sent to just before the stop, so it also covers any delay in
  // the sleep. With 1.05 s, the last check below allows about 1.15 * 22050, some 25357 samples.
  const double beforeStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  s.send("~B");
  EXPECT_EQ(s.ask("~I"), "0") << "a stop ends speech at once";
  std::this_thread::sleep_for(500ms);
  const Heard stopped = heardIn(heard.since(from));
  EXPECT_GT(stopped.samples, kRate / 2);
  EXPECT_LT(stopped.samples, normal.samples / 2) << "the stopped sentence ends early";
  EXPECT_LT(stopped.samples, static_cast<size_t>((beforeStop + 0.1) * kRate)) << "nothing more is played";
  EXPECT_EQ(s.quit(), 0);
}

// A chain of initials this long once overran a buffer inside eSpeak NG and brought the server down.
TEST_F(EspeakServer, AChainOfInitialsLeavesTheServerAnsweringAndSpeaking) {
  Session s({"-S", "5", "1", "0", "0"}, capture);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
  std::string initials;
  for (int i = 0; i < 200; ++i) initials += "x.";
  s.send(initials);
  // The reply shows that the server survived the line; the stop after it keeps the initials out of
  // the capture measured next.
  EXPECT_EQ(s.ask("~T"), "0;0;10");
  s.send("~B");
  EXPECT_EQ(s.ask("~I"), "0");

  Capture heard(capture.string());
  const size_t from = heard.mark();
  s.send(kSentence);
  EXPECT_EQ(s.ask("~I"), "1");
  ASSERT_TRUE(s.waitUntilSilent());
  EXPECT_GT(heardIn(heard.since(from)).peak, 3000);
  EXPECT_EQ(s.quit(), 0);
}

TEST_F(EspeakServer, IsFoundAtStartUpListedAndSelectedByName) {
  Session s({}, capture);
  ASSERT_TRUE(s.started);
  ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
  EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male") << "engine 5 is probed first";

  s.send("~?");
  std::vector<std::string> listing;
  // The list ends with a lone "."; an empty line ends the loop too, so a failed read that gives
  // nothing cannot keep it going.
  for (std::string line; (line = s.reply()) != "." && !line.empty();) listing.push_back(line);
  auto first = std::find(listing.begin(), listing.end(), "Portuguese (Brazil);eSpeak NG;pt-br;Male");
  ASSERT_NE(first, listing.end());
  EXPECT_EQ(*(first + 1), "Portuguese (Portugal);eSpeak NG;pt;Male");
  EXPECT_GT(listing.end() - first, 100);
  EXPECT_NE(std::find(listing.begin(), listing.end(), "English (America);eSpeak NG;en-us;Male"), listing.end());

  // The quotes hold a name with spaces together, and the lower case shows that the search ignores
  // case.
  EXPECT_EQ(s.ask("~S \"english (america)\""), "1");
  EXPECT_EQ(s.ask("~G"), "English (America);eSpeak NG;en-us;Male");
  EXPECT_EQ(s.ask("~S pt-br"), "1");
  EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male");
  EXPECT_EQ(s.quit(), 0);
}

// A server's locale often names no language: the first voice is still the Brazilian one, every
// voice shows its own language, and a language searched by name finds a voice of it.
TEST_F(EspeakServer, WithoutALanguageInTheLocaleBrazilianComesFirstAndEveryVoiceShowsItsLanguage) {
  for (const char* lang : {"C", "C.UTF-8", "POSIX"}) {
    SCOPED_TRACE(lang);
    // The locale is passed in the environment at start, so each one needs a server of its own.
    // Only "C" goes on to the full listing and the searches.
    Session s({}, capture, lang);
    ASSERT_TRUE(s.started);
    ASSERT_EQ(s.reply(), "+++ Servidor de fala - v1.2");
    EXPECT_EQ(s.ask("~G"), "Portuguese (Brazil);eSpeak NG;pt-br;Male");
    if (std::string(lang) != "C") {
      EXPECT_EQ(s.quit(), 0);
      continue;
    }
    s.send("~?");
    std::vector<std::string> brazilian;
    std::vector<std::string> listing;
    for (std::string line; (line = s.reply()) != "." && !line.empty();) {
      listing.push_back(line);
      if (line.find(";eSpeak NG;pt-br;") != std::string::npos) brazilian.push_back(line);
    }
    EXPECT_EQ(brazilian, std::vector<std::string>{"Portuguese (Brazil);eSpeak NG;pt-br;Male"})
        << "only the Brazilian voice says pt-br";
    for (const char* line : {"Spanish (Latin America);eSpeak NG;es-419;Male", "Amharic;eSpeak NG;am;Male",
                             "Esperanto;eSpeak NG;eo;Male"})
      EXPECT_NE(std::find(listing.begin(), listing.end(), line), listing.end()) << line;

    struct Search {
      const char* command;
      const char* voiceBegins;
    } searches[] = {{"~S English", "English ("}, {"~S pt-br", "Portuguese (Brazil);"}, {"~S amharic", "Amharic;"},
                    {"~S es-419", "Spanish (Latin America);"}};
    for (const Search& search : searches) {
      EXPECT_EQ(s.ask(search.command), "1") << search.command;
      // rfind from position 0 is a test for a prefix: "~S English" may land on any voice whose
      // name begins "English (".
      EXPECT_EQ(s.ask("~G").rfind(search.voiceBegins, 0), 0u) << search.command;
    }
    EXPECT_EQ(s.quit(), 0);
  }
}

}  // namespace
