// The real server executable: start-up, the no-engine mode, ending, fatal errors.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/tcpClient.h"

namespace {

const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";
const char* const kNoEngine = "--- Nenhum sistema Sapi est\xE1 instalado";

// Keeps every platform engine from starting, whatever is installed, so the server has none.
// The no-engine mode does not depend on which engines the machine has.
const std::vector<std::string> kNoEngines = {"ESPEAK_DATA_PATH=/nonexistent",
                                             "ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy",
                                             "SDL_AUDIODRIVER=dummy"};

TEST(ServerProcess, NoEngineModeServesOneClientAndEndsWithCode0) {
  const int port = freePort();
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port)}, kNoEngines, "/tmp"));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, kNoEngine);
  for (const char* sent : {"~?\n", "~G\n", "hello\n", "~S 3 1 0\n", "~I\n", "\n"}) {
    ASSERT_TRUE(client.sendRaw(sent));
    ASSERT_TRUE(client.readLine(line)) << sent;
    EXPECT_EQ(line, kNoEngine) << sent;
  }

  TcpClient second;
  EXPECT_FALSE(second.connectTo(port, std::chrono::milliseconds(300))) << "the listener must be closed";

  ASSERT_TRUE(client.sendRaw("~q\n"));
  EXPECT_TRUE(client.closedByPeer());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(client.unread(), "");
  const std::string out = server.out();
  EXPECT_NE(out.find("Servidor de fala"), std::string::npos) << out;
  EXPECT_NE(out.find("\nhello\n"), std::string::npos) << "received lines are echoed: " << out;
}

TEST(ServerProcess, TheClientLeavingEndsTheServer) {
  const int port = freePort();
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port)}, kNoEngines, "/tmp"));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  ASSERT_TRUE(client.sendRaw("unfinished line without LF"));
  client.closeNow();
  EXPECT_EQ(server.wait(), 0);
}

TEST(ServerProcess, CloseRequestsWhileWaitingForTheClientEndWithCode0) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int port = freePort();
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port)}, kNoEngines, "/tmp"));
    TcpClient probe;  // once the port answers, the server is in its wait for the client
    ASSERT_TRUE(probe.connectTo(port));
    probe.closeNow();
    server.signal(sig);
    EXPECT_EQ(server.wait(), 0) << "signal " << sig;
  }
}

TEST(ServerProcess, BadCommandLineNumbersAreFatal) {
  struct Case {
    std::vector<std::string> args;
    std::string inMessage;
  } cases[] = {
      {{"-P", "abc"}, "'abc'"},
      {{"-P"}, "-P"},
      {{"-s", "3", "1", "x", "0"}, "'x'"},
      {{"-S", "3", "1", "0"}, "-S"},
  };
  for (auto& c : cases) {
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, c.args, kNoEngines, "/tmp"));
    EXPECT_EQ(server.wait(), 1);
    EXPECT_NE(server.err().find(c.inMessage), std::string::npos) << server.err();
  }
}

TEST(ServerProcess, APortInUseIsReportedAndEndsTheServer) {
  const int port = freePort();
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port)}, kNoEngines, "/tmp"));
  int code = server.wait();
  close(holder);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1) << "must not wait for ever on a dead socket";
  EXPECT_NE(server.err().find(std::to_string(port)), std::string::npos) << server.err();
}

}  // namespace

namespace {

// An error raised inside an engine (here a malformed number in the prosody file) ends the server
// with its message and exit code 1, not an abort.
TEST(ServerProcess, AnUnhandledErrorEndsWithItsMessageAndCode1) {
  if (access("/usr/bin/mbrola", X_OK) != 0) GTEST_SKIP() << "mbrola is not installed";
  const std::string dir = "/tmp/vozureda-badpro-" + std::to_string(getpid());
  ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + " && cp " VOZUREDA_SOURCE_DIR "/data/portug.* " + dir +
                    " && sed -i 's/^HERTZ=.*/HERTZ=abc/' " + dir + "/portug.pro && printf '[VELISATTS]\\nDIR=" + dir +
                    "/\\n' > " + dir + "/ORIVEL.INI")
                       .c_str()),
            0);
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-S", "3", "1", "0", "0", "-P", std::to_string(freePort())},
                           {"ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, dir));
  EXPECT_EQ(server.wait(), 1);
  EXPECT_NE(server.err().find("HERTZ=ABC"), std::string::npos) << server.err();
  (void)system(("rm -rf " + dir).c_str());
}

}  // namespace
