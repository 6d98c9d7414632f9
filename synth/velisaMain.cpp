// velisa: the built-in voice from the command line.
//   velisa [TEXT]              speaks TEXT, or every line of standard input, on the sound device
//   velisa -w FILE.wav [TEXT]  writes the speech into a WAV file instead
//   velisa --pho [TEXT]        MBROLA phoneme lines of TEXT, or of every line of standard input
//   velisa --normalise [TEXT]  the normalised text
//   velisa --transcribe        one word per line in, one line of phonemes per word out
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ansi.h"
#include "common/iniLookup.h"
#include "common/speechText.h"
#include "synth/audioSink.h"
#include "synth/builtinConfig.h"
#include "synth/mbrola.h"
#include "synth/minireg.h"
#include "synth/textPipeline.h"
#include "synth/uttsExcessoes.h"
#include "synth/uttsInic.h"
#include "synth/uttsPortug.h"
#include "synth/uttsPreproc.h"
#include "synth/uttsProsodia.h"
#include "synth/uttsVelisa.h"

namespace {

constexpr int kExitFiles = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "uso: velisa [--rate N] [--pitch N] [--voice BANCO] TEXTO...\n"
    "     velisa -w ARQUIVO.wav [--rate N] [--pitch N] [--voice BANCO] [TEXTO...]\n"
    "     velisa --pho [--rate N] [--pitch N] [TEXTO...]\n"
    "     velisa --normalise [TEXTO...]\n"
    "     velisa --transcribe [PALAVRA...]\n"
    "op\xE7\xF5" "es: --data PASTA  pasta dos cinco arquivos de regras (sem ela: ORIVEL.INI, se\xE7\xE3o VELISATTS)\n"
    "       --latin1      entrada e sa\xED" "da em Windows-1252 em vez de UTF-8\n"
    "       --rate N, --pitch N  velocidade e tom de -10 a 10\n"
    "       --voice BANCO  banco de dados MBROLA, nome ou caminho (padr\xE3o: br4)\n"
    "Sem TEXTO, l\xEA a entrada padr\xE3o linha por linha.\n";

enum class Mode { None, Pho, Normalise, Transcribe, Play, WriteFile };

struct Options {
  Mode mode = Mode::None;
  std::optional<std::string> dataDir;
  bool latin1 = false;
  std::optional<int> rate;
  std::optional<int> pitch;
  std::string voice = "br4";
  std::string wavFile;
  std::vector<std::string> words;
};

// Messages are Windows-1252 like every text of the voice; a path goes out in the bytes it came in.
void complain(const std::string& message, const std::string& path = "") {
  std::cerr << "velisa: " << ansi::toUtf8(message) << path << std::endl;
}

[[noreturn]] void usageError(const std::string& message) {
  complain(message);
  std::cerr << ansi::toUtf8(kUsage);
  std::exit(kExitUsage);
}

int numberArgument(int argc, char** argv, int& i) {
  std::string option = argv[i];
  if (++i >= argc) usageError("falta o n\xFAmero depois de " + option);
  auto value = ansi::strToInt(argv[i]);
  if (!value) usageError("'" + std::string(argv[i]) + "' n\xE3o \xE9 um n\xFAmero inteiro (depois de " + option + ")");
  return *value;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  bool optionsEnded = false;
  auto setMode = [&](Mode m) {
    if (o.mode != Mode::None && o.mode != m) usageError("escolha s\xF3 um de -w, --pho, --normalise, --transcribe");
    o.mode = m;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o.words.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--pho") {
      setMode(Mode::Pho);
    } else if (a == "--normalise" || a == "--normalize") {
      setMode(Mode::Normalise);
    } else if (a == "--transcribe") {
      setMode(Mode::Transcribe);
    } else if (a == "--latin1") {
      o.latin1 = true;
    } else if (a == "--data") {
      if (++i >= argc) usageError("falta a pasta depois de --data");
      o.dataDir = argv[i];
    } else if (a == "-w") {
      setMode(Mode::WriteFile);
      if (++i >= argc || !*argv[i]) usageError("falta o arquivo depois de -w");
      o.wavFile = argv[i];
    } else if (a == "--voice") {
      if (++i >= argc || !*argv[i]) usageError("falta o banco de dados depois de --voice");
      o.voice = argv[i];
    } else if (a == "--rate") {
      o.rate = numberArgument(argc, argv, i);
    } else if (a == "--pitch") {
      o.pitch = numberArgument(argc, argv, i);
    } else if (a == "--help" || a == "-h") {
      std::cout << ansi::toUtf8(kUsage);
      std::exit(0);
    } else {
      usageError("op\xE7\xE3o desconhecida: " + a);
    }
  }
  // Without text the lines of standard input are spoken; typed at a terminal, bare "velisa" shows
  // the usage rather than waiting for them.
  if (o.mode == Mode::None && o.words.empty() && isatty(STDIN_FILENO))
    usageError("falta o texto (ou um modo: -w, --pho, --normalise, --transcribe)");
  if (o.mode == Mode::None) o.mode = Mode::Play;
  return o;
}

RuleFilePaths rulePaths(const Options& o) {
  BuiltinConfig config = ResolveBuiltinConfig();
  if (o.dataDir) config.RulesDir = *o.dataDir + "/";
  return RuleFiles(config);
}

// Loads what the mode needs; false after saying which file is missing or faulty.
bool loadFiles(Mode mode, const RuleFilePaths& paths) {
  std::string current;
  auto missing = [&](const char* what) {
    // A file that opens but was refused has been named by its loader, with the reason.
    std::error_code ec;
    if (std::filesystem::is_regular_file(current, ec) && std::ifstream(current).is_open()) return false;
    complain(std::string("n\xE3o foi poss\xEDvel abrir ") + what + ": ", current);
    return false;
  };
  try {
    if (mode == Mode::Pho || mode == Mode::Transcribe) {
      current = paths.Rules;
      ClearExceptions();
      if (!LoadRules(current)) return missing("o arquivo de regras");
      current = paths.Exceptions;
      if (!LoadExceptions(current)) return missing("o dicion\xE1rio de exce\xE7\xF5" "es");
    }
    if (mode == Mode::Pho || mode == Mode::Normalise) {
      current = paths.Abbreviations;
      if (!LoadAbbreviations(current)) return missing("o dicion\xE1rio de abreviaturas");
    }
    if (mode == Mode::Normalise) {
      // The acronyms the exception dictionary lists are read as it says; without the file they
      // are judged by their letters alone, so it is not required here.
      current = paths.Exceptions;
      ClearExceptions();
      LoadExceptions(current);
    }
    if (mode == Mode::Pho) {
      current = paths.Prosody;
      // The loader has already said what is wrong inside the file.
      if (!LoadProsody(current)) {
        complain("erro no arquivo de pros\xF3" "dia: ", current);
        return false;
      }
      current = paths.Diphones;
      if (!LoadDiphones(current)) return missing("a lista de difones");
    }
  } catch (const std::exception& e) {
    complain(std::string(e.what()) + ": ", current);
    return false;
  }
  return true;
}

class Output {
 public:
  explicit Output(bool latin1) : latin1_(latin1) {}
  void line(const std::string& text) {
    std::string bytes = latin1_ ? text : ansi::toUtf8(text);
    bytes += '\n';
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  void flush() { std::fflush(stdout); }

 private:
  bool latin1_;
};

// One line of --transcribe: phonemes separated by single blanks, ">" glued to the stressed one.
std::string transcribeLine(const std::string& line) {
  std::string result;
  bool markPending = false;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) end = line.size();
    pos = end;

    StringList phonemes;
    TranscribeWordToken(ansi::upper(line.substr(start, end - start)), phonemes);
    for (std::string p : phonemes) {
      // The 0xA8 that ends the stress lengthening is timing, not a phoneme.
      const size_t mark = !p.empty() && p[0] == '>' ? 1 : 0;
      if (p.size() > mark && p[mark] == '\xA8') p.erase(mark, 1);
      if (p.empty()) continue;
      if (p == ">") {  // an output that begins with "&" leaves the mark on a line of its own
        markPending = true;
        continue;
      }
      if (!result.empty()) result += ' ';
      if (markPending && p[0] != '>') result += '>';
      markPending = false;
      result += p;
    }
  }
  return result;
}

int run(const Options& o) {
  double durationFactor = o.rate ? DurationFactorOfRate(*o.rate) : 1.0;
  double pitchFactor = o.pitch ? PitchFactorOfPitch(*o.pitch) : 1.0;
  Output out(o.latin1);
  int status = 0;
  int lineNumber = 0;

  SynthSetFactors(durationFactor, pitchFactor);
  auto handle = [&](std::string text) {
    ++lineNumber;
    if (!o.latin1) text = ansi::speechTextFromUtf8(text);  // as the server decodes a client's line
    try {
      switch (o.mode) {
        case Mode::Transcribe:
          out.line(transcribeLine(text));
          break;
        case Mode::Normalise:
          out.line(NormaliseLine(text));
          break;
        case Mode::Pho:
          for (const std::string& l : TextToPhonemeLines(text, durationFactor, pitchFactor)) out.line(l);
          break;
        case Mode::Play:
        case Mode::WriteFile:
          if (!SynthSpeak(text)) {
            complain("linha " + std::to_string(lineNumber) + ": o programa mbrola falhou: " + lastErrorStr_MBR());
            status = 1;
          }
          break;
        case Mode::None:
          break;
      }
    } catch (const std::exception& e) {
      // One bad line must not cost the others; the exit status tells that something failed.
      if (o.mode == Mode::Transcribe) out.line("");
      complain("linha " + std::to_string(lineNumber) + ": " + e.what());
      status = 1;
    }
    out.flush();
  };

  if (!o.words.empty()) {
    if (o.mode == Mode::Transcribe) {
      for (const std::string& w : o.words) handle(w);
    } else {
      std::string text;
      for (const std::string& w : o.words) text += (text.empty() ? "" : " ") + w;
      handle(text);
    }
    return status;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    handle(line);
  }
  return status;
}

bool audioMode(Mode mode) { return mode == Mode::Play || mode == Mode::WriteFile; }

// Loads the voice for speaking into the WAV file or on the sound device.
bool startVoice(const Options& o, const RuleFilePaths& paths) {
  SynthSetOutputFile(o.mode == Mode::WriteFile ? o.wavFile : "");
  try {
    if (SynthInit(o.voice, paths.Rules, paths.Exceptions, paths.Abbreviations, paths.Prosody, paths.Diphones)) {
      return true;
    }
  } catch (const std::exception& e) {
    complain(e.what());
    return false;
  }
  complain(SynthLastError());  // names the program, the database or the file
  return false;
}

// Lets the sound play out, then finishes the WAV file; 1 when the file could not be finished.
int stopVoice() {
  // The sink gives up on a device that stops playing: this ends however the device behaves.
  if (!SynthFileMode()) {
    while (!audioSink().drain(std::chrono::seconds(1))) {
    }
  }
  try {
    SynthClose();
  } catch (const std::exception& e) {
    complain(e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StartupDir();
  // The loaders show their messages on the console as well, which would open the console's
  // window; a command-line tool has none, and standard error already carries the text.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Options options = parseOptions(argc, argv);
  RuleFilePaths paths = rulePaths(options);
  // The audio modes load the files twice (here and in the driver): here, to name a bad one.
  if (!loadFiles(audioMode(options.mode) ? Mode::Pho : options.mode, paths)) return kExitFiles;
  if (!audioMode(options.mode)) return run(options);
  if (!startVoice(options, paths)) return kExitFiles;
  if (options.mode == Mode::Play && !audioSink().open(SynthSampleRate())) {
    complain("nenhum dispositivo de som dispon\xEDvel (grave num arquivo com -w ARQUIVO.wav)");
    SynthClose();
    return kExitFiles;
  }
  int status = run(options);
  return std::max(status, stopVoice());
}
