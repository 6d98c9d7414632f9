// The real server executable: start-up, the no-engine mode, ending, fatal errors.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/tcpClient.h"

namespace {

const std::string kServer = VOZUREDA_BINARY_DIR "/vozuReda";
const char* const kNoEngine = "--- Nenhum sistema Sapi est\xE1 instalado";

// Keeps eSpeak NG and the built-in voice from starting, whatever is installed: the server takes
// Flite if the machine has it, and runs without an engine otherwise (the no-engine mode itself is
// tested over scripted engines).
const std::vector<std::string> kNoEngines = {"ESPEAK_DATA_PATH=/nonexistent",
                                             "ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy",
                                             "SDL_AUDIODRIVER=dummy"};

// Standard output shows each received line decoded as it will be spoken: two-byte UTF-8 read as
// one character while decoding is on, the bytes as they stand once ~U0 turned it off.
TEST(ServerProcess, ServesOneClientShowsTheLinesAsTheyWillBeSpokenAndEndsWithCode0) {
  const int port = freePort();
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port)}, kNoEngines, "/tmp"));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  const bool noEngine = line == kNoEngine;
  for (const char* sent : {"Este \xC3\xA9 um texto\n", "~U0\n", "n\xC3\xA3o\n", "~I\n"}) {
    ASSERT_TRUE(client.sendRaw(sent));
    if (noEngine || std::string(sent) == "~I\n") {
      ASSERT_TRUE(client.readLine(line)) << sent;
    }
  }

  TcpClient second;
  EXPECT_FALSE(second.connectTo(port, std::chrono::milliseconds(300))) << "the listener must be closed";

  ASSERT_TRUE(client.sendRaw("~q\n"));
  EXPECT_TRUE(client.closedByPeer());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(client.unread(), "");
  const std::string out = server.out();
  EXPECT_NE(out.find("Servidor de fala"), std::string::npos) << out;
  EXPECT_NE(out.find("\nEste \xC3\xA9 um texto\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\xC3\x83\xC2\xA9"), std::string::npos) << "no mojibake: " << out;
  EXPECT_NE(out.find("\nn\xC3\x83\xC2\xA3o\n"), std::string::npos) << "with ~U0 the bytes are Latin-1 text: " << out;
  EXPECT_NE(server.err().find("eSpeak NG (motor 5) n\xC3\xA3o iniciou"), std::string::npos) << server.err();
}

// The command line: help, ports outside 1..65535, and the start-up of the voice asked for when its
// rule files are not where the settings say: it names the file and another engine takes over.
TEST(ServerProcess, HelpAndPortsOutOfRange) {
  for (const char* help : {"-h", "--help", "-H"}) {
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, {help}, kNoEngines, "/tmp"));
    EXPECT_EQ(server.wait(), 0) << help;
    EXPECT_EQ(server.out().rfind("uso: vozuReda", 0), 0u) << server.out();
    EXPECT_NE(server.out().find("-P PORTA"), std::string::npos);
  }
  struct Case {
    const char* port;
    const char* inMessage;
  } cases[] = {{"0", "Porta fora do intervalo de 1 a 65535: 0"}, {"70000", "Porta fora do intervalo de 1 a 65535: 70000"},
               {"-5", "Porta fora do intervalo de 1 a 65535: -5"}};
  for (const Case& c : cases) {
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, {"-P", c.port}, kNoEngines, "/tmp"));
    EXPECT_EQ(server.wait(), 1) << c.port;
    EXPECT_NE(server.err().find(c.inMessage), std::string::npos) << server.err();
  }
}

// A word beginning with "--" is a mistyped option unless it follows "--": the server refuses it
// rather than speak it and start; after "--" it is text like any other.
TEST(ServerProcess, UnknownLongOptionsAreRefusedUnlessAfterDoubleDash) {
  for (const char* bogus : {"--bogus-option", "--PORT"}) {
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(freePort()), "ol\xC3\xA1", bogus}, kNoEngines, "/tmp"));
    EXPECT_EQ(server.wait(), 1) << bogus;
    EXPECT_NE(server.err().find(std::string("Op\xC3\xA7\xC3\xA3o desconhecida: ") + bogus), std::string::npos)
        << server.err();
  }
  const int port = freePort();
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "--", "--bogus-option", "-h"}, kNoEngines, "/tmp"));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port)) << server.err();
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  ASSERT_TRUE(client.sendRaw("~q\n"));
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.err().find("desconhecida"), std::string::npos) << server.err();
}

TEST(ServerProcess, AVoiceWhoseFilesAreMissingSaysWhichAndAnotherEngineTakesOver) {
  const int port = freePort();
  // The server of a build folder finds the tree's rule files by itself: the settings send it elsewhere.
  const std::string settings = "/tmp/vozureda-missing-rules-" + std::to_string(getpid());
  mkdir(settings.c_str(), 0755);
  std::ofstream(settings + "/ORIVEL.INI") << "[VELISATTS]\nDIR=/nonexistent/rules\n";
  ChildProcess server;
  ASSERT_TRUE(server.start(kServer, {"-P", std::to_string(port), "-S", "3", "1", "0", "0"},
                           {"LC_ALL=", "LANG=C", "ORIVEL_WINDIR=" + settings, "SDL_VIDEODRIVER=dummy",
                            "SDL_AUDIODRIVER=dummy"},
                           "/tmp"));
  TcpClient client;
  ASSERT_TRUE(client.connectTo(port));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, "+++ Servidor de fala - v1.2") << server.err();
  ASSERT_TRUE(client.sendRaw("~G\n"));
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, "Portuguese (Brazil);eSpeak NG;pt-br;Male");
  ASSERT_TRUE(client.sendRaw("~q\n"));
  EXPECT_EQ(server.wait(), 0);
  const std::string err = server.err();
  EXPECT_NE(err.find("Velisa (motor 3) n\xC3\xA3o iniciou: "), std::string::npos) << err;
  EXPECT_NE(err.find("/nonexistent/rules/portug."), std::string::npos) << "the file is named: " << err;
  std::remove((settings + "/ORIVEL.INI").c_str());
  rmdir(settings.c_str());
  EXPECT_NE(server.out().find("Motor 5 (eSpeak NG), voz 1: Portuguese (Brazil);eSpeak NG;pt-br;Male\n"),
            std::string::npos)
      << server.out();
  EXPECT_NE(server.out().find("Escutando em 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos)
      << server.out();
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

// As a service the server outlives its clients: one after another is served (never two at once),
// whether the command line or ORIVEL.INI asks for it; "~Q" still ends it.
TEST(ServerProcess, KeepListeningServesTheNextClientAfterOneLeaves) {
  const std::string iniDir = "/tmp/vozureda-keep-" + std::to_string(getpid());
  mkdir(iniDir.c_str(), 0755);
  std::ofstream(iniDir + "/ORIVEL.INI") << "[SERVIDOR]\nESCUTA_CONTINUA=1\n";
  struct Case {
    std::vector<std::string> args;
    std::string windir;
  };
  const Case cases[] = {{{"-K"}, "/nonexistent"}, {{"--keep-listening"}, "/nonexistent"}, {{}, iniDir}};
  for (const Case& c : cases) {
    const int port = freePort();
    std::vector<std::string> args{"-P", std::to_string(port)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = kNoEngines;
    env[1] = "ORIVEL_WINDIR=" + c.windir;
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, args, env, "/tmp"));
    const std::string label = c.args.empty() ? "ORIVEL.INI" : c.args[0];
    std::string line;
    for (int round = 0; round < 2; ++round) {
      TcpClient client;
      ASSERT_TRUE(client.connectTo(port)) << label << " round " << round;
      ASSERT_TRUE(client.readLine(line)) << label;
      EXPECT_EQ(line.substr(0, 3) == "+++" || line == kNoEngine, true) << line;
      TcpClient second;
      EXPECT_FALSE(second.connectTo(port, std::chrono::milliseconds(300))) << label << ": one client at a time";
      ASSERT_TRUE(client.sendRaw("~I\n"));
      ASSERT_TRUE(client.readLine(line)) << label;
      client.closeNow();
    }
    TcpClient last;
    ASSERT_TRUE(last.connectTo(port)) << label;
    ASSERT_TRUE(last.readLine(line));
    ASSERT_TRUE(last.sendRaw("~Q\n"));
    EXPECT_TRUE(last.closedByPeer());
    EXPECT_EQ(server.wait(), 0) << label;
  }
  std::remove((iniDir + "/ORIVEL.INI").c_str());
  rmdir(iniDir.c_str());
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

// A rule file that cannot be read (a folder where portug.nrl should be) or holds a malformed number
// is reported as a missing one is: the server starts on another engine, and a client that asks for
// the voice, or for the list of voices, gets its answers and cannot end the server.
TEST(ServerProcess, ABadRuleFileIsReportedAsAMissingOneAndNoClientCanEndTheServer) {
  if (access("/usr/bin/mbrola", X_OK) != 0) GTEST_SKIP() << "mbrola is not installed";
  struct Case {
    const char* what;
    const char* spoil;  // shell commands run in the folder of the rule files
    const char* named;  // in the message
  } cases[] = {
      {"a folder", "rm portug.nrl && mkdir portug.nrl", "portug.nrl"},
      {"a malformed number", "sed -i 's/^HERTZ=.*/HERTZ=abc/' portug.pro", "HERTZ=ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "/tmp/vozureda-badrules-" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + " && cp " VOZUREDA_SOURCE_DIR "/data/portug.* " + dir +
                      " && cd " + dir + " && " + c.spoil + " && printf '[VELISATTS]\nDIR=" + dir +
                      "/\n' > ORIVEL.INI")
                         .c_str()),
              0);
    const int port = freePort();
    ChildProcess server;
    ASSERT_TRUE(server.start(kServer, {"-S", "3", "1", "0", "0", "-P", std::to_string(port)},
                             {"ORIVEL_WINDIR=/nonexistent", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, dir));
    TcpClient client;
    ASSERT_TRUE(client.connectTo(port)) << server.err();
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    for (const char* command : {"~S 3 1 0", "~?", "~S 3 1 0", "~T"}) {
      ASSERT_TRUE(client.sendRaw(std::string(command) + "\n"));
      ASSERT_TRUE(client.readLine(line)) << command << " ended the server: " << server.err();
      if (std::string(command) == "~S 3 1 0") EXPECT_EQ(line, line == kNoEngine ? kNoEngine : "0");
      while (std::string(command) == "~?" && line != "." && line != kNoEngine) ASSERT_TRUE(client.readLine(line));
    }
    ASSERT_TRUE(client.sendRaw("~Q\n"));
    EXPECT_EQ(server.wait(), 0);
    const std::string err = server.err();
    EXPECT_NE(err.find("Velisa (motor 3) n\xC3\xA3o iniciou: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    (void)system(("rm -rf " + dir).c_str());
  }
}

}  // namespace
