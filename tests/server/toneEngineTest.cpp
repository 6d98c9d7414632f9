// A fourth engine, the test's tone engine, added to the server's table by one row: selected,
// speaking, asked whether it speaks while it sounds, stopped, listed, all through the protocol.
// The server runs in a child process, as it ends its process when the client quits, with a sound
// device paced like a sound card.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/engineTable.h"
#include "server/server.h"
#include "support/pacedAudioOutput.h"
#include "support/tcpClient.h"
#include "support/toneEngine.h"
#include "audio/audioSink.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kToneEngine = 6;

class ToneEngineServer : public testing::Test {
 protected:
  void SetUp() override {
    port = freePort();
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, STDOUT_FILENO);
      setAudioSink(makeAudioSink(std::make_shared<PacedAudioOutput>()));
      std::vector<EngineRow> rows = standardEngineRows();
      rows.push_back({kToneEngine, "Tom", [](EngineHooks hooks) { return std::make_unique<ToneEngine>(std::move(hooks)); }, 4});
      std::string portText = std::to_string(port);
      char* argv[] = {const_cast<char*>("vozuReda"), const_cast<char*>("-p"), portText.data(), nullptr};
      _exit(vozuRedaMain(3, argv, std::move(rows)) + 100);  // vozuRedaMain ends the process itself
    }
    ASSERT_TRUE(client.connectTo(port));
    std::string banner;
    ASSERT_TRUE(client.readLine(banner));
    ASSERT_EQ(banner, "+++ Servidor de fala - v1.2");
  }
  void TearDown() override {
    if (child <= 0) return;
    client.sendRaw("~Q\n");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string ask(const std::string& command) {
    std::string line;
    EXPECT_TRUE(client.sendRaw(command + "\n"));
    EXPECT_TRUE(client.readLine(line)) << command;
    return line;
  }
  std::vector<std::string> listing() {
    std::vector<std::string> lines;
    std::string line;
    EXPECT_TRUE(client.sendRaw("~?\n"));
    while (client.readLine(line, 30000) && line != ".") lines.push_back(line);
    EXPECT_EQ(line, ".");
    return lines;
  }
  // Asks until the engine is silent; false after five seconds.
  bool silentSoon() {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      if (ask("~I") == "0") return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  int port = 0;
  pid_t child = -1;
  TcpClient client;
};

TEST_F(ToneEngineServer, SelectedSpeaksIsAskedStopsAndIsListed) {
  EXPECT_EQ(ask("~S 6 2"), "1");
  EXPECT_EQ(ask("~G"), "Agudo;Tone;zxx;Neutral");
  EXPECT_EQ(ask("~S 6 3"), "0") << "a voice number it has not";
  EXPECT_EQ(ask("~G"), "Agudo;Tone;zxx;Neutral");
  EXPECT_EQ(ask("~S grave"), "1") << "found by name";
  EXPECT_EQ(ask("~G"), "Grave;Tone;zxx;Neutral");
  client.sendRaw("~P 5\n~R -3\n");
  EXPECT_EQ(ask("~T"), "5;-3;10");

  // Two hundred characters: fourteen seconds of tone at this rate, cut short by the stop.
  client.sendRaw(std::string(200, 'a') + "\n");
  EXPECT_EQ(ask("~I"), "1");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ask("~I"), "1") << "still sounding";
  const std::vector<std::string> voices = listing();
  ASSERT_GE(voices.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(voices.end() - 2, voices.end()),
            (std::vector<std::string>{"Grave;Tone;zxx;Neutral", "Agudo;Tone;zxx;Neutral"}))
      << "listed last, by its number";
  EXPECT_EQ(ask("~I"), "1") << "listing the voices leaves the speech alone";
  client.sendRaw("~B\n");
  EXPECT_EQ(ask("~I"), "0");

  // A short text ends by itself once its sound has been played.
  client.sendRaw("ab\n");
  EXPECT_TRUE(silentSoon());
  EXPECT_EQ(ask("~T"), "5;-3;10");
}

}  // namespace
