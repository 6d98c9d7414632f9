// Start-up with scripted engines: which engine the server takes when the one asked for does not
// start, what it says about it, the banner, and the no-engine mode. The server runs in a child
// process, as it ends its process when the client quits.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/server.h"
#include "support/fakeEngine.h"
#include "support/tcpClient.h"

namespace {

using Lines = std::vector<std::string>;
const char* const kNoEngine = "--- Nenhum sistema Sapi est\xE1 instalado";

struct Engines {
  bool builtin = true, flite = true, espeak = true;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the server over fakes: the engine calls it made, what it wrote, the greeting.
struct ServerRun {
  Lines inits;  // the init calls, in order
  Lines calls;  // every call
  std::string greeting, out, err;
  std::vector<std::string> replies;
  int status = -1;
};

ServerRun runServer(const Lines& words, Engines ok, const Lines& lines = {}) {
  ServerRun run;
  const int port = freePort();
  const std::string base = "/tmp/vozureda-startup-" + std::to_string(getpid());
  int logPipe[2];
  if (pipe(logPipe) != 0) return run;
  pid_t child = fork();
  if (child == 0) {
    close(logPipe[0]);
    int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    auto log = [fd = logPipe[1]](const std::string& call) {
      std::string line = call + "\n";
      (void)!write(fd, line.data(), line.size());
    };
    auto config = [](bool startOk, VoiceInfo voice, const char* why) {
      FakeEngineConfig c;
      c.startOk = startOk;
      c.voices = {std::move(voice)};
      c.why = why;
      return c;
    };
    std::vector<EngineRow> rows = fakeEngineRows(
        config(ok.builtin, fakeVoice("Velisa", 1, "pt-br", "VelisaTTS"),
               "Erro na base de dados de portugu\xEAs: n\xE3o foi poss\xEDvel abrir /x/portug.nrl"),
        config(ok.flite, fakeVoice("kal", 2, "en-us", "Flite"), "nenhuma voz instalada"),
        config(ok.espeak, fakeVoice("Raquel", 1, "pt-br", "Acme"), ""), log);
    std::vector<std::string> store{"vozuReda", "-P", std::to_string(port)};
    store.insert(store.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& w : store) argv.push_back(w.data());
    argv.push_back(nullptr);
    _exit(vozuRedaMain(static_cast<int>(store.size()), argv.data(), std::move(rows)) + 100);
  }
  close(logPipe[1]);
  TcpClient client;
  if (client.connectTo(port)) {
    client.readLine(run.greeting);
    for (const std::string& line : lines) {
      client.sendRaw(line + "\n");
      std::string reply;
      if (client.readLine(reply)) run.replies.push_back(reply);
    }
    client.sendRaw("~Q\n");
    client.closedByPeer();
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string log;
  char buffer[4096];
  ssize_t n;
  while ((n = read(logPipe[0], buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<size_t>(n));
  close(logPipe[0]);
  std::istringstream calls(log);
  for (std::string call; std::getline(calls, call);) {
    run.calls.push_back(call);
    if (call.find(":start") != std::string::npos || call.find(":select(") != std::string::npos) run.inits.push_back(call);
  }
  run.out = slurp(base + ".out");
  run.err = slurp(base + ".err");
  unlink((base + ".out").c_str());
  unlink((base + ".err").c_str());
  return run;
}

// The engine the command line names is tried first; when it does not start, the others follow in
// the order 5, 4, 3 with voice 1, and each one that fails says so once, with its reason.
TEST(Startup, AnEngineThatDoesNotStartFallsBackToTheOthers) {
  struct Case {
    const char* what;
    Lines words;
    Engines ok;
    Lines inits;
    std::string greeting;
    Lines told;  // on standard error
  } cases[] = {
      {"no words: the first of 5, 4, 3", {}, {}, {"5:start", "5:select(1,0,0)"}, "+++ Servidor de fala - v1.2", {}},
      {"no words, eSpeak NG missing", {}, {true, true, false}, {"5:start", "4:start", "4:select(1,0,0)"},
       "+++ Servidor de fala - v1.2", {"eSpeak NG (motor 5) n\xE3o iniciou"}},
      {"the built-in voice named and missing", {"-S", "3", "1", "0", "0"}, {false, true, true},
       {"3:start", "5:start", "5:select(1,0,0)"}, "+++ Servidor de fala - v1.2",
       {"Velisa (motor 3) n\xE3o iniciou: Erro na base de dados de portugu\xEAs: n\xE3o foi poss\xEDvel abrir /x/portug.nrl"}},
      {"the fourth engine named, only the built-in one starts", {"-S", "4", "2", "0", "0"}, {true, false, false},
       {"4:start", "5:start", "3:start", "3:select(1,0,0)"}, "+++ Servidor de fala - v1.2",
       {"Flite (motor 4) n\xE3o iniciou: nenhuma voz instalada", "eSpeak NG (motor 5) n\xE3o iniciou"}},
      // (the fake of the fourth engine logs its calls as 4)
      {"any other kind is the fourth engine: not tried twice", {"-S", "7", "1", "0", "0"}, {true, false, false},
       {"4:start", "5:start", "3:start", "3:select(1,0,0)"}, "+++ Servidor de fala - v1.2",
       {"Flite (motor 7) n\xE3o iniciou: nenhuma voz instalada"}},
      {"a start text alone changes nothing", {"ol\xC3\xA1"}, {false, false, true}, {"5:start", "5:select(1,0,0)"},
       "+++ Servidor de fala - v1.2", {}},
      {"nothing starts: the no-engine mode", {"-S", "3", "1", "0", "0"}, {false, false, false},
       {"3:start", "5:start", "4:start"}, kNoEngine,
       {"Velisa (motor 3)", "eSpeak NG (motor 5)", "Flite (motor 4)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRun run = runServer(c.words, c.ok);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.greeting, c.greeting);
    EXPECT_EQ(run.inits, c.inits);
    for (const std::string& told : c.told) {
      const std::string utf8 = told;  // the messages go out as UTF-8
      size_t at = run.err.find(utf8.substr(0, utf8.find('\xE3')));
      EXPECT_NE(at, std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(utf8.substr(0, utf8.find('\xE3')), at + 1), std::string::npos) << "said once: " << run.err;
    }
    if (c.told.empty()) {
      EXPECT_EQ(run.err.find("iniciou"), std::string::npos) << run.err;
    }
  }
}

TEST(Startup, TheReasonNamesTheFileInUtf8) {
  ServerRun run = runServer({"-S", "3", "1", "0", "0"}, {false, true, true});
  EXPECT_NE(run.err.find("Velisa (motor 3) n\xC3\xA3o iniciou: Erro na base de dados de portugu\xC3\xAAs: n\xC3\xA3o foi "
                         "poss\xC3\xADvel abrir /x/portug.nrl\n"),
            std::string::npos)
      << run.err;
}

// Rate and pitch of the command line are on the -10..10 scale for every engine, which takes them
// with its voice.
TEST(Startup, CommandLineRateAndPitchAreOnTheCommonScale) {
  struct Case {
    Lines words;
    Engines ok;
    Lines calls;  // init and parameter calls
  } cases[] = {
      {{"-S", "3", "1", "4", "-6"}, {}, {"3:select(1,-6,4)"}},
      {{"-S", "3", "1", "40", "-60"}, {}, {"3:select(1,-10,10)"}},
      {{"-S", "5", "2", "0", "7"}, {}, {"5:select(2,7,0)"}},
      {{"-S", "4", "1", "-10", "5"}, {}, {"4:select(1,5,-10)"}},
      {{"-S", "4", "1", "0", "0"}, {}, {"4:select(1,0,0)"}},
      // The rate follows to the engine that takes over.
      {{"-S", "4", "1", "0", "5"}, {true, false, true}, {"5:select(1,5,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    ServerRun run = runServer(c.words, c.ok);
    Lines calls;
    for (const std::string& call : run.calls)
      if (call.find(":select(") != std::string::npos) calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(Startup, TheBannerGivesTheEngineVoiceAddressAndPort) {
  ServerRun run = runServer({"-S", "3", "1", "0", "0"}, {false, true, true});
  EXPECT_NE(run.out.find("Motor 5 (eSpeak NG), voz 1: Raquel;Acme;pt-br;Female\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Escutando em 127.0.0.1:"), std::string::npos) << run.out;

  ServerRun none = runServer({}, {false, false, false});
  EXPECT_NE(none.out.find("Nenhum motor de fala iniciou\n"), std::string::npos) << none.out;
}

// Without an engine every line but ~Q gets the no-engine reply, and the client can still leave.
TEST(Startup, TheNoEngineModeAnswersEveryLine) {
  ServerRun run = runServer({}, {false, false, false}, {"~?", "~G", "hello", "~S 3 1 0", "~I", ""});
  EXPECT_EQ(run.greeting, kNoEngine);
  EXPECT_EQ(run.replies, Lines(6, kNoEngine));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::count(run.calls.begin(), run.calls.end(), "3:speak()"), 0) << "nothing is spoken";
}

}  // namespace
