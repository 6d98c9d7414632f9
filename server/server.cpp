#include "server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "common/iniLookup.h"
#include "common/report.h"
#include "common/speechText.h"
#include "console/console.h"
#include "console/consolePlatform.h"
#include "net/lineChannel.h"
#include "common/textFilters.h"
#include "server/engineTable.h"
#include "server/voiceCatalogue.h"

namespace {

const char* const kGreeting = "+++ Servidor de fala - v1.2";
const char* const kNoEngine = "--- Nenhum sistema Sapi est\xE1 instalado";

const char* const kUsage =
    "uso: vozuReda [-P PORTA] [-S MOTOR VOZ TOM VELOCIDADE] [TEXTO...]\n"
    "  -P PORTA     porta TCP, de 1 a 65535 (padr\xE3o 1955); o endere\xE7o vem de ORIVEL.INI,\n"
    "               se\xE7\xE3o SERVIDOR, chave ENDERECO (padr\xE3o 127.0.0.1)\n"
    "  -S MOTOR VOZ TOM VELOCIDADE\n"
    "               motor 3 Velisa, 4 Flite, 5 eSpeak NG; voz a partir de 1; tom e velocidade\n"
    "               de -10 a 10. Se o motor n\xE3o iniciar, os outros s\xE3o tentados (5, 4, 3).\n"
    "  TEXTO        falado uma vez ao iniciar; uma palavra que comece com -- s\xF3 depois de --\n"
    "  -K, --keep-listening\n"
    "               depois que o cliente sai, espera o pr\xF3ximo (um de cada vez), como servi\xE7o;\n"
    "               o mesmo que ESCUTA_CONTINUA=1 na se\xE7\xE3o SERVIDOR de ORIVEL.INI\n"
    "  -h, --help   esta ajuda\n"
    "Sem -S, o primeiro motor que iniciar, na ordem 5, 4, 3.\n";

// Rate and pitch reach the server on the -10..10 scale for every engine.
constexpr int32_t kScaleLow = -10;
constexpr int32_t kScaleHigh = 10;

struct Server {
  explicit Server(std::vector<EngineRow> rows)
      : engines(std::move(rows), EngineHooks{consolePoll, [] { consolePlatform().beep(); }, loopWake}) {}

  EngineTable engines;
  Engine* current = nullptr;  // the engine speaking; none in the no-engine mode
  int32_t listenPort = 1955;
  bool utf8Input = true;
  int32_t selEngine = ekEspeak;
  int32_t selVoice = 1;
  int32_t selPitch = 0;
  int32_t selRate = 0;
  std::string startText;
  Socket client = -1;
  LineChannel* channel = nullptr;
  // Lines taken in while a command waited for speech to end, handled after it in their order.
  std::deque<std::string> pending;
  bool peerGone = false;
  bool quit = false;
  bool keepListening = false;  // serve one client after another instead of ending with the first
  std::set<std::string> told;  // why engines did not start, each said once per run
};

[[noreturn]] void fatal(const std::string& message) {
  reportMessage(message);
  loopPump();  // the console shows it too before the end
  std::exit(1);
}

const char* engineName(const Server& s, int32_t kind) {
  const EngineRow* row = s.engines.row(kind);
  return row ? row->name : "?";
}

int32_t commandLineInt(int argc, char** argv, int index, const char* option) {
  if (index >= argc) fatal(std::string("Falta o n\xFAmero depois de ") + option);
  auto value = ansi::strToInt(argv[index]);
  if (!value) fatal(std::string("'") + argv[index] + "' n\xE3o \xE9 um n\xFAmero inteiro v\xE1lido (depois de " + option + ")");
  return *value;
}

// Whether -h or --help stands where an option may stand (not as the number after -P or -S, nor
// after "--").
bool helpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = ansi::upper(argv[i]);
    if (word == "--") return false;
    if (word == "-H" || word == "--HELP") return true;
    if (word == "-P") i += 1;
    if (word == "-S") i += 4;
  }
  return false;
}

// Reads -P, -S and the start text; true when there was any word at all.
bool parseCommandLine(Server& s, int argc, char** argv) {
  bool optionsEnded = false;  // after "--" every word is text
  for (int i = 1; i < argc; ++i) {
    const std::string word = optionsEnded ? std::string() : ansi::upper(argv[i]);
    if (word == "--") {
      optionsEnded = true;
    } else if (word.starts_with("--") && word != "--KEEP-LISTENING") {
      // A mistyped option far more often than text to say: speaking it and starting would hide
      // the mistake.
      fatal("Op\xE7\xE3o desconhecida: " + ansi::speechTextFromUtf8(argv[i]) +
            " (um texto que comece com -- vem depois de --)");
    } else if (word == "-P") {
      s.listenPort = commandLineInt(argc, argv, ++i, "-P");
      if (s.listenPort < 1 || s.listenPort > 65535)
        fatal("Porta fora do intervalo de 1 a 65535: " + std::to_string(s.listenPort) + " (depois de -P)");
    } else if (word == "-K" || word == "--KEEP-LISTENING") {
      s.keepListening = true;
    } else if (word == "-S") {
      s.selEngine = commandLineInt(argc, argv, ++i, "-S");
      s.selVoice = commandLineInt(argc, argv, ++i, "-S");
      s.selPitch = commandLineInt(argc, argv, ++i, "-S");
      s.selRate = commandLineInt(argc, argv, ++i, "-S");
    } else {
      s.startText += ' ';
      s.startText += ansi::speechTextFromUtf8(argv[i]);  // the command line is UTF-8 here, the texts Windows-1252
    }
  }
  return argc > 1;
}

// Makes the engine of `kind` the one speaking, with voice `voice` (a number it has not: its own
// choice) at a rate and pitch of the scale; the voice chosen, or 0 when the engine cannot start.
int32_t useEngine(Server& s, int32_t kind, int32_t voice, int32_t rate, int32_t pitch) {
  const EngineRow* row = s.engines.row(kind);
  if (!row) return 0;
  Engine& engine = s.engines.engine(*row);
  if (!engine.start()) return 0;
  s.current = &engine;
  return engine.select(voice, std::clamp(rate, kScaleLow, kScaleHigh), std::clamp(pitch, kScaleLow, kScaleHigh));
}

// Says once per run why an engine did not start.
void tellWhyNotStarted(Server& s, int32_t kind) {
  const EngineRow* row = s.engines.row(kind);
  std::string reason = row ? s.engines.engine(*row).whyNotStarted() : std::string();
  std::string message = std::string(engineName(s, kind)) + " (motor " + std::to_string(kind) + ") n\xE3o iniciou" +
                        (reason.empty() ? "" : ": " + reason);
  if (s.told.insert(message).second) reportMessage(message);
}

// Waits, answering the console and the signals, until the engine has said what it was given.
void awaitSilence(Server& s) {
  loopWaitUntil([&] { return !s.current->speaking(); });
}

// The engine the command line names (the first in start-up order without -S) is tried first;
// when it does not start, the others follow in start-up order, each with voice 1.
void startupSelection(Server& s, int argc, char** argv) {
  std::vector<int32_t> order;
  for (const EngineRow* row : s.engines.byStartup()) order.push_back(row->id);
  if (order.empty()) return;
  s.selEngine = order.front();
  int32_t voice = 1;
  if (parseCommandLine(s, argc, argv)) {
    // A number no engine has is Flite's: that engine is not tried twice.
    const EngineRow* same = s.engines.row(s.selEngine);
    if (same) order.erase(std::find(order.begin(), order.end(), same->id));
    order.insert(order.begin(), s.selEngine);
    voice = s.selVoice;
  }
  for (int32_t kind : order) {
    if (useEngine(s, kind, voice, s.selRate, s.selPitch) != 0) {
      s.selEngine = kind;
      s.selVoice = voice;
      break;
    }
    tellWhyNotStarted(s, kind);
    voice = 1;
  }
  if (s.current && !s.startText.empty()) {
    s.current->speak(s.startText);
    awaitSilence(s);
  }
}

void reply(Server& s, const std::string& text) { netSendLine(s.client, text); }

// The argument of a two-character command.
std::string argumentOf(const std::string& line) { return line.size() > 2 ? line.substr(2) : std::string(); }

// The next line: a pending one first, else one read from the connection. False when the client
// has gone.
bool nextLine(Server& s, std::string& line) {
  if (!s.pending.empty()) {
    line = std::move(s.pending.front());
    s.pending.pop_front();
    return true;
  }
  return !s.peerGone && channelReadLine(s.channel, line, 0);
}

// Before another engine or voice takes over, the text under way is let finish when its engine
// does so. The connection is read all the while: a stop or a quit among the lines silences the
// text at once; the other lines wait their turn.
void awaitSilenceListening(Server& s) {
  if (!s.current->finishesSpeech()) return;
  size_t seen = s.pending.size();
  while (!s.peerGone && s.current->speaking()) {
    s.peerGone = !channelTakeLines(s.channel, s.pending);
    for (; seen < s.pending.size(); ++seen) {
      const std::string command = ansi::upper(s.pending[seen]);
      if (command == "~B" || command == "~Q") s.current->stop();
    }
    if (!s.peerGone) loopWaitUntil([&] { return !s.current->speaking(); }, s.client);
  }
}

// Whether the words after the engine kind begin with a voice number.
bool voiceNumberGiven(const std::string& rest) {
  const std::string words = ansi::trim(rest);
  const size_t digit = !words.empty() && words[0] == '-' ? 1 : 0;
  return digit < words.size() && words[digit] >= '0' && words[digit] <= '9';
}

// After a refused selection the voice that was speaking speaks again, with its rate and pitch;
// only if it cannot does the built-in voice take over.
void restoreVoice(Server& s, int32_t engine, int32_t voice, int32_t rate, int32_t pitch) {
  if (useEngine(s, engine, voice, rate, pitch) != 0) return;
  tellWhyNotStarted(s, engine);
  useEngine(s, ekBuiltin, 1, 0, 0);
  s.selEngine = ekBuiltin;
  s.selVoice = 1;
  s.selPitch = s.selRate = 0;
}

// Whether a selection begins with the number of an engine of the table: a single digit, as 3, 4
// and 5 are; anything else is a name to search for.
bool namesEngine(const Server& s, const std::string& arg) {
  if (arg.empty() || arg[0] < '0' || arg[0] > '9') return false;
  const std::vector<const EngineRow*> rows = s.engines.byNumber();
  return std::any_of(rows.begin(), rows.end(), [&](const EngineRow* row) { return row->id == arg[0] - '0'; });
}

// A selection that finds no voice, names a voice number the engine does not have, or whose engine
// does not start is refused with "0", and the voice that was speaking stays.
void selectVoice(Server& s, const std::string& line) {
  std::string arg = ansi::trim(ansi::upper(argumentOf(line)));
  if (arg.empty()) arg = "3 1 0";
  int32_t engine, voice;
  bool voiceGiven = true;  // a number the engine must have, rather than the engine's own choice
  if (namesEngine(s, arg)) {
    engine = parseLeadingInt(arg);
    voiceGiven = voiceNumberGiven(arg);
    voice = parseLeadingInt(arg);
  } else {
    if (arg[0] == '"') {
      arg.erase(0, 1);
      if (!arg.empty() && arg.back() == '"') arg.pop_back();
    } else {
      arg = arg.substr(0, arg.find(' '));
    }
    if (!searchVoice(s.engines, arg, engine, voice)) {
      reply(s, "0");
      return;
    }
  }
  awaitSilenceListening(s);
  s.current->stop();
  const EngineRow* row = s.engines.row(engine);
  bool ok = row && s.engines.engine(*row).start();
  if (!ok) tellWhyNotStarted(s, engine);
  if (ok && voiceGiven && (voice < 1 || voice > static_cast<int32_t>(s.engines.engine(*row).voices().size()))) ok = false;
  if (!ok) {
    reply(s, "0");
    restoreVoice(s, s.selEngine, s.selVoice, s.selRate, s.selPitch);
    return;
  }
  const int32_t chosen = useEngine(s, engine, voice, 0, 0);
  s.selEngine = engine;
  s.selVoice = voiceGiven ? voice : chosen;
  s.selPitch = 0;
  s.selRate = 0;
  reply(s, "1");
}

// A pitch or rate argument on the -10..10 scale: a whole number, beyond the scale however many
// digits it has the nearest end; anything else 0.
int32_t scaleArgument(const std::string& text) {
  const std::string number = ansi::trim(text);
  if (std::optional<int32_t> value = ansi::strToInt(number)) return std::clamp(*value, kScaleLow, kScaleHigh);
  // The conversion refuses a number beyond 32 bits; it is a number all the same.
  std::string_view digits = number;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  bool hex = false;
  if (digits.starts_with("$") || digits.starts_with("0x") || digits.starts_with("0X")) {
    hex = true;
    digits.remove_prefix(digits[0] == '$' ? 1 : 2);
  }
  const bool wellFormed = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (hex && std::isxdigit(static_cast<unsigned char>(c)));
  });
  if (!wellFormed) return 0;
  return negative ? kScaleLow : kScaleHigh;
}

// The value is on the -10..10 scale whatever the engine: higher is faster and higher for all. The
// change silences what is being said.
void setPitchOrRate(Server& s, const std::string& line, bool pitch) {
  const int32_t value = scaleArgument(argumentOf(line));
  (pitch ? s.selPitch : s.selRate) = value;
  s.current->stop();
  if (pitch) s.current->setPitch(value);
  else s.current->setRate(value);
}

void reportPitchAndRate(Server& s) {
  const Engine::Settings settings = s.current->settings();
  reply(s, std::to_string(settings.pitch) + ";" + std::to_string(settings.rate) + ";10");
}

// The description of the voice last selected; it silences what is being said.
std::string selectedVoiceLine(Server& s) {
  s.current->stop();
  return voiceDescription(s.current->describe(s.selVoice));
}

void speakLine(Server& s, const std::string& received) {
  std::string line = received;
  const bool spelled = ansi::upper(line.substr(0, 2)) == "~D";
  if (spelled) line = spellSymbols(line);
  if (s.utf8Input) line = ansi::speechTextFromUtf8(line);
  // Running text keeps quotes silent and dashes as pauses; a spelled line names them.
  if (spelled) line = spellTypography(line);
  s.current->speak(line);
}

// A received line as the console and standard output show it: decoded as it will be spoken.
std::string shownLine(const Server& s, const std::string& line) { return s.utf8Input ? decodeUtf8Pairs(line) : line; }

// The command table, tested in order on the upper-cased line; the last row takes every line.
struct Command {
  bool (*matches)(const Server& s, const std::string& upperLine);
  void (*handle)(Server& s, const std::string& line);
};

bool whole(const std::string& upperLine, const char* command) { return upperLine == command; }
bool prefix(const std::string& upperLine, const char* command) { return upperLine.compare(0, 2, command) == 0; }

const Command kCommands[] = {
    {[](const Server& s, const std::string& u) { return !s.current && !whole(u, "~Q"); },
     [](Server& s, const std::string&) { reply(s, kNoEngine); }},
    {[](const Server&, const std::string& u) { return whole(u, "~Q"); }, [](Server& s, const std::string&) { s.quit = true; }},
    {[](const Server&, const std::string& u) { return whole(u, "~B"); }, [](Server& s, const std::string&) { s.current->stop(); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~U"); },
     [](Server& s, const std::string& line) {
       std::string arg = argumentOf(line);
       s.utf8Input = parseLeadingInt(arg) != 0;
     }},
    {[](const Server&, const std::string& u) { return whole(u, "~G"); },
     [](Server& s, const std::string&) { reply(s, selectedVoiceLine(s)); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~S"); }, selectVoice},
    {[](const Server&, const std::string& u) { return prefix(u, "~P"); },
     [](Server& s, const std::string& line) { setPitchOrRate(s, line, true); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~R"); },
     [](Server& s, const std::string& line) { setPitchOrRate(s, line, false); }},
    {[](const Server&, const std::string& u) { return prefix(u, "~V"); }, [](Server&, const std::string&) {}},
    {[](const Server&, const std::string& u) { return whole(u, "~I"); },
     [](Server& s, const std::string&) { reply(s, s.current->speaking() ? "1" : "0"); }},
    {[](const Server&, const std::string& u) { return whole(u, "~?"); },
     [](Server& s, const std::string&) { listAllVoices(s.engines, s.client); }},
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
  std::string address = readIniSetting("SERVIDOR", "ENDERECO");
  return address.empty() ? "127.0.0.1" : address;
}

// The address and port the listener is bound to, as address:port.
std::string boundAddress(Socket listener, const std::string& asked, uint16_t port) {
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  char text[INET_ADDRSTRLEN];
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size) != 0 || bound.sin_family != AF_INET ||
      !inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text))
    return asked + ":" + std::to_string(port);
  return std::string(text) + ":" + std::to_string(ntohs(bound.sin_port));
}

// The banner's line about the engine and voice in use.
std::string engineLine(const Server& s) {
  if (!s.current) return "Nenhum motor de fala iniciou";
  const int32_t voice = s.current->voice();
  return "Motor " + std::to_string(s.selEngine) + " (" + engineName(s, s.selEngine) + "), voz " + std::to_string(voice) +
         ": " + voiceDescription(s.current->describe(voice));
}

}  // namespace

int vozuRedaMain(int argc, char** argv) { return vozuRedaMain(argc, argv, standardEngineRows()); }

int vozuRedaMain(int argc, char** argv, std::vector<EngineRow> engines) {
  if (helpAsked(argc, argv)) {
    // Straight to the terminal: help opens no console window.
    std::fputs(ansi::toUtf8(kUsage).c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  Server s(std::move(engines));
  screenSize(40, 7);
  std::cout << "\n";
  consoleShowWindow(false);
  consoleSetTitle("Servidor Sapi");
  std::cout << "Servidor de fala - v1.2\n";

  startupSelection(s, argc, argv);

  const std::string address = listenAddress();
  if (readIniSetting("SERVIDOR", "ESCUTA_CONTINUA") == "1") s.keepListening = true;
  std::cout << engineLine(s) << "\n";
  for (bool first = true;; first = false) {
    // The port is open only while no client is served: a second client is refused, as always.
    Socket listener = netListen(static_cast<uint16_t>(s.listenPort), address);
    if (listener < 0) {
      fatal("N\xE3o foi poss\xEDvel abrir a porta " + std::to_string(static_cast<uint16_t>(s.listenPort)) + " em " +
            address + " (em uso, ou endere\xE7o inv\xE1lido)");
    }
    if (first) std::cout << "Escutando em " << boundAddress(listener, address, static_cast<uint16_t>(s.listenPort)) << "\n";
    while (!loopWaitReadable(listener, -1)) {
    }
    s.client = netAccept(listener);
    netClose(listener);
    s.channel = channelOpen(s.client);
    reply(s, s.current ? kGreeting : kNoEngine);

    std::string line;
    while (!s.quit && nextLine(s, line)) {
      std::cout << shownLine(s, line) << "\n";
      handleLine(s, line);
    }
    if (s.quit || !s.keepListening) break;
    // The client left: what it asked to be said goes with it, and the next one is awaited. It
    // finds the voice as this one left it, and the connection as a first client does.
    if (s.current) s.current->stop();
    netClose(s.client);
    channelFree(s.channel);
    s.channel = nullptr;
    s.pending.clear();
    s.peerGone = false;
    s.utf8Input = true;
    std::cout << "Cliente saiu; escutando de novo\n";
  }

  if (s.current) {
    // Quitting silences at once; a client that just left lets its last text finish, when its
    // engine lets speech finish.
    if (s.quit || !s.current->finishesSpeech()) s.current->stop();
    else awaitSilence(s);
  }
  s.engines.closeAll();
  netClose(s.client);
  channelFree(s.channel);
  consoleClose();
}
