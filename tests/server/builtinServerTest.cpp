// The server with the built-in voice, end to end: what it plays is captured through SDL's disk
// audio driver and compared with what `velisa -w` writes for the same text.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "support/fakeMbrola.h"
#include "support/process.h"
#include "support/tcpClient.h"
#include "tests/synth/fixtureVoice.h"
#include "tests/synth/fixtureDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";
const std::string kVelisa = VOZUREDA_BINARY_DIR "/velisa";
const char* const kMbrola = "/usr/bin/mbrola";
const char* const kBr4 = "/usr/share/mbrola/br4/br4";
const char* const kGreeting = "+++ Servidor de fala - v1.2";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BuiltinServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kMbrola) || !fs::exists(kBr4))
      GTEST_SKIP() << "needs " << kMbrola << " and " << kBr4 << " (packages mbrola, mbrola-br4)";
    fs::create_directories(dir.path("data"));
    fs::create_directories(dir.path("work"));
    fs::create_directories(dir.path("windows"));
    fixtureVoice::write(dir.path("data") + "/");
    // The start-up folder's ORIVEL.INI is the only one: the system folder holds none.
    dir.write("work/ORIVEL.INI", "[VELISATTS]\nMBROLA_DB=br4\nDIR=" + dir.path("data") + "/\n");
    capture = dir.path("capture.raw");
  }

  std::vector<std::string> environment() const {
    return {"ORIVEL_WINDIR=" + dir.path("windows"), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + capture};
  }

  // Starts the server with the built-in voice at rate 0 and pitch 0 and reads its greeting.
  void startServer(const std::vector<std::string>& startText = {}) {
    port = freePort();
    std::vector<std::string> args{"-P", std::to_string(port), "-S", "3", "1", "0", "0"};
    args.insert(args.end(), startText.begin(), startText.end());
    ASSERT_TRUE(server.start(kServer, args, environment(), dir.path("work")));
    // The start text is spoken before the server listens.
    ASSERT_TRUE(client.connectTo(port, 30s)) << server.err();
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    ASSERT_EQ(line, kGreeting);
  }

  std::string ask(const std::string& command, int timeoutMs = 10000) {
    EXPECT_TRUE(client.sendRaw(command + "\n"));
    std::string line;
    EXPECT_TRUE(client.readLine(line, timeoutMs)) << command;
    return line;
  }

  // Asks ~I until it answers 0; false if it never does.
  bool waitUntilSilent(std::chrono::seconds patience = 20s) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ask("~I") == "0") return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void quit() {
    client.sendRaw("~Q\n");
    EXPECT_EQ(server.wait(), 0);
  }

  // The samples `velisa -w` writes for the text with the server's settings.
  // Run from `folder` (the test's own, with the fixture voice, unless another is named).
  std::string velisaSamples(const std::string& text, const std::string& folder = {}) {
    const std::string wav = dir.path("velisa.wav");
    ChildProcess velisa;
    EXPECT_TRUE(velisa.start(kVelisa, {"-w", wav, "--rate", "0", "--pitch", "0", "--", text},
                             {"ORIVEL_WINDIR=" + dir.path("windows")}, folder.empty() ? dir.path("work") : folder));
    EXPECT_EQ(velisa.wait(), 0) << velisa.err();
    std::string bytes = slurp(wav);
    EXPECT_GT(bytes.size(), 44u);
    return bytes.size() > 44 ? bytes.substr(44) : std::string();
  }

  FixtureDir dir;
  std::string capture;
  int port = 0;
  ChildProcess server;
  TcpClient client;
};

bool silent(const std::string& samples) { return samples.find_first_not_of('\0') == std::string::npos; }

TEST_F(BuiltinServer, PlaysTheStartTextAndEachLineAsTheDriverMakesThem) {
  startServer({"ol\xC3\xA1", "mundo"});
  const std::string start = fromFirstSound(velisaSamples("ol\xC3\xA1 mundo"));
  ASSERT_FALSE(silent(start));
  Capture heard(capture);
  std::string played = heard.bytes();
  const size_t startAt = played.find(start);
  EXPECT_NE(startAt, std::string::npos) << "captured " << played.size() << " bytes, velisa wrote " << start.size()
                                        << "\n" << server.err();
  EXPECT_EQ(ask("~I"), "0") << "the start text has been spoken before the greeting";

  const std::string sentence = "A casa da mo\xC3\xA7" "a tem duas janelas e uma porta azul.";
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw(sentence + "\n"));
  EXPECT_EQ(ask("~I"), "1");
  EXPECT_TRUE(waitUntilSilent());
  std::this_thread::sleep_for(200ms);
  const std::string expected = fromFirstSound(velisaSamples(sentence));
  ASSERT_GT(expected.size(), 32000u) << "more than a second of speech";
  const std::vector<int16_t> after = heard.since(from);
  played.assign(reinterpret_cast<const char*>(after.data()), after.size() * 2);
  size_t at = played.find(expected);
  ASSERT_NE(at, std::string::npos) << "captured " << played.size() << " bytes, velisa wrote " << expected.size();
  EXPECT_EQ(fromFirstSound(played.substr(0, at)), "") << "nothing else before it";
  EXPECT_TRUE(silent(played.substr(at + expected.size()))) << "nothing else after it";
  quit();
}

TEST_F(BuiltinServer, AUtf8LineIsReadAsRunningText) {
  startServer();
  // Curly quotes (three bytes each) silent, money read, an arrow named, an emoji left out: the
  // line sounds like the plain words.
  ASSERT_TRUE(client.sendRaw("\xE2\x80\x9CR$ 12,90\xE2\x80\x9D \xE2\x86\x92 azul \xF0\x9F\x8E\x89\n"));
  EXPECT_TRUE(waitUntilSilent());
  std::this_thread::sleep_for(200ms);
  std::string expected = fromFirstSound(velisaSamples("doze reais e noventa centavos seta azul"));
  ASSERT_FALSE(silent(expected));
  std::string played = slurp(capture);
  EXPECT_NE(played.find(expected), std::string::npos)
      << "captured " << played.size() << " bytes, velisa wrote " << expected.size();

  // A spelled line names the quotes and the dash instead.
  ASSERT_TRUE(client.sendRaw("~D\xE2\x80\x9C" "azul\xE2\x80\x9D \xE2\x80\x94 x\n"));
  EXPECT_TRUE(waitUntilSilent());
  std::this_thread::sleep_for(200ms);
  expected = fromFirstSound(velisaSamples("abre aspas azul fecha aspas travess\xC3\xA3o xis"));
  played = slurp(capture);
  EXPECT_NE(played.find(expected), std::string::npos)
      << "captured " << played.size() << " bytes, velisa wrote " << expected.size();
  quit();
}

TEST_F(BuiltinServer, StopDuringALongTextSilencesIt) {
  startServer();
  std::string text;
  for (int i = 0; i < 2; ++i) text += "A casa da mo\xC3\xA7" "a tem duas janelas e uma porta azul. ";
  const std::string expected = fromFirstSound(velisaSamples(text));
  ASSERT_GT(expected.size(), 4 * 32000u) << "four seconds of speech at least";

  Capture heard(capture);
  const size_t from = heard.mark();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.sendRaw(text + "\n"));
  EXPECT_EQ(ask("~I"), "1");
  std::this_thread::sleep_for(1s);
  const double beforeStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  ASSERT_TRUE(client.sendRaw("~B\n"));
  EXPECT_EQ(ask("~I"), "0");
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(heardIn(heard.since(from)).samples, static_cast<size_t>((beforeStop + 0.1) * 16000))
      << "silent within a tenth of a second of the stop";

  // What was heard is the beginning of the text, and most of it is missing.
  const std::vector<int16_t> after = heard.since(from);
  const std::string played(reinterpret_cast<const char*>(after.data()), after.size() * 2);
  size_t at = played.find(expected.substr(0, 16000));
  ASSERT_NE(at, std::string::npos);
  const Heard sound = heardIn(after);
  EXPECT_LT(2 * sound.samples + 64000, expected.size()) << "at most the second or so before the stop";
  quit();
}

TEST_F(BuiltinServer, RateAndPitchFollowTheConversionsAndTheVoiceIsListed) {
  startServer();
  EXPECT_EQ(ask("~T"), "0;0;10");
  EXPECT_EQ(ask("~S 3 1 0"), "1");
  client.sendRaw("~P 5\n~R -3\n");
  EXPECT_EQ(ask("~T"), "5;-3;10");
  client.sendRaw("~P -40\n~R -12\n");
  EXPECT_EQ(ask("~T"), "-10;-10;10") << "out of range: the nearest end";
  client.sendRaw("~P 11\n~R 12\n");
  EXPECT_EQ(ask("~T"), "10;10;10") << "out of range: the nearest end";
  EXPECT_EQ(ask("~G"), "Velisa;VelisaTTS;pt-br;Female");

  ASSERT_TRUE(client.sendRaw("~?\n"));
  std::vector<std::string> listing;
  std::string line;
  while (client.readLine(line) && line != ".") listing.push_back(line);
  EXPECT_EQ(line, ".");
  EXPECT_NE(std::find(listing.begin(), listing.end(), "Velisa;VelisaTTS;pt-br;Female"), listing.end());
  EXPECT_EQ(ask("~T"), "10;10;10") << "the listing leaves the built-in voice as it was";
  quit();
}

// The number of times `what` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An mbrola that floods, speaks without end, hangs or dies never holds the server: commands are
// answered meanwhile, ~Q ends it at once, and a program that fails or stops answering is said
// once, however many texts it fails.
TEST_F(BuiltinServer, AMisbehavingMbrolaNeverHoldsTheServer) {
  struct Case {
    FakeMbrolaKind kind;
    const char* name;
    const char* told;  // on standard error, once; nullptr: nothing is wrong as far as anyone can tell
  } cases[] = {
      {FakeMbrolaKind::Flood, "flood", "stopped answering"},
      {FakeMbrolaKind::Endless, "endless", nullptr},
      {FakeMbrolaKind::Hang, "hang", "stopped answering"},
      {FakeMbrolaKind::Die, "die", "Fatal error in line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDir fake;
    writeFakeMbrola(fake.path(), c.kind);
    std::vector<std::string> env = environment();
    env.push_back("PATH=" + fake.path() + ":/usr/bin:/bin");
    const int serverPort = freePort();
    ChildProcess misbehaving;
    ASSERT_TRUE(misbehaving.start(kServer, {"-P", std::to_string(serverPort), "-S", "3", "1", "0", "0"}, env,
                                  dir.path("work")));
    TcpClient talker;
    ASSERT_TRUE(talker.connectTo(serverPort, 30s)) << misbehaving.err();
    std::string line;
    ASSERT_TRUE(talker.readLine(line));
    ASSERT_EQ(line, kGreeting) << misbehaving.err();
    ASSERT_TRUE(talker.sendRaw("Um texto qualquer.\nE outro depois dele.\n"));
    if (c.told) {
      const auto deadline = std::chrono::steady_clock::now() + 15s;
      while (misbehaving.err().find(c.told) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    } else {
      std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(talker.sendRaw("~T\n"));
    EXPECT_TRUE(talker.readLine(line, 2000)) << "~T was not answered in time";
    // Selecting the voice again starts a new program; the one in trouble holds nobody up.
    // (A text without end is ended by a stop, as any text a selection waits for.)
    ASSERT_TRUE(talker.sendRaw(c.kind == FakeMbrolaKind::Endless ? "Mais um texto.\n~S 3 1 0\n~B\n"
                                                                  : "Mais um texto.\n~S 3 1 0\n"));
    EXPECT_TRUE(talker.readLine(line, 8000)) << "~S 3 was not answered in time";
    EXPECT_EQ(line, "1") << misbehaving.err();
    // A close request (a signal) while the program hangs in the middle of a text is quitting too.
    if (c.kind == FakeMbrolaKind::Hang) {
      ASSERT_TRUE(talker.sendRaw("Mais um.\n"));
      std::this_thread::sleep_for(300ms);
      misbehaving.signal(SIGTERM);
    } else {
      ASSERT_TRUE(talker.sendRaw("Mais um.\n~Q\n"));
    }
    EXPECT_EQ(misbehaving.wait(5s), 0) << "quitting waited for mbrola";
    const std::string err = misbehaving.err();
    if (c.told) {
      EXPECT_EQ(occurrences(err, "mbrola falhou"), 1u) << err;
      EXPECT_NE(err.find(c.told), std::string::npos) << err;
    } else {
      EXPECT_EQ(occurrences(err, "mbrola falhou"), 0u) << err;
    }
  }
}

// Without mbrola the built-in voice cannot start: selecting it is refused, and the voice that was
// speaking stays, described and speaking as before.
TEST_F(BuiltinServer, WithoutMbrolaSelectingTheVoiceKeepsTheOneThatSpeaks) {
  std::vector<std::string> env = environment();
  env.push_back("PATH=" + dir.path("windows"));  // no mbrola there
  port = freePort();
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "5", "1", "0", "0"}, env, dir.path("work")));
  ASSERT_TRUE(client.connectTo(port, 30s)) << server.err();
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  if (line != kGreeting) GTEST_SKIP() << "eSpeak NG does not start here";
  const std::string voice = ask("~G");
  EXPECT_EQ(ask("~S 3 1 0"), "0");
  EXPECT_EQ(ask("~G"), voice) << "the voice that was speaking stays";
  const size_t from = Capture(capture).mark();
  ASSERT_TRUE(client.sendRaw("Ainda falo.\n"));
  EXPECT_TRUE(waitUntilSilent());
  std::this_thread::sleep_for(200ms);
  EXPECT_GT(heardIn(Capture(capture).since(from)).peak, 1000) << "and it speaks";
  EXPECT_NE(server.err().find("Programa mbrola n\xC3\xA3o encontrado"), std::string::npos) << server.err();
  quit();
}

// From the repository root, the ORIVEL.INI there points the voice at data/.
TEST_F(BuiltinServer, RunFromTheRepositoryRootItSpeaksWithTheRulesInData) {
  const std::string root = VOZUREDA_SOURCE_DIR;
  for (const char* ext : {".nrl", ".exc", ".abr", ".pro", ".dfn"})
    if (!fs::exists(root + "/data/portug" + ext)) GTEST_SKIP() << "data/portug" << ext << " is not there yet";
  port = freePort();
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "3", "1", "0", "0", "ol\xC3\xA1", "mundo"},
                           environment(), root));
  ASSERT_TRUE(client.connectTo(port, 30s)) << server.err();
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, kGreeting) << server.err();
  std::string played = slurp(capture);
  EXPECT_GT(played.size(), 16000u);
  EXPECT_FALSE(silent(played));
  quit();
}

// With the real rule files, a word is said as its sentence reads it (eu reforço open, o reforço
// closed): the server plays what velisa -w writes for the same line.
TEST_F(BuiltinServer, WordsAreReadByTheirSentenceAsVelisaReadsThem) {
  const std::string root = VOZUREDA_SOURCE_DIR;
  for (const char* ext : {".nrl", ".exc", ".abr", ".pro", ".dfn"})
    if (!fs::exists(root + "/data/portug" + ext)) GTEST_SKIP() << "data/portug" << ext << " is not there yet";
  port = freePort();
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "3", "1", "0", "0"}, environment(), root));
  ASSERT_TRUE(client.connectTo(port, 30s)) << server.err();
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  ASSERT_EQ(line, kGreeting) << server.err();

  const std::string sentence = "Eu refor\xC3\xA7o o pedido. O refor\xC3\xA7o chegou. Os caro\xC3\xA7os.";
  Capture heard(capture);
  const size_t from = heard.mark();
  ASSERT_TRUE(client.sendRaw(sentence + "\n"));
  EXPECT_TRUE(waitUntilSilent());
  std::this_thread::sleep_for(200ms);
  const std::string expected = fromFirstSound(velisaSamples(sentence, root));
  ASSERT_GT(expected.size(), 32000u) << "more than a second of speech";
  const std::vector<int16_t> after = heard.since(from);
  const std::string played(reinterpret_cast<const char*>(after.data()), after.size() * 2);
  EXPECT_NE(played.find(expected), std::string::npos)
      << "captured " << played.size() << " bytes, velisa wrote " << expected.size();
  quit();
}

}  // namespace
