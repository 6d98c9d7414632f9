// velisa: the built-in voice from the command line.
//   velisa [TEXT]              speaks TEXT, or every line of standard input, on the sound device
//   velisa -w FILE.wav [TEXT]  writes the speech into a WAV file instead
//   velisa --pho [TEXT]        MBROLA phoneme lines of TEXT, or of every line of standard input
//   velisa --normalise [TEXT]  the normalised text
//   velisa --transcribe        one word per line in, one line of phonemes per word out
//   velisa --stdout [TEXT]     a WAV file on standard output, for pipes (also -w -)
//   velisa -x / --ipa [TEXT]   the phonemes of the text (MBROLA symbols or IPA), no sound
//   velisa --voices            the MBROLA databases the voice can speak with
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "common/textFilters.h"
#include "audio/audioSink.h"
#include "synth/builtinConfig.h"
#include "synth/mbrolaDatabases.h"
#include "synth/mbrolaVoices.h"
#include "synth/textPipeline.h"
#include "synth/partOfSpeech.h"
#include "synth/textLines.h"
#include "synth/transcribe.h"
#include "synth/voice.h"
#include "synth/voiceData.h"
#include "audio/wavStream.h"

namespace {

constexpr int kExitFiles = 1;
constexpr int kExitUsage = 2;

const char* const kUsagePortuguese =
    "uso: velisa [OP\xC7\xD5" "ES] TEXTO...        fala o texto\n"
    "     velisa [OP\xC7\xD5" "ES] < ARQUIVO       sem TEXTO, l\xEA a entrada padr\xE3o (em todos os modos)\n"
    "     velisa -w ARQUIVO.wav [TEXTO...]  grava num arquivo WAV (-w - \xE9 o mesmo que --stdout)\n"
    "     velisa --stdout [TEXTO...]        WAV na sa\xED" "da padr\xE3o, para encadear programas\n"
    "     velisa -x | --ipa [TEXTO...]      os fonemas do texto, sem som (s\xEDmbolos MBROLA ou IPA);\n"
    "                                       com -w ARQUIVO.wav, os fonemas e o arquivo\n"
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
    "  -v, --voice BANCO  banco de dados MBROLA, nome ou caminho (padr\xE3o: br4)\n"
    "  --data PASTA  pasta dos cinco arquivos de regras (sem ela: ORIVEL.INI, se\xE7\xE3o VELISATTS,\n"
    "                ou os arquivos instalados)\n"
    "  --latin1      entrada e sa\xED" "da em Windows-1252 em vez de UTF-8\n"
    "  -h, --help    esta ajuda\n";

const char* const kUsageEnglish =
    "usage: velisa [OPTIONS] TEXT...          speaks the text\n"
    "       velisa [OPTIONS] < FILE           without TEXT, reads standard input (in every mode)\n"
    "       velisa -w FILE.wav [TEXT...]      writes a WAV file (-w - is the same as --stdout)\n"
    "       velisa --stdout [TEXT...]         WAV on standard output, for pipes\n"
    "       velisa -x | --ipa [TEXT...]       the phonemes of the text, no sound (MBROLA symbols or IPA);\n"
    "                                         with -w FILE.wav, the phonemes and the file\n"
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
    "  -v, --voice DB  MBROLA database, name or path (default: br4)\n"
    "  --data DIR    folder of the five rule files (without it: ORIVEL.INI, section VELISATTS,\n"
    "                or the installed files)\n"
    "  --latin1      Windows-1252 input and output instead of UTF-8\n"
    "  -h, --help    this help\n";

// The help and the messages in Portuguese where the locale is Portuguese, in English elsewhere.
bool portugueseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string_view(value).starts_with("pt");
  }
  return false;
}

const char* say(const char* portuguese, const char* english) {
  static const bool portuguese_ = portugueseLocale();
  return portuguese_ ? portuguese : english;
}

const char* usage() { return say(kUsagePortuguese, kUsageEnglish); }

// Why the voice did not start, as the voice says it (the server's Portuguese), in the language of
// the other messages.
std::string reasonInLanguage(const std::string& reason) {
  static const struct {
    std::string_view portuguese;
    const char* english;
  } kReasons[] = {
      {"Programa mbrola n\xE3o encontrado (pacote mbrola)", "the mbrola program was not found (package mbrola)"},
      {"Banco de dados MBROLA n\xE3o encontrado ou recusado: ", "MBROLA database not found or refused: "},
      {"Arquivo de sa\xED" "da n\xE3o pode ser criado", "cannot create the output file"},
      {"Erro na base de dados de portugu\xEAs", "error in the rules or the exceptions"},
      {"Erro no arquivo de abreviaturas", "error in the abbreviations"},
      {"Erro no arquivo de pros\xF3" "dia", "error in the prosody or the diphone list"},
      {"n\xE3o foi poss\xEDvel gravar ", "cannot write "},
      {"n\xE3o foi poss\xEDvel voltar ao in\xED" "cio de ", "cannot seek back to the start of "},
  };
  for (const auto& r : kReasons) {
    if (reason.starts_with(r.portuguese)) return say(r.portuguese.data(), r.english) + reason.substr(r.portuguese.size());
  }
  return reason;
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
  bool showPhonemes = false;  // -x, --ipa: alone instead of the sound, with -w beside the file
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
  if (++i >= argc) usageError(say("falta o n\xFAmero depois de ", "a number must follow ") + option);
  auto value = ansi::strToInt(argv[i]);
  if (!value)
    usageError("'" + std::string(argv[i]) + say("' n\xE3o \xE9 um n\xFAmero inteiro (depois de ", "' is not a whole number (after ") +
               option + ")");
  return *value;
}

// The databases, one a line: name, language, sex, file.
void listVoices() {
  const std::vector<MbrolaVoice> voices = installedVoices();
  std::cout << say("Banco  L\xC3\xADngua  Sexo  Arquivo\n", "Name   Language  Sex  File\n");
  for (const MbrolaVoice& v : voices)
    std::cout << v.name << std::string(v.name.size() < 7 ? 7 - v.name.size() : 1, ' ') << v.language << "   "
              << (v.female ? "F" : "M") << "     " << v.path << "\n";
  if (voices.empty())
    complain(say("nenhum banco de dados MBROLA do portugu\xEAs brasileiro instalado (pacote mbrola-br4)",
                 "no Brazilian Portuguese MBROLA database installed (package mbrola-br4)"));
}

Options parseOptions(int argc, char** argv) {
  Options o;
  bool optionsEnded = false;
  auto setMode = [&](Mode m) {
    if (o.mode != Mode::None && o.mode != m)
      usageError(say("escolha s\xF3 um de -w, --pho, --normalise, --transcribe",
                     "choose only one of -w, --pho, --normalise, --transcribe"));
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
      if (++i >= argc) usageError(say("falta a pasta depois de --data", "a folder must follow --data"));
      o.dataDir = argv[i];
    } else if (a == "-w") {
      setMode(Mode::WriteFile);
      if (++i >= argc || !*argv[i]) usageError(say("falta o arquivo depois de -w", "a file must follow -w"));
      o.wavFile = argv[i];
    } else if (a == "--stdout") {
      setMode(Mode::WriteFile);
      o.wavFile = "-";
    } else if (a == "-x" || a == "--ipa") {
      o.showPhonemes = true;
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
      if (++i >= argc || !*argv[i]) usageError(say("falta o arquivo depois de -f", "a file must follow -f"));
      o.textFile = argv[i];
    } else if (a == "--punct" || a.starts_with("--punct=")) {
      o.punctuation = a.size() > 8 ? ansi::speechTextFromUtf8(a.substr(8)) : std::string();
    } else if (a == "--voice" || a == "-v") {
      if (++i >= argc || !*argv[i]) usageError(say("falta o banco de dados depois de ", "a database must follow ") + a);
      o.voice = argv[i];
    } else if (a == "--rate") {
      o.rate = numberArgument(argc, argv, i);
    } else if (a == "--pitch") {
      o.pitch = numberArgument(argc, argv, i);
    } else if (a == "--help" || a == "-h") {
      std::cout << ansi::toUtf8(usage());
      std::exit(0);
    } else {
      usageError(say("op\xE7\xE3o desconhecida: ", "unknown option: ") + ansi::speechTextFromUtf8(a));
    }
  }
  if (o.textFile && !o.words.empty())
    usageError(say("d\xEA o texto com -f ou na linha de comando, n\xE3o os dois",
                   "give the text with -f or on the command line, not both"));
  // -x beside a WAV file shows the phonemes of what is written; on standard output the two would mix.
  if (o.showPhonemes && o.mode == Mode::WriteFile && o.wavFile == "-")
    usageError(say("-x e --ipa escrevem na sa\xED" "da padr\xE3o: com eles, grave o som num arquivo (-w ARQUIVO.wav)",
                   "-x and --ipa write on standard output: with them, write the sound into a file (-w FILE.wav)"));
  if (o.showPhonemes && o.mode != Mode::None && o.mode != Mode::WriteFile)
    usageError(say("-x e --ipa n\xE3o v\xE3o com --pho, --normalise, --transcribe",
                   "-x and --ipa do not go with --pho, --normalise, --transcribe"));
  // -q: nothing to hear; the phonemes are what is asked for then, as with -x.
  if ((o.quiet || o.showPhonemes) && (o.mode == Mode::None || o.mode == Mode::Play)) o.mode = Mode::Phonemes;
  // Without text the lines of standard input are spoken; typed at a terminal, bare "velisa" shows
  // the usage rather than waiting for them.
  if (o.mode == Mode::None && o.words.empty() && !o.textFile && isatty(STDIN_FILENO))
    usageError(say("falta o texto (ou um modo: -w, --pho, --normalise, --transcribe)",
                   "no text given (or a mode: -w, --pho, --normalise, --transcribe)"));
  if (o.mode == Mode::None) o.mode = Mode::Play;
  return o;
}

RuleFilePaths rulePaths(const Options& o) {
  BuiltinConfig config = resolveBuiltinConfig();
  if (o.dataDir) config.RulesDir = *o.dataDir + "/";
  return ruleFiles(config);
}

const char* fileName(VoiceFile file) {
  switch (file) {
    case VoiceFile::Rules: return say("o arquivo de regras", "the rules file");
    case VoiceFile::Exceptions: return say("o dicion\xE1rio de exce\xE7\xF5" "es", "the exceptions dictionary");
    case VoiceFile::Abbreviations: return say("o dicion\xE1rio de abreviaturas", "the abbreviations dictionary");
    case VoiceFile::Prosody: return say("o arquivo de pros\xF3" "dia", "the prosody file");
    case VoiceFile::Diphones: break;
  }
  return say("a lista de difones", "the diphone list");
}

// Loads what the mode needs into `voice`; false after saying which file is missing or faulty.
bool loadFiles(Mode mode, const RuleFilePaths& paths, VoiceData& voice) {
  std::optional<VoiceFile> failed;
  try {
    switch (mode) {
      case Mode::Transcribe:
        failed = loadVoiceData(paths, voice, {VoiceFile::Rules, VoiceFile::Exceptions});
        break;
      case Mode::Normalise:
        failed = loadVoiceData(paths, voice, {VoiceFile::Abbreviations});
        // The acronyms the exception dictionary lists are read as it says; without the file they
        // are judged by their letters alone, so it is not required here.
        if (!failed) loadExceptions(paths.Exceptions, voice.exceptions);
        break;
      default:
        failed = loadVoiceData(paths, voice);
        break;
    }
  } catch (const std::exception& e) {
    complain(e.what());  // it names the file
    return false;
  }
  if (!failed) return true;
  const std::string& path = voiceFilePath(paths, *failed);
  // The prosody loader, and any loader that opened its file and refused it, has already said what
  // is wrong inside it.
  if (*failed == VoiceFile::Prosody) {
    complain(say("erro no arquivo de pros\xF3" "dia: ", "error in the prosody file: "), path);
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::ifstream(path).is_open()) return false;
  complain(std::string(say("n\xE3o foi poss\xEDvel abrir ", "cannot open ")) + fileName(*failed) + ": ", path);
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
  // False once standard output took less than it was given (a full disk): said once.
  bool flush() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    if (!failed_) complain(std::string(say("n\xE3o foi poss\xEDvel escrever na sa\xED" "da padr\xE3o: ", "cannot write to standard output: ")) + std::strerror(errno));
    failed_ = true;
    return false;
  }

 private:
  bool latin1_;
  bool failed_ = false;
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
    transcribeWordToken(voice, ansi::upper(line.substr(start, end - start)), phones, features);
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
  const std::string normal = normaliseLine(voice, text);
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
  tagTokens(voice.exceptions, tokens);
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

void showPhonemes(Output& out, const VoiceData& voice, const std::string& text, bool ipa) {
  if (!ipa) return out.line(phonemesOf(voice, text, false));
  const std::string utf8 = phonemesOf(voice, text, true) + "\n";  // UTF-8 already, whatever --latin1 says
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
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

// The voice of the audio modes and where its sound goes.
struct Speech {
  std::shared_ptr<Voice> voice;
  std::shared_ptr<WavStream> wav;  // -w and --stdout, written as the sound is made
  int wavFd = -1;                  // of -w, closed at the end
  AudioSink& sink() { return wav ? *wav : audioSink(); }
};

// `speech`: the audio modes' voice, null in the others.
int run(const Options& o, const VoiceData& voice, Speech* speech) {
  double durationFactor = o.rate ? durationFactorOfRate(*o.rate) : 1.0;
  if (o.wordsPerMinute) durationFactor = kNaturalWordsPerMinute / std::clamp(*o.wordsPerMinute, 80, 450);
  double pitchFactor = o.pitch ? pitchFactorOfPitch(*o.pitch) : 1.0;
  if (o.pitch99) pitchFactor = 0.5 + std::clamp(*o.pitch99, 0, 99) / 100.0;
  const double gain = o.amplitude ? std::clamp(*o.amplitude, 0, 200) / 100.0 : 1.0;
  Output out(o.latin1);
  int status = 0;
  int lineNumber = 0;
  PhoneLineCarry carry;

  bool stopped = false;  // the output failed: nothing more is made
  auto handle = [&](std::string text) {
    if (stopped) return;
    ++lineNumber;
    if (!o.latin1) text = ansi::speechTextFromUtf8(text);  // as the server decodes a client's line
    if (o.punctuation) text = withPunctuationNamed(text, *o.punctuation);
    try {
      switch (o.mode) {
        case Mode::Transcribe:
          out.line(transcribeLine(voice, text));
          break;
        case Mode::Normalise:
          out.line(normaliseLine(voice, text));
          break;
        case Mode::Phonemes:
          showPhonemes(out, voice, text, o.ipa);
          break;
        case Mode::Pho:
          for (const PhoneLine& l : textToPhonemeLines(voice, carry, text, durationFactor, pitchFactor))
            out.line(formatPhoneLine(l));
          break;
        case Mode::Play:
        case Mode::WriteFile:
          if (o.showPhonemes) showPhonemes(out, voice, text, o.ipa);
          if (!speech->voice->speak(text, {durationFactor, pitchFactor, gain}, carry, speech->sink(),
                                    speech->sink().epoch())) {
            complain(say("linha ", "line ") + std::to_string(lineNumber) +
                     say(": o programa mbrola falhou: ", ": the mbrola program failed: ") + speech->voice->diphoneError());
            status = 1;
          }
          if (speech->wav && !speech->wav->failed().empty()) {
            complain(reasonInLanguage(speech->wav->failed()));
            status = 1;
            stopped = true;
          }
          break;
        case Mode::None:
          break;
      }
    } catch (const std::exception& e) {
      // One bad line must not cost the others; the exit status tells that something failed.
      if (o.mode == Mode::Transcribe) out.line("");
      complain(say("linha ", "line ") + std::to_string(lineNumber) + ": " + e.what());
      status = 1;
    }
    if (!out.flush()) {
      status = 1;
      stopped = true;
    }
  };
  // A line too long to be held whole is spoken a piece at a time, each ending a sentence.
  auto handleInPieces = [&](std::string_view text) {
    do {
      const size_t length = firstPieceLength(text, TextLines::kLongest);
      handle(std::string(text.substr(0, length)));
      text.remove_prefix(length);
    } while (!text.empty() && !stopped);
  };

  if (!o.words.empty()) {
    if (o.mode == Mode::Transcribe) {
      for (const std::string& w : o.words) handle(w);
    } else {
      std::string text;
      for (const std::string& w : o.words) text += (text.empty() ? "" : " ") + w;
      handleInPieces(text);
    }
    return status;
  }
  int fd = STDIN_FILENO;
  const std::string source = o.textFile && *o.textFile != "-" ? *o.textFile : say("a entrada padr\xE3o", "standard input");
  if (o.textFile && *o.textFile != "-") {
    fd = ::open(o.textFile->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      complain(say("n\xE3o foi poss\xEDvel abrir o texto: ", "cannot open the text: "), *o.textFile + ": " + std::strerror(errno));
      return kExitFiles;
    }
  }
  TextLines lines(fd);
  std::string line;
  while (!stopped && lines.next(line)) handle(line);
  if (fd != STDIN_FILENO) ::close(fd);
  if (lines.error() != 0) {
    // A folder or a file that cannot be read is not an empty text.
    complain(say("n\xE3o foi poss\xEDvel ler o texto: ", "cannot read the text: "), source + ": " + std::strerror(lines.error()));
    return kExitFiles;
  }
  return status;
}

bool audioMode(Mode mode) { return mode == Mode::Play || mode == Mode::WriteFile; }

// Starts the voice with the rule tables loaded for it, for speaking into the WAV output or on the
// sound device.
bool startVoice(const Options& o, VoiceData tables, Speech& speech) {
  std::string error;
  speech.voice = Voice::start(o.voice, std::move(tables), error);
  if (!speech.voice) {
    complain(reasonInLanguage(error));  // names the program or the database
    return false;
  }
  if (o.mode != Mode::WriteFile) return true;
  // The sound goes out as it is made: a player reading the pipe starts with the first sentence.
  int fd = STDOUT_FILENO;
  std::string name = say("a sa\xED" "da padr\xE3o", "standard output");
  if (o.wavFile != "-") {
    fd = ::open(o.wavFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      complain(say("Arquivo de sa\xED" "da n\xE3o pode ser criado: ", "cannot create the output file: "),
               o.wavFile + ": " + std::strerror(errno));
      return false;
    }
    name = o.wavFile;
    speech.wavFd = fd;
  }
  speech.wav = std::make_shared<WavStream>(fd, name);
  return true;
}

// Lets the sound play out, or finishes the WAV output; 1 when that failed.
int stopVoice(const Options& o, Speech& speech) {
  int status = 0;
  if (const std::shared_ptr<WavStream>& wav = speech.wav) {
    const bool failedBefore = !wav->failed().empty();  // already said
    if (!wav->finish(speech.voice->sampleRate()) && !failedBefore) complain(reasonInLanguage(wav->failed()));
    if (!wav->failed().empty()) status = 1;
    if (speech.wavFd >= 0 && ::close(speech.wavFd) != 0 && status == 0) {
      complain(say("n\xE3o foi poss\xEDvel gravar ", "cannot write ") + o.wavFile + ": " + std::strerror(errno));
      status = 1;
    }
  } else {
    // The sink gives up on a device that stops playing: this ends however the device behaves.
    while (!audioSink().drain(std::chrono::seconds(1))) {
    }
  }
  speech.voice.reset();
  return status;
}

void endOnSignal(int sig) { _exit(128 + sig); }

// Ctrl+C, SIGTERM and SIGHUP end the tool at once, as they end any command; the mbrola processes
// see their input close and end with it. Left to itself SDL would take SIGINT and SIGTERM as a quit
// event nobody here waits for, and speech would go on to the end.
void endOnSignals() {
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
  struct sigaction action {};
  action.sa_handler = endOnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  endOnSignals();
  startupDir();
  // The loaders show their messages on the console as well, which would open the console's
  // window; a command-line tool has none, and standard error already carries the text.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Options options = parseOptions(argc, argv);
  RuleFilePaths paths = rulePaths(options);
  // Loaded once, here, where a bad file is named; the audio modes' voice takes these tables.
  VoiceData tables;
  const bool allFiles = audioMode(options.mode) || options.mode == Mode::Phonemes;
  if (!loadFiles(allFiles ? Mode::Pho : options.mode, paths, tables)) return kExitFiles;
  if (!audioMode(options.mode)) return run(options, tables, nullptr);
  Speech speech;
  if (!startVoice(options, std::move(tables), speech)) return kExitFiles;
  if (options.mode == Mode::Play && !audioSink().open(speech.voice->sampleRate())) {
    complain(say("nenhum dispositivo de som dispon\xEDvel (grave num arquivo com -w ARQUIVO.wav)",
                 "no sound device available (write a file with -w FILE.wav)"));
    return kExitFiles;
  }
  int status = run(options, *speech.voice->data(), &speech);
  return std::max(status, stopVoice(options, speech));
}
