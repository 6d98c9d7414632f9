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

// Forks a child that runs the server on fake engines, then plays a table of commands over TCP and
// checks both the replies and the engine calls behind them. The fakes write each call as a line
// into a pipe, and drainLog() turns the bytes back into lines. All rows share one connection, and
// the rate, the UTF-8 mode and the chosen voice carry over from row to row, so moving or removing
// a row can change what later ones must expect.
const char* const kVelisa = "Velisa;VelisaTTS;pt-br;Female";
using Lines = std::vector<std::string>;

struct Row {
  const char* what;
  Lines segments;  // sent one after another, with a pause between them
  // Neither replies nor calls lists the "~I" that the loop adds to every row.
  Lines replies;
  Lines calls;
};

std::vector<EngineRow> fakes(int logFd) {
  // Runs in the child. write() has no buffer of its own, so a logged call is not lost when the
  // server ends its process.
  auto log = [logFd](const std::string& call) {
    std::string line = call + "\n";
    (void)!write(logFd, line.data(), line.size());
  };
  FakeEngineConfig builtin;
  builtin.voices = {fakeVoice("Velisa", 1, "pt-br", "VelisaTTS", "Quintar Brasil", notAvailableText)};
  FakeEngineConfig flite;
  // This engine appears in the log as 4 and never gets past "4:start". "~S 4 1" therefore answers
  // "0", and the server starts engine 5 again with the voice it had.
  flite.startOk = false;
  FakeEngineConfig espeak;
  // The replies show the first voice as "Sam", without "Microsoft". The second has no product
  // name, so its maker takes that field: "Raquel;Acme;pt-br;Female".
  espeak.voices = {fakeVoice("Microsoft Sam", 2, "en-us", "Speech"), fakeVoice("Raquel", 1, "pt-br", notAvailableText, "Acme")};
  return fakeEngineRows(builtin, flite, espeak, log);
}

// Everything the engines logged so far.
Lines drainLog(int fd) {
  // Keeps a half-read line until the next call brings its end. The read loop relies on O_NONBLOCK:
  // an empty pipe then gives -1, where it would otherwise wait for as long as the child lives.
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
    std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>("vozuReda"), const_cast<char*>("-p"), portText.data(), nullptr};
    // If vozuRedaMain returned 0, the child would exit with 100 and fail the status check at the
    // end. _exit also keeps the child from running the test program's own exit handlers.
    _exit(vozuRedaMain(3, argv, fakes(logPipe[1])) + 100);  // vozuRedaMain ends the process itself
  }
  // With the parent's copy of the write end closed, the pipe reaches its end once the child is
  // gone.
  close(logPipe[1]);
  fcntl(logPipe[0], F_SETFL, O_NONBLOCK);

  TcpClient client;
  ASSERT_TRUE(client.connectTo(port));
  std::string line;
  ASSERT_TRUE(client.readLine(line));
  EXPECT_EQ(line, "+++ Servidor de fala - v1.2");
  // The banner describes the voice in use.
  EXPECT_EQ(drainLog(logPipe[0]), (Lines{"5:start", "5:select(1,0,0)", "5:describe(1)"}));

  // With UTF-8 on, the engine gets Latin-1: the bytes C3 A7 arrive as the single byte E7. With it
  // off, they pass unchanged. "~U" without a number turns it off, and "~U -2" turns it on.
  const Row rows[] = {
      {"stop", {"~B\n"}, {}, {"5:stop"}},
      {"current voice", {"~G\n"}, {"Sam;Speech;en-us;Male"}, {"5:stop", "5:describe(1)"}},
      {"UTF-8 off", {"~U0\n", "a\xC3\xA7\n"}, {}, {"5:speak(a\xC3\xA7)"}},
      {"UTF-8 on, lower case", {"~u 1\n", "a\xC3\xA7\n"}, {}, {"5:speak(a\xE7)"}},
      {"UTF-8 off with no number", {"~U\n", "\xC3\xA1\n", "~U -2\n", "\xC3\xA1\n"}, {}, {"5:speak(\xC3\xA1)", "5:speak(\xE1)"}},
      {"pitch that does not convert", {"~P abc\n"}, {}, {"5:stop", "5:setPitch(0)"}},
      {"rate", {"~R -5\n"}, {}, {"5:stop", "5:setRate(-5)"}},
      {"rate beyond the scale: the nearest end", {"~R -25\n"}, {}, {"5:stop", "5:setRate(-10)"}},
      {"however many digits", {"~R 99999999999999999999\n~R 2147483648\n~R -2147483649\n~R $FFFFFFFFF\n"}, {}, {"5:stop", "5:setRate(10)", "5:stop", "5:setRate(10)", "5:stop", "5:setRate(-10)", "5:stop", "5:setRate(10)"}},
      {"a number followed by more is no number", {"~R 12abc\n"}, {}, {"5:stop", "5:setRate(0)"}},
      {"and back", {"~R -5\n"}, {}, {"5:stop", "5:setRate(-5)"}},
      {"report with an empty pitch range", {"~T\n"}, {"0;-5;10"}, {"5:settings"}},
      {"no operation", {"~V whatever\n"}, {}, {}},
      {"spelled punctuation", {"~Dx/y\n"}, {}, {"5:speak(x barra y)"}},
      {"empty lines", {"\n", "\r\n"}, {}, {"5:speak()", "5:speak()"}},
      {"lines that fail every test", {"~Q \n~GX\n~X\n~\n"}, {}, {"5:speak(~Q )", "5:speak(~GX)", "5:speak(~X)", "5:speak(~)"}},
      {"CR LF and LF framing, two lines in one segment", {"one\r\ntwo\n"}, {}, {"5:speak(one)", "5:speak(two)"}},
      {"a CR that is not before the LF stays", {"abc\r\r\n"}, {}, {"5:speak(abc\r)"}},
      {"a line split over segments", {"hel", "lo ", "world\n"}, {}, {"5:speak(hello world)"}},
      {"select by number", {"~S 5 2\n"}, {"1"}, {"5:speaking", "5:stop", "5:start", "5:voices", "5:start", "5:select(2,0,0)"}},
      {"the selected voice", {"~G\n"}, {"Raquel;Acme;pt-br;Female"}, {"5:stop", "5:describe(2)"}},
      {"list voices and restore", {"~?\n"}, {kVelisa, "Sam;Speech;en-us;Male", "Raquel;Acme;pt-br;Female", "."}, {"3:start", "3:voices", "4:start", "5:start", "5:voices"}},
      {"select by name", {"~S raquel and more\n"}, {"1"}, {"5:start", "5:voices", "5:speaking", "5:stop", "5:start", "5:voices", "5:start", "5:select(2,0,0)"}},
      // A refused selection leaves the voice that was speaking.
      {"select a quoted name that does not exist", {"~S \"nobody here\"\n"}, {"0"}, {"5:start", "5:voices", "4:start", "3:start", "3:voices"}},
      {"~S 1 is a name search", {"~S 1\n"}, {"0"}, {"5:start", "5:voices", "4:start", "3:start", "3:voices"}},
      {"the voice stays", {"~G\n"}, {"Raquel;Acme;pt-br;Female"}, {"5:stop", "5:describe(2)"}},
      {"voice numbers the engine does not have", {"~S 5 0\n~S 5 -1\n~S 5 3\n~S 5 99999\n~S 4 1\n"},
       {"0", "0", "0", "0", "0"}, {"5:speaking", "5:stop", "5:start", "5:start", "5:select(2,0,0)", "5:speaking", "5:stop", "5:start", "5:start", "5:select(2,0,0)", "5:speaking", "5:stop", "5:start", "5:voices", "5:start", "5:select(2,0,0)", "5:speaking", "5:stop", "5:start", "5:voices", "5:start", "5:select(2,0,0)", "5:speaking", "5:stop", "4:start", "5:start", "5:select(2,0,0)"}},
      {"and the voice stays", {"~G\n"}, {"Raquel;Acme;pt-br;Female"}, {"5:stop", "5:describe(2)"}},
      {"no voice number: the engine's own choice", {"~S 5\n~G\n"}, {"1", "Sam;Speech;en-us;Male"}, {"5:speaking", "5:stop", "5:start", "5:start", "5:select(0,0,0)", "5:stop", "5:describe(1)"}},
      {"empty selection is the built-in voice", {"~S\n"}, {"1"}, {"5:speaking", "5:stop", "3:start", "3:voices", "3:start", "3:select(1,0,0)"}},
      {"pitch and rate report", {"~P 0\n~R 5\n~T\n"}, {"0;5;10"}, {"3:stop", "3:setPitch(0)", "3:stop", "3:setRate(5)", "3:settings"}},
      {"speaking?", {"~I\r\n"}, {"0"}, {"3:speaking"}},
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
    // Reads one line more than the row expects, the last being the answer to "~I". A surplus reply
    // from the row would take its place and show up in the comparison.
    for (size_t i = 0; i <= row.replies.size(); ++i) {
      ASSERT_TRUE(client.readLine(line)) << "reply " << i;
      replies.push_back(line);
    }
    EXPECT_EQ(replies.back(), "0");
    replies.pop_back();
    EXPECT_EQ(replies, row.replies);
    // The "~I" reply has already arrived, so the calls for the row's earlier commands are in the
    // pipe by now.
    Lines calls = drainLog(logPipe[0]);
    ASSERT_FALSE(calls.empty());
    // substr(1) skips the engine's digit, which is 5 for most rows and 3 once the built-in voice
    // is selected.
    EXPECT_EQ(calls.back().substr(1), ":speaking");
    calls.pop_back();
    EXPECT_EQ(calls, row.calls);
  }

  ASSERT_TRUE(client.sendRaw("~q\n"));
  EXPECT_TRUE(client.closedByPeer());
  int status = 0;
  // Waits for the child to end, so the last drainLog() sees every call made while closing.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Engine 3 is the one stopped, because the "~S" row left its voice in use. All three are closed,
  // from 5 down to 3, even engine 4, which never started.
  EXPECT_EQ(drainLog(logPipe[0]), (Lines{"3:stop", "5:close", "4:close", "3:close"})) << "quitting silences before the engines close";
  close(logPipe[0]);
}

}  // namespace
