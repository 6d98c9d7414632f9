// velisa: the built-in voice from the command line.
//   velisa [TEXT]              speaks TEXT, or every line of standard input, on the sound device
//   velisa -w FILE.wav [TEXT]  writes the speech into a WAV file instead
//   velisa --pho [TEXT]        MBROLA phoneme lines of TEXT, or of every line of standard input
//   velisa --normalise [TEXT]  the normalised text
//   velisa --transcribe        one word per line in, one line of phonemes per word out
//   velisa --stdout [TEXT]     a WAV file on standard output, for pipes (also -w -)
//   velisa -x / --ipa [TEXT]   the phonemes of the text (MBROLA symbols or IPA), no sound
//   velisa --voices            the MBROLA databases the voice can speak with
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "server/textFilters.h"
#include "synth/audioSink.h"
#include "synth/builtinConfig.h"
#include "synth/mbrola.h"
#include "synth/mbrolaDatabases.h"
#include "synth/mbrolaVoices.h"
#include "synth/textPipeline.h"
#include "synth/driver.h"
#include "synth/partOfSpeech.h"
#include "synth/transcribe.h"
#include "synth/voiceData.h"

namespace {

constexpr int kExitFiles = 1;
constexpr int kExitUsage = 2;

const char* const kUsagePortuguese =
    "uso: velisa [OP\xC7\xD5" "ES] TEXTO...        fala o texto\n"
    "     velisa [OP\xC7\xD5" "ES] < ARQUIVO       sem TEXTO, l\xEA a entrada padr\xE3o (em todos os modos)\n"
    "     velisa -w ARQUIVO.wav [TEXTO...]  grava num arquivo WAV (-w - \xE9 o mesmo que --stdout)\n"
    "     velisa --stdout [TEXTO...]        WAV na sa\xED" "da padr\xE3o, para encadear programas\n"
    "     velisa -x | --ipa [TEXTO...]      os fonemas do texto, sem som (s\xEDmbolos MBROLA ou IPA)\n"
    "     velisa --pho | --normalise | --transcribe [TEXTO...]\n"
    "     velisa --voices                   os bancos de dados MBROLA que ela pode usar\n"
    "op\xE7\xF5" "es:\n"
    "  -s PPM        velocidade em palavras por minuto, de 80 a 450\n"
    "  -p N          tom de 0 a 99 (padr\xE3o 50)\n"
    "  -a N          volume de 0 a 200 (padr\xE3o 100)\n"
    "  -f ARQUIVO    l\xEA o texto do arquivo (- \xE9 a entrada padr\xE3o)\n"
    "  -q            sem som (com -x ou --ipa s\xF3 mostra os fonemas)\n"
    "  --punct[=SINAIS]  l\xEA os sinais de pontua\xE7\xE3o (todos, ou s\xF3 os SINAIS)\n"
    "  --rate N, --pitch N  velocidade e tom de -10 a 10, como o servidor\n"
    "  --voice BANCO  banco de dados MBROLA, nome ou caminho (padr\xE3o: br4)\n"
    "  --data PASTA  pasta dos cinco arquivos de regras (sem ela: ORIVEL.INI, se\xE7\xE3o VELISATTS,\n"
    "                ou os arquivos instalados)\n"
    "  --latin1      entrada e sa\xED" "da em Windows-1252 em vez de UTF-8\n"
    "  -h, --help    esta ajuda\n";

const char* const kUsageEnglish =
    "usage: velisa [OPTIONS] TEXT...          speaks the text\n"
    "       velisa [OPTIONS] < FILE           without TEXT, reads standard input (in every mode)\n"
    "       velisa -w FILE.wav [TEXT...]      writes a WAV file (-w - is the same as --stdout)\n"
    "       velisa --stdout [TEXT...]         WAV on standard output, for pipes\n"
    "       velisa -x | --ipa [TEXT...]       the phonemes of the text, no sound (MBROLA symbols or IPA)\n"
    "       velisa --pho | --normalise | --transcribe [TEXT...]\n"
    "       velisa --voices                   the MBROLA databases it can speak with\n"
    "options:\n"
    "  -s WPM        rate in words per minute, 80 to 450\n"
    "  -p N          pitch, 0 to 99 (default 50)\n"
    "  -a N          volume, 0 to 200 (default 100)\n"
    "  -f FILE       reads the text from FILE (- is standard input)\n"
    "  -q            no sound (with -x or --ipa only the phonemes are shown)\n"
    "  --punct[=CHARS]  speaks punctuation (all of it, or only CHARS)\n"
    "  --rate N, --pitch N  rate and pitch from -10 to 10, as the server takes them\n"
    "  --voice DB    MBROLA database, name or path (default: br4)\n"
    "  --data DIR    folder of the five rule files (without it: ORIVEL.INI, section VELISATTS,\n"
    "                or the installed files)\n"
    "  --latin1      Windows-1252 input and output instead of UTF-8\n"
    "  -h, --help    this help\n";

// The help in Portuguese where the locale is Portuguese, in English elsewhere.
const char* usage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string_view(value).starts_with("pt") ? kUsagePortuguese : kUsageEnglish;
  }
  return kUsageEnglish;
}

// Velisa's pace at her own duration factor 1, in words per minute of running text with its pauses.
constexpr double kNaturalWordsPerMinute = 155;

enum class Mode { None, Pho, Normalise, Transcribe, Phonemes, Play, WriteFile };

struct Options {
  Mode mode = Mode::None;
  std::optional<std::string> dataDir;
  bool latin1 = false;
  std::optional<int> rate;
  std::optional<int> pitch;
  std::string voice = "br4";
  std::string wavFile;  // "-": standard output
  std::vector<std::string> words;
  std::optional<int> wordsPerMinute;
  std::optional<int> pitch99;      // -p, 0..99
  std::optional<int> amplitude;    // -a, 0..200
  std::optional<std::string> textFile;
  bool quiet = false;
  bool ipa = false;
  std::optional<std::string> punctuation;  // --punct: "" names every mark, else only these
};

// Messages are Windows-1252 like every text of the voice; a path goes out in the bytes it came in.
void complain(const std::string& message, const std::string& path = "") {
  std::cerr << "velisa: " << ansi::toUtf8(message) << path << std::endl;
}

[[noreturn]] void usageError(const std::string& message) {
  complain(message);
  std::cerr << ansi::toUtf8(usage());
  std::exit(kExitUsage);
}

int numberArgument(int argc, char** argv, int& i) {
  std::string option = argv[i];
  if (++i >= argc) usageError("falta o n\xFAmero depois de " + option);
  auto value = ansi::strToInt(argv[i]);
  if (!value) usageError("'" + std::string(argv[i]) + "' n\xE3o \xE9 um n\xFAmero inteiro (depois de " + option + ")");
  return *value;
}

// The databases, one a line: name, language, sex, file.
void listVoices() {
  const std::vector<MbrolaVoice> voices = InstalledVoices();
  std::cout << "Banco  L\xC3\xADngua  Sexo  Arquivo\n";
  for (const MbrolaVoice& v : voices)
    std::cout << v.name << std::string(v.name.size() < 7 ? 7 - v.name.size() : 1, ' ') << v.language << "   "
              << (v.female ? "F" : "M") << "     " << v.path << "\n";
  if (voices.empty()) std::cerr << "velisa: nenhum banco de dados MBROLA do portugu\xC3\xAAs brasileiro instalado (pacote mbrola-br4)\n";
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
    } else if (a == "--stdout") {
      setMode(Mode::WriteFile);
      o.wavFile = "-";
    } else if (a == "-x" || a == "--ipa") {
      setMode(Mode::Phonemes);
      o.ipa = o.ipa || a == "--ipa";
    } else if (a == "-q") {
      o.quiet = true;
    } else if (a == "--voices") {
      listVoices();
      std::exit(0);
    } else if (a == "-s") {
      o.wordsPerMinute = numberArgument(argc, argv, i);
    } else if (a == "-p") {
      o.pitch99 = numberArgument(argc, argv, i);
    } else if (a == "-a") {
      o.amplitude = numberArgument(argc, argv, i);
    } else if (a == "-f") {
      if (++i >= argc || !*argv[i]) usageError("falta o arquivo depois de -f");
      o.textFile = argv[i];
    } else if (a == "--punct" || a.starts_with("--punct=")) {
      o.punctuation = a.size() > 8 ? ansi::speechTextFromUtf8(a.substr(8)) : std::string();
    } else if (a == "--voice") {
      if (++i >= argc || !*argv[i]) usageError("falta o banco de dados depois de --voice");
      o.voice = argv[i];
    } else if (a == "--rate") {
      o.rate = numberArgument(argc, argv, i);
    } else if (a == "--pitch") {
      o.pitch = numberArgument(argc, argv, i);
    } else if (a == "--help" || a == "-h") {
      std::cout << ansi::toUtf8(usage());
      std::exit(0);
    } else {
      usageError("op\xE7\xE3o desconhecida: " + a);
    }
  }
  if (o.textFile && !o.words.empty()) usageError("d\xEA o texto com -f ou na linha de comando, n\xE3o os dois");
  // -q: nothing to hear; the phonemes are what is asked for then, as with -x.
  if (o.quiet && (o.mode == Mode::None || o.mode == Mode::Play)) o.mode = Mode::Phonemes;
  // Without text the lines of standard input are spoken; typed at a terminal, bare "velisa" shows
  // the usage rather than waiting for them.
  if (o.mode == Mode::None && o.words.empty() && !o.textFile && isatty(STDIN_FILENO))
    usageError("falta o texto (ou um modo: -w, --pho, --normalise, --transcribe)");
  if (o.mode == Mode::None) o.mode = Mode::Play;
  return o;
}

RuleFilePaths rulePaths(const Options& o) {
  BuiltinConfig config = ResolveBuiltinConfig();
  if (o.dataDir) config.RulesDir = *o.dataDir + "/";
  return RuleFiles(config);
}

const char* fileName(VoiceFile file) {
  switch (file) {
    case VoiceFile::Rules: return "o arquivo de regras";
    case VoiceFile::Exceptions: return "o dicion\xE1rio de exce\xE7\xF5" "es";
    case VoiceFile::Abbreviations: return "o dicion\xE1rio de abreviaturas";
    case VoiceFile::Prosody: return "o arquivo de pros\xF3" "dia";
    case VoiceFile::Diphones: break;
  }
  return "a lista de difones";
}

// Loads what the mode needs into `voice`; false after saying which file is missing or faulty.
bool loadFiles(Mode mode, const RuleFilePaths& paths, VoiceData& voice) {
  std::optional<VoiceFile> failed;
  try {
    switch (mode) {
      case Mode::Transcribe:
        failed = LoadVoiceData(paths, voice, {VoiceFile::Rules, VoiceFile::Exceptions});
        break;
      case Mode::Normalise:
        failed = LoadVoiceData(paths, voice, {VoiceFile::Abbreviations});
        // The acronyms the exception dictionary lists are read as it says; without the file they
        // are judged by their letters alone, so it is not required here.
        if (!failed) LoadExceptions(paths.Exceptions, voice.exceptions);
        break;
      default:
        failed = LoadVoiceData(paths, voice);
        break;
    }
  } catch (const std::exception& e) {
    complain(e.what());  // it names the file
    return false;
  }
  if (!failed) return true;
  const std::string& path = VoiceFilePath(paths, *failed);
  // The prosody loader, and any loader that opened its file and refused it, has already said what
  // is wrong inside it.
  if (*failed == VoiceFile::Prosody) {
    complain("erro no arquivo de pros\xF3" "dia: ", path);
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::ifstream(path).is_open()) return false;
  complain(std::string("n\xE3o foi poss\xEDvel abrir ") + fileName(*failed) + ": ", path);
  return false;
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
std::string transcribeLine(const VoiceData& voice, const std::string& line, const WordFeatures& features = {}) {
  std::string result;
  bool markPending = false;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) end = line.size();
    pos = end;

    PhoneLines phones;
    TranscribeWordToken(voice, ansi::upper(line.substr(start, end - start)), phones, features);
    // The mark that ends the stress lengthening is timing, not a phoneme, and is left out.
    for (const PhoneLine& p : phones) {
      if (p.Type != PhoneLine::Kind::Phone) continue;
      if (p.Name.empty() && !p.Timed) {
        // an output that begins with "&" leaves the stress on a line of its own
        if (p.Stressed) markPending = true;
        continue;
      }
      if (!result.empty()) result += ' ';
      if (markPending || p.Stressed) result += '>';
      markPending = false;
      result += p.Timed ? "_ " + std::to_string(p.DurationMs) : p.Name;
    }
  }
  return result;
}

// The voice's phoneme symbols in IPA, as Brazilian Portuguese sounds them.
struct IpaSymbol {
  std::string_view phoneme;
  const char* ipa;
};
constexpr IpaSymbol kIpa[] = {
    {"_", ""},        {"a", "a"},       {"@", "\u0250\u0303"}, {"an", "\u0250\u0303"}, {"e", "e"},
    {"ee", "\u025B"}, {"en", "\u1EBD"}, {"i", "i"},            {"in", "\u0129"},        {"o", "o"},
    {"oo", "\u0254"}, {"on", "\u00F5"}, {"u", "u"},            {"un", "\u0169"},        {"y", "\u026A"},
    {"w", "\u028A"},  {"m2", "w\u0303"}, {"s2", "s"},          {"x", "\u0283"},         {"j", "\u0292"},
    {"r", "\u027E"},  {"rr", "\u0281"}, {"r2", "\u027E"},     {"nh", "\u0272"},        {"lh", "\u028E"},
};

// A consonant that may come before r or l in one onset (prato, bloco, flor).
bool clusterHead(std::string_view p) { return p.size() == 1 && std::string_view("pbtdkgfv").find(p[0]) != std::string_view::npos; }
bool isVowel(std::string_view p) {
  for (std::string_view v : {"a", "@", "an", "e", "ee", "en", "i", "in", "o", "oo", "on", "u", "un", "y", "w"})
    if (p == v) return true;
  return false;
}

// One word's phonemes ("k >a z a") in IPA (UTF-8), the stress mark before the stressed syllable.
std::string ipaWord(const std::string& phonemes) {
  std::vector<std::string> symbols;
  size_t stressed = std::string::npos;
  for (size_t pos = 0; pos < phonemes.size();) {
    size_t end = phonemes.find(' ', pos);
    if (end == std::string::npos) end = phonemes.size();
    std::string p = phonemes.substr(pos, end - pos);
    pos = end + 1;
    if (p.empty()) continue;
    if (p[0] == '>') {
      p.erase(0, 1);
      stressed = symbols.size();
    }
    symbols.push_back(p);
  }
  // The syllable begins at the consonants before the stressed vowel: one, or a stop or f/v with
  // r or l after it.
  if (stressed != std::string::npos && stressed < symbols.size()) {
    size_t start = stressed;
    if (start > 0 && !isVowel(symbols[start - 1])) {
      --start;
      const bool liquid = symbols[start] == "r" || symbols[start] == "l";
      if (liquid && start > 0 && clusterHead(symbols[start - 1])) --start;
    }
    stressed = start;
  }
  std::string out;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i == stressed && symbols.size() > 1) out += "\u02C8";
    const IpaSymbol* found = nullptr;
    for (const IpaSymbol& s : kIpa)
      if (s.phoneme == symbols[i]) found = &s;
    out += found ? found->ipa : symbols[i];
  }
  return out;
}

// The phonemes of running text: each word's MBROLA symbols apart, words parted by "_" (-x), or
// each word in IPA, words parted by blanks (--ipa). UTF-8 for the IPA, the symbols being ASCII.
std::string phonemesOf(const VoiceData& voice, const std::string& text, bool ipa) {
  const std::string normal = NormaliseLine(voice, text);
  // Words are letters, digits, apostrophes and hyphens; the marks between them are not read here.
  auto inWord = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return std::isalnum(b) || c == '\'' || c == '-' || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
  };
  // The words, with the marks between them, tagged in their sentence as speech tags them.
  Tokens tokens;
  size_t pos = 0;
  while (pos < normal.size()) {
    for (; pos < normal.size() && !inWord(normal[pos]); ++pos)
      if (static_cast<unsigned char>(normal[pos]) > ' ') tokens.push_back({std::string(1, normal[pos]), {}, {}});
    size_t end = pos;
    while (end < normal.size() && inWord(normal[end])) ++end;
    if (end == pos) break;
    tokens.push_back({normal.substr(pos, end - pos), {}, {}});
    pos = end;
  }
  TagTokens(voice.exceptions, tokens);
  std::string out;
  for (const Token& token : tokens) {
    if (!inWord(token.Text[0])) continue;
    const std::string word = transcribeLine(voice, token.Text, token.Features);
    if (word.empty()) continue;
    if (!out.empty()) out += ipa ? " " : " _ ";
    out += ipa ? ipaWord(word) : word;
  }
  return out;
}

// The marks --punct names read aloud by their names; `only` empty: every mark.
std::string withPunctuationNamed(const std::string& text, const std::string& only) {
  std::string out;
  for (char c : text) {
    const char* name = only.empty() || only.find(c) != std::string::npos ? symbolName(c) : nullptr;
    if (!name && (only.empty() || only.find(c) != std::string::npos)) name = typographyName(c);
    if (name) out += name;
    else out += c;
  }
  return out;
}

int run(const Options& o, const VoiceData& voice) {
  double durationFactor = o.rate ? DurationFactorOfRate(*o.rate) : 1.0;
  if (o.wordsPerMinute) durationFactor = kNaturalWordsPerMinute / std::clamp(*o.wordsPerMinute, 80, 450);
  double pitchFactor = o.pitch ? PitchFactorOfPitch(*o.pitch) : 1.0;
  if (o.pitch99) pitchFactor = 0.5 + std::clamp(*o.pitch99, 0, 99) / 100.0;
  if (o.amplitude) SynthSetGain(std::clamp(*o.amplitude, 0, 200) / 100.0);
  Output out(o.latin1);
  int status = 0;
  int lineNumber = 0;
  PhoneLineCarry carry;

  SynthSetFactors(durationFactor, pitchFactor);
  auto handle = [&](std::string text) {
    ++lineNumber;
    if (!o.latin1) text = ansi::speechTextFromUtf8(text);  // as the server decodes a client's line
    if (o.punctuation) text = withPunctuationNamed(text, *o.punctuation);
    try {
      switch (o.mode) {
        case Mode::Transcribe:
          out.line(transcribeLine(voice, text));
          break;
        case Mode::Normalise:
          out.line(NormaliseLine(voice, text));
          break;
        case Mode::Phonemes:
          if (o.ipa) {
            const std::string utf8 = phonemesOf(voice, text, true) + "\n";  // UTF-8 already, whatever --latin1 says
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
          } else {
            out.line(phonemesOf(voice, text, false));
          }
          break;
        case Mode::Pho:
          for (const PhoneLine& l : TextToPhonemeLines(voice, carry, text, durationFactor, pitchFactor))
            out.line(FormatPhoneLine(l));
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
  std::ifstream file;
  if (o.textFile && *o.textFile != "-") {
    file.open(*o.textFile, std::ios::binary);
    if (!file) {
      complain("n\xE3o foi poss\xEDvel abrir o texto: ", *o.textFile);
      return kExitFiles;
    }
  }
  std::istream& in = file.is_open() ? static_cast<std::istream&>(file) : std::cin;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    handle(line);
  }
  return status;
}

bool audioMode(Mode mode) { return mode == Mode::Play || mode == Mode::WriteFile; }

// The WAV file of --stdout: written whole where its header can be finished, then copied out.
std::string stdoutWavFile;

// Loads the voice for speaking into the WAV file or on the sound device.
bool startVoice(const Options& o, const RuleFilePaths& paths) {
  std::string wav = o.mode == Mode::WriteFile ? o.wavFile : "";
  if (wav == "-") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velisa-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
      complain("n\xE3o foi poss\xEDvel criar um arquivo tempor\xE1rio em ", pattern);
      return false;
    }
    ::close(fd);
    stdoutWavFile = wav = pattern;
  }
  SynthSetOutputFile(wav);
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
    if (!stdoutWavFile.empty()) std::remove(stdoutWavFile.c_str());
    return 1;
  }
  if (stdoutWavFile.empty()) return 0;
  std::ifstream wav(stdoutWavFile, std::ios::binary);
  std::cout << wav.rdbuf();
  std::cout.flush();
  std::remove(stdoutWavFile.c_str());
  return std::cout ? 0 : 1;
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
  VoiceData voice;
  const bool allFiles = audioMode(options.mode) || options.mode == Mode::Phonemes;
  if (!loadFiles(allFiles ? Mode::Pho : options.mode, paths, voice)) return kExitFiles;
  if (!audioMode(options.mode)) return run(options, voice);
  if (!startVoice(options, paths)) return kExitFiles;
  if (options.mode == Mode::Play && !audioSink().open(SynthSampleRate())) {
    complain("nenhum dispositivo de som dispon\xEDvel (grave num arquivo com -w ARQUIVO.wav)");
    SynthClose();
    return kExitFiles;
  }
  int status = run(options, voice);
  return std::max(status, stopVoice());
}
