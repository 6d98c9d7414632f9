/*
 * Chooses and starts a speech engine, waits for a single client on a TCP port, then carries out
 * the lines it sends until it quits or the connection ends. One Server object holds the selection
 * and connection and is passed to every handler. Each line is tried against a table of commands,
 * and whatever no command claims is spoken. Engine selection and the start text come before the
 * port opens, so a client that gets in finds that work finished.
 */
#include "server/vozuReda.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/ansi.h"
#include "common/iniLookup.h"
#include "common/speechText.h"
#include "console/OrCrt.h"
#include "engines/orsapi.h"
#include "net/orinet.h"
#include "server/textFilters.h"
#include "server/voiceCatalogue.h"

namespace {

const char* const kGreeting = "+++ Servidor de fala - v1.2";
// Sent in place of the greeting, and again for every line but "~Q" while there is no engine. A hex
// escape takes in all hex digits after it, so the character following one must not be 0-9 or a-f.
const char* const kNoEngine = "--- Nenhum sistema Sapi est\xE1 instalado";

struct Server {
  int32_t listenPort = 1955;
  // Cleared when an engine starts during startup; later voice changes leave it alone.
  bool noEngine = true;
  bool utf8Input = true;
  int32_t selEngine = ekSapi5;
  int32_t selVoice = 1;
  int32_t selPitch = 0;
  int32_t selRate = 0;
  TVoiceParams curParams;
  std::string startText;
  // Replies are written to this socket, while incoming lines are read through channel.
  TSocket client = -1;
  TLineChannel* channel = nullptr;
  bool quit = false;
};

[[noreturn]] void fatal(const std::string& message) {
  consoleShowMessage(message);
  std::exit(1);
}

// The caller steps its index before the call, so an option at the end of the command line arrives
// here with index equal to argc. Either failure ends the process.
int32_t commandLineInt(int argc, char** argv, int index, const char* option) {
  if (index >= argc) fatal(std::string("Falta o n\xFAmero depois de ") + option);
  auto value = ansi::strToInt(argv[index]);
  if (!value) fatal(std::string("'") + argv[index] + "' n\xE3o \xE9 um n\xFAmero inteiro v\xE1lido (depois de " + option + ")");
  return *value;
}

// Reads -P, -S and the start text; true when there was any word at all.
bool parseCommandLine(Server& s, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = ansi::upper(argv[i]);
    if (word == "-P") {
      s.listenPort = commandLineInt(argc, argv, ++i, "-P");
    } else if (word == "-S") {
      // Four numbers must follow, in the order engine, voice, pitch, rate: "-S 5 2 0 3" sets voice
      // 2 of engine 5 with pitch 0 and rate 3.
      s.selEngine = commandLineInt(argc, argv, ++i, "-S");
      s.selVoice = commandLineInt(argc, argv, ++i, "-S");
      s.selPitch = commandLineInt(argc, argv, ++i, "-S");
      s.selRate = commandLineInt(argc, argv, ++i, "-S");
    } else {
      s.startText += ' ';
      s.startText += ansi::speechTextFromUtf8(argv[i]);  // the command line is UTF-8 here, the texts Windows-1252
    }
  }
  // Even "-P" alone counts, and startupSelection then tries just the selected engine, with no
  // search through the others.
  return argc > 1;
}

void startupSelection(Server& s, int argc, char** argv) {
  if (parseCommandLine(s, argc, argv)) {
    // sapiInit takes the rate before the pitch, the reverse of their order after "-S".
    s.noEngine = !sapiInit(s.selVoice, s.selRate, s.selPitch, s.selEngine, "");
  } else {
    // The first engine that starts wins, so the order of this list is the order of preference.
    for (int32_t kind : {ekSapi5, ekSapi4, ekBuiltin}) {
      if (sapiInit(1, 0, 0, kind, "")) {
        s.noEngine = false;
        s.selEngine = kind;
        break;
      }
    }
  }
  if (!s.noEngine && !s.startText.empty()) {
    sapiSpeak(s.startText);
    while (sapiIsSpeaking(true)) consoleSleep(100);
  }
}

void reply(Server& s, const std::string& text) { netSendLine(s.client, text); }

// The argument of a two-character command.
std::string argumentOf(const std::string& line) { return line.size() > 2 ? line.substr(2) : std::string(); }

void selectVoice(Server& s, const std::string& line) {
  std::string arg = ansi::trim(ansi::upper(argumentOf(line)));
  // A bare "~S" selects voice 1 of engine 3.
  if (arg.empty()) arg = "3 1 0";
  bool valid;
  // A leading 3, 4 or 5 means numbers, so a voice name beginning with one of these digits has to
  // be quoted.
  if (arg[0] == '3' || arg[0] == '4' || arg[0] == '5') {
    s.selEngine = parseLeadingInt(arg);
    s.selVoice = parseLeadingInt(arg);
    valid = true;
  } else {
    if (arg[0] == '"') {
      arg.erase(0, 1);
      if (!arg.empty() && arg.back() == '"') arg.pop_back();
    } else {
      // An unquoted name ends at the first space; quotes are needed to search for several words.
      arg = arg.substr(0, arg.find(' '));
    }
    valid = searchVoice(arg, s.selEngine, s.selVoice);
    if (!valid) {
      s.selEngine = ekBuiltin;
      s.selVoice = 1;
    }
  }
  // The old engine is closed before the next one starts. Pitch and rate go back to 0 to agree with
  // the zeros given to sapiInit.
  sapiClose();
  s.selPitch = 0;
  s.selRate = 0;
  bool ok = sapiInit(s.selVoice, 0, 0, s.selEngine, "");
  // A name that was not found still starts the built-in engine, but the client is told "0" because
  // it did not get the voice it asked for.
  if (ok && valid) {
    reply(s, "1");
  } else {
    reply(s, "0");
    sapiInit(1, 0, 0, ekBuiltin, "");
  }
}

void setPitchOrRate(Server& s, const std::string& line, bool pitch) {
  // An argument that is missing or not a number counts as 0.
  int32_t value = ansi::strToInt(ansi::trim(argumentOf(line))).value_or(0);
  (pitch ? s.selPitch : s.selRate) = value;
  // The whole record is written back, so it is first refreshed to keep the settings this command
  // does not change.
  sapiGetParams(s.curParams);
  (pitch ? s.curParams.pitch : s.curParams.rate) = value;
  sapiSetParams(s.curParams);
}

// Maps a value onto -10..10; an empty range (an engine without that control) reports 0.
int32_t scaled(int32_t value, int32_t low, int32_t high) {
  // Computed in 64 bits, since the distance between two 32-bit limits can exceed 32 bits.
  int64_t width = static_cast<int64_t>(high) - low;
  if (width == 0) return 0;
  // For 150 in 0..200 this is 150 * 20 / 200 - 10 = 5. The division drops fractions, and a value
  // outside the range is not clamped.
  return static_cast<int32_t>((static_cast<int64_t>(value) - low) * 20 / width - 10);
}

void reportPitchAndRate(Server& s) {
  sapiGetParams(s.curParams);
  const TVoiceParams& p = s.curParams;
  reply(s, std::to_string(scaled(p.pitch, p.pitchMin, p.pitchMax)) + ";" +
               std::to_string(scaled(p.rate, p.rateMin, p.rateMax)) + ";10");
}

void speakLine(Server& s, const std::string& received) {
  std::string line = received;
  // Decided on the line as received, before the steps below replace it. Symbols are spelled before
  // the UTF-8 conversion, typography after it.
  const bool spelled = ansi::upper(line.substr(0, 2)) == "~D";
  if (spelled) line = spellSymbols(line);
  if (s.utf8Input) line = ansi::speechTextFromUtf8(line);
  // Running text keeps quotes silent and dashes as pauses; a spelled line names them.
  if (spelled) line = spellTypography(line);
  sapiSpeak(line);
}

// The command table, tested in order on the upper-cased line; the last row takes every line.
struct Command {
  // Gets the upper-cased line, so commands work in either case, while handle gets the original
  // text.
  bool (*matches)(const Server& s, const std::string& upperLine);
  void (*handle)(Server& s, const std::string& line);
};

// Nothing may follow the command: "~B" stops speech, but "~B " fails this test and is spoken.
bool whole(const std::string& upperLine, const char* command) { return upperLine == command; }
bool prefix(const std::string& upperLine, const char* command) { return upperLine.compare(0, 2, command) == 0; }

// The first row must stay first: without an engine it answers everything except "~Q", so no later
// row reaches the speech calls. The catch-all must stay last or it would hide the rows below it.
const Command kCommands[] = {
    {[](const Server& s, const std::string& u) { return s.noEngine && !whole(u, "~Q"); },
     [](Server& s, const std::string&) { reply(s, kNoEngine); }},
    {[](const Server&, const std::string& u) { return whole(u, "~Q"); }, [](Server& s, const std::string&) { s.quit = true; }},
    {[](const Server&, const std::string& u) { return whole(u, "~B"); }, [](Server&, const std::string&) { sapiStop(); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~U"); },
     [](Server& s, const std::string& line) {
       std::string arg = argumentOf(line);
       // After "~U0" speakLine passes the received bytes on without converting them from UTF-8.
       s.utf8Input = parseLeadingInt(arg) != 0;
     }},
    {[](const Server&, const std::string& u) { return whole(u, "~G"); },
     [](Server& s, const std::string&) { reply(s, voiceDescription(s.selVoice)); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~S"); }, selectVoice},
    {[](const Server&, const std::string& u) { return prefix(u, "~P"); },
     [](Server& s, const std::string& line) { setPitchOrRate(s, line, true); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~R"); },
     [](Server& s, const std::string& line) { setPitchOrRate(s, line, false); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~V"); }, [](Server&, const std::string&) {}},
    {[](const Server&, const std::string& u) { return whole(u, "~I"); },
     [](Server& s, const std::string&) { reply(s, sapiIsSpeaking(true) ? "1" : "0"); }},
    {[](const Server&, const std::string& u) { return whole(u, "~?"); },
     [](Server& s, const std::string&) { listAllVoices(s.client); }},
    {[](const Server&, const std::string& u) { return whole(u, "~T"); }, [](Server& s, const std::string&) { reportPitchAndRate(s); }},
    {[](const Server&, const std::string&) { return true; }, speakLine},
};

void handleLine(Server& s, const std::string& line) {
  const std::string upperLine = ansi::upper(line);
  for (const Command& command : kCommands) {
    if (command.matches(s, upperLine)) {
      command.handle(s, line);
      return;
    }
  }
}

// The listener's address: loopback unless ORIVEL.INI names another (section SERVIDOR, key ENDERECO).
std::string listenAddress() {
  std::string address = ReadIniSetting("SERVIDOR", "ENDERECO");
  // With the loopback address, only programs on this machine can connect.
  return address.empty() ? "127.0.0.1" : address;
}

}  // namespace

int vozuRedaMain(int argc, char** argv) {
  Server s;
  screenSize(40, 7);
  std::cout << "\n";
  consoleShowWindow(false);
  consoleSetTitle("Servidor Sapi");
  std::cout << "Servidor de fala - v1.2\n";

  netStartup();
  startupSelection(s, argc, argv);
  consoleSleep(500);

  const std::string address = listenAddress();
  TSocket listener = netListen(static_cast<uint16_t>(s.listenPort), address);
  if (listener < 0) {
    fatal("N\xE3o foi poss\xEDvel abrir a porta " + std::to_string(static_cast<uint16_t>(s.listenPort)) + " em " +
          address + " (em uso, ou endere\xE7o inv\xE1lido)");
  }
  std::cout << "Porta " << static_cast<uint16_t>(s.listenPort) << "\n";
  do {
    consoleSleep(500);
  } while (!netReadable(listener));
  s.client = netAccept(listener);
  // Closed as soon as one client is in, so nobody else can connect during the session.
  netClose(listener);
  s.channel = channelOpen(s.client);
  reply(s, s.noEngine ? kNoEngine : kGreeting);

  std::string line;
  // quit is tested first, so after "~Q" the loop ends without waiting for another line.
  while (!s.quit && channelReadLine(s.channel, line, 0)) {
    std::cout << line << "\n";
    handleLine(s, line);
  }

  if (!s.noEngine) sapiClose();
  netClose(s.client);
  netCleanup();
  channelFree(s.channel);
  consoleClose();
}
