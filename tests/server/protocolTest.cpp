// The whole command table through a real TCP connection, with scripted engines behind the
// engine layer. The server runs in a child process, as it ends its process when the client quits.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/server.h"
#include "support/fakeEngine.h"
#include "support/tcpClient.h"

namespace {

const char* const kVelisa = "Velisa;VelisaTTS;pt-br;Female";
using Lines = std::vector<std::string>;

struct Row {
  const char* what;
  Lines segments;  // sent one after another, with a pause between them
  Lines replies;
  Lines calls;
};

void installFakes(int logFd) {
  auto log = [logFd](const std::string& call) {
    std::string line = call + "\n";
    (void)!write(logFd, line.data(), line.size());
  };
  FakeEngineConfig builtin;
  builtin.voices = {fakeVoice("Velisa", 1, 0x0416, "VelisaTTS", "Quintar Brasil", notAvailableText)};
  builtin.params = {ekBuiltin, 1, 0, 0, -10, 10, -10, 10};
  FakeEngineConfig flite;
  flite.initOk = false;
  FakeEngineConfig espeak;
  espeak.voices = {fakeVoice("Microsoft Sam", 2, 0x0409, "Speech"), fakeVoice("Raquel", 1, 0x0416, notAvailableText, "Acme")};
  espeak.params = {ekEspeak, 1, 0, 0, -10, 10, 0, 0};
  sapiInstallEngine(ekBuiltin, std::make_unique<FakeEngine>(ekBuiltin, builtin, log));
  sapiInstallEngine(ekFlite, std::make_unique<FakeEngine>(ekFlite, flite, log));
  sapiInstallEngine(ekEspeak, std::make_unique<FakeEngine>(ekEspeak, espeak, log));
}

// Everything the engines logged so far.
Lines drainLog(int fd) {
  static std::string pending;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) pending.append(buffer, static_cast<size_t>(n));
  Lines lines;
  size_t lf;
  while ((lf = pending.find('\n')) != std::string::npos) {
    lines.push_back(pending.substr(0, lf));
    pending.erase(0, lf + 1);
  }
  return lines;
}

TEST(Protocol, EveryCommandThroughARealConnection) {
  const int port = freePort();
  int logPipe[2];
  ASSERT_EQ(pipe(logPipe), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(logPipe[0]);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    installFakes(logPipe[1]);
    std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>("vozuReda"), const_cast<char*>("-p"), portText.data(), nullptr};
    _exit(vozuRedaMain(3, argv) + 100);  // vozuRedaMain ends the process itself
  }
  close(logPipe[1]);
  fcntl(logPipe[0], F_SETFL, O_NONBLOCK);

  TcpClient client;
  ASSERT_TRUE(client.connectTo(port));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, "+++ Servidor de fala - v1.2");
  // The banner describes the voice in use.
  EXPECT_EQ(drainLog(logPipe[0]), (Lines{"5:init(1,0,0,)", "5:isSpeaking", "5:getParams", "5:voiceInfo(1)"}));

  const Lines searchAll5 = {"5:init(1,0,0,)", "5:isSpeaking", "5:voiceCount", "5:voiceInfo(1)", "5:voiceInfo(2)",
                            "5:close"};
  const Lines searchAll4and3 = {"4:init(1,0,0,)", "3:init(1,0,0,)", "3:isSpeaking", "3:voiceCount", "3:voiceInfo(1)",
                                "3:close"};
  auto concat = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };

  const Row rows[] = {
      {"stop", {"~B\n"}, {}, {"5:stop"}},
      {"current voice", {"~G\n"}, {"Sam;Speech;en-us;Male"}, {"5:voiceInfo(1)"}},
      {"UTF-8 off", {"~U0\n", "a\xC3\xA7\n"}, {}, {"5:speak(a\xC3\xA7)"}},
      {"UTF-8 on, lower case", {"~u 1\n", "a\xC3\xA7\n"}, {}, {"5:speak(a\xE7)"}},
      {"UTF-8 off with no number", {"~U\n", "\xC3\xA1\n", "~U -2\n", "\xC3\xA1\n"}, {}, {"5:speak(\xC3\xA1)", "5:speak(\xE1)"}},
      {"pitch that does not convert", {"~P abc\n"}, {}, {"5:getParams", "5:setParams(0,0)"}},
      {"rate", {"~R -5\n"}, {}, {"5:getParams", "5:setParams(-5,0)"}},
      {"rate beyond the scale: the nearest end", {"~R -25\n"}, {}, {"5:getParams", "5:setParams(-10,0)"}},
      {"however many digits", {"~R 99999999999999999999\n~R 2147483648\n~R -2147483649\n~R $FFFFFFFFF\n"}, {},
       {"5:getParams", "5:setParams(10,0)", "5:getParams", "5:setParams(10,0)", "5:getParams", "5:setParams(-10,0)",
        "5:getParams", "5:setParams(10,0)"}},
      {"a number followed by more is no number", {"~R 12abc\n"}, {}, {"5:getParams", "5:setParams(0,0)"}},
      {"and back", {"~R -5\n"}, {}, {"5:getParams", "5:setParams(-5,0)"}},
      {"report with an empty pitch range", {"~T\n"}, {"0;-5;10"}, {"5:getParams"}},
      {"no operation", {"~V whatever\n"}, {}, {}},
      {"spelled punctuation", {"~Dx/y\n"}, {}, {"5:speak(x barra y)"}},
      {"empty lines", {"\n", "\r\n"}, {}, {"5:speak()", "5:speak()"}},
      {"lines that fail every test", {"~Q \n~GX\n~X\n~\n"}, {}, {"5:speak(~Q )", "5:speak(~GX)", "5:speak(~X)", "5:speak(~)"}},
      {"CR LF and LF framing, two lines in one segment", {"one\r\ntwo\n"}, {}, {"5:speak(one)", "5:speak(two)"}},
      {"a CR that is not before the LF stays", {"abc\r\r\n"}, {}, {"5:speak(abc\r)"}},
      {"a line split over segments", {"hel", "lo ", "world\n"}, {}, {"5:speak(hello world)"}},
      {"select by number", {"~S 5 2\n"}, {"1"},
       {"5:isSpeaking", "5:close", "5:init(2,0,0,)", "5:isSpeaking", "5:voiceCount"}},
      {"the selected voice", {"~G\n"}, {"Raquel;Acme;pt-br;Female"}, {"5:voiceInfo(2)"}},
      {"list voices and restore", {"~?\n"}, {kVelisa, "Sam;Speech;en-us;Male", "Raquel;Acme;pt-br;Female", "."},
       {"5:getParams", "5:close", "3:init(1,0,0,)", "3:isSpeaking", "3:voiceCount", "3:voiceInfo(1)", "3:close",
        "4:init(1,0,0,)", "5:init(1,0,0,)", "5:isSpeaking", "5:voiceCount", "5:voiceInfo(1)", "5:voiceInfo(2)",
        "5:close", "5:init(2,0,0,)", "5:isSpeaking"}},
      {"select by name", {"~S raquel and more\n"}, {"1"},
       concat({{"5:getParams", "5:close"}, searchAll5, {"5:init(2,0,0,)", "5:isSpeaking"},
               {"5:isSpeaking", "5:close", "5:init(2,0,0,)", "5:isSpeaking", "5:voiceCount"}})},
      // A refused selection leaves the voice that was speaking.
      {"select a quoted name that does not exist", {"~S \"nobody here\"\n"}, {"0"},
       concat({{"5:getParams", "5:close"}, searchAll5, searchAll4and3, {"5:init(2,0,0,)", "5:isSpeaking"}})},
      {"~S 1 is a name search", {"~S 1\n"}, {"0"},
       concat({{"5:getParams", "5:close"}, searchAll5, searchAll4and3, {"5:init(2,0,0,)", "5:isSpeaking"}})},
      {"the voice stays", {"~G\n"}, {"Raquel;Acme;pt-br;Female"}, {"5:voiceInfo(2)"}},
      {"voice numbers the engine does not have", {"~S 5 0\n~S 5 -1\n~S 5 3\n~S 5 99999\n~S 4 1\n"},
       {"0", "0", "0", "0", "0"},
       concat({{"5:isSpeaking", "5:close", "5:init(0,0,0,)", "5:isSpeaking", "5:close",
                "5:init(2,0,0,)", "5:isSpeaking"},
               {"5:isSpeaking", "5:close", "5:init(-1,0,0,)", "5:isSpeaking", "5:close",
                "5:init(2,0,0,)", "5:isSpeaking"},
               {"5:isSpeaking", "5:close", "5:init(3,0,0,)", "5:isSpeaking", "5:voiceCount", "5:close",
                "5:init(2,0,0,)", "5:isSpeaking"},
               {"5:isSpeaking", "5:close", "5:init(99999,0,0,)", "5:isSpeaking", "5:voiceCount", "5:close",
                "5:init(2,0,0,)", "5:isSpeaking"},
               {"5:isSpeaking", "5:close", "4:init(1,0,0,)", "5:init(2,0,0,)", "5:isSpeaking"}})},
      {"and the voice stays", {"~G\n"}, {"Raquel;Acme;pt-br;Female"}, {"5:voiceInfo(2)"}},
      {"no voice number: the engine's own choice", {"~S 5\n~G\n"}, {"1", "Sam;Speech;en-us;Male"},
       {"5:isSpeaking", "5:close", "5:init(0,0,0,)", "5:isSpeaking", "5:getParams", "5:voiceInfo(1)"}},
      {"empty selection is the built-in voice", {"~S\n"}, {"1"},
       {"5:isSpeaking", "5:close", "3:init(1,0,0,)", "3:isSpeaking", "3:voiceCount"}},
      {"pitch and rate report", {"~P 0\n~R 5\n~T\n"}, {"0;5;10"},
       {"3:getParams", "3:setParams(0,0)", "3:getParams", "3:setParams(5,0)", "3:getParams"}},
      {"speaking?", {"~I\r\n"}, {"0"}, {"3:isSpeaking"}},
  };

  // A selection asks whether the voice still speaks before it closes it: while it does, the
  // connection is read for a stop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (size_t i = 0; i < row.segments.size(); ++i) {
      if (i > 0) usleep(150 * 1000);  // longer than the server's 100 ms poll: a new receive
      ASSERT_TRUE(client.sendRaw(row.segments[i]));
    }
    ASSERT_TRUE(client.sendRaw("~I\n"));  // its reply tells that the row is done
    Lines replies;
    for (size_t i = 0; i <= row.replies.size(); ++i) {
      ASSERT_TRUE(client.readLine(line)) << "reply " << i;
      replies.push_back(line);
    }
    EXPECT_EQ(replies.back(), "0");
    replies.pop_back();
    EXPECT_EQ(replies, row.replies);
    Lines calls = drainLog(logPipe[0]);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().substr(1), ":isSpeaking");
    calls.pop_back();
    EXPECT_EQ(calls, row.calls);
  }

  ASSERT_TRUE(client.sendRaw("~q\n"));
  EXPECT_TRUE(client.closedByPeer());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(drainLog(logPipe[0]), (Lines{"3:stop", "3:close"})) << "quitting silences before it closes";
  close(logPipe[0]);
}

}  // namespace
