#include "synth/driver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <optional>
#include <system_error>

#include "common/ansi.h"
#include "common/iniLookup.h"
#include "synth/mbrola.h"
#include "synth/mbrolaVoices.h"
#include "synth/mbrolaDatabases.h"
#include "synth/audioSink.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"

static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

namespace {

constexpr uint32_t kDefaultRate = 16000;

struct Driver {
  std::string outputFileName;  // for the next initialisation
  bool fileMode = false;
  std::FILE* outputFile = nullptr;
  std::string outputFilePath;  // of the file open now
  double durationFactor = 1.0;
  double pitchFactor = 1.0;
  double gain = 1.0;
  std::string lastError;
  bool ready = false;  // a SynthInit succeeded and no SynthClose came since
  uint32_t sampleRate = kDefaultRate;
  // Allocated once with the program and reused by every speak call.
  std::array<int16_t, kSynthReadSamples> readBuffer{};
  std::string line;  // the phoneme line being written, with its line end
  // The rule files of the last initialisation; only replaced while no text is being spoken.
  std::shared_ptr<const VoiceData> voice;
  PhoneLineCarry carry;  // of the texts SynthSpeak speaks
};

Driver& driver() {
  static Driver d;
  return d;
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

bool writeHeader(std::FILE* file, uint32_t rate, uint32_t dataLength) {
  uint8_t header[kWavHeaderSize];
  MakeWavHeader(header, rate, 16, 1, dataLength);
  return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

[[noreturn]] void outputFileError(const std::string& what, int error) {
  throw std::ios_base::failure(what + " " + driver().outputFilePath, std::error_code(error, std::generic_category()));
}

// Closes the output file and puts the real lengths into its header.
void finishOutputFile() {
  Driver& d = driver();
  if (!d.outputFile) return;
  bool closed = std::fclose(d.outputFile) == 0;
  d.outputFile = nullptr;
  if (!closed) outputFileError("n\xE3o foi poss\xEDvel gravar o arquivo", errno);
  std::FILE* f = std::fopen(d.outputFilePath.c_str(), "r+b");
  if (!f) outputFileError("n\xE3o foi poss\xEDvel reabrir o arquivo", errno);
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  bool ok = size >= static_cast<long>(kWavHeaderSize) && std::fseek(f, 0, SEEK_SET) == 0 &&
            writeHeader(f, d.sampleRate, static_cast<uint32_t>(size - static_cast<long>(kWavHeaderSize)));
  int error = ok ? 0 : errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) outputFileError("n\xE3o foi poss\xEDvel gravar o cabe\xE7" "alho do arquivo", error);
}

void releaseEverything() {
  driver().voice.reset();
  close_MBR();
  MbrUnload();
}

// The database path: the installed database of that name, else the name itself, which may be a
// path.
std::string databasePath(const std::string& name) {
  std::string path = FindMbrolaDatabase(name).value_or(name);
  if (path.empty()) path = "c:\\ramidu\\velisatts\\br4";
  return nativePath(path);
}

// Whether a rule file can be opened for reading: a loader that failed on a file that can was
// stopped by what is inside it.
bool openable(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  return std::ifstream(path, std::ios::binary).is_open();
}

// The last error names the file: "...: n\xE3o foi poss\xEDvel abrir PATH" or "...: PATH".
std::string namingFile(const char* error, const std::string& path) {
  return std::string(error) + (openable(path) ? ": " : ": n\xE3o foi poss\xEDvel abrir ") + path;
}

const char* fileError(VoiceFile file) {
  switch (file) {
    case VoiceFile::Rules:
    case VoiceFile::Exceptions: return "Erro na base de dados de portugu\xEAs";
    case VoiceFile::Abbreviations: return "Erro no arquivo de abreviaturas";
    case VoiceFile::Prosody:
    case VoiceFile::Diphones: break;
  }
  return "Erro no arquivo de pros\xF3" "dia";
}

// The last error for a file that opened but could not be read: its error text and the loader's
// message, which names the file; a folder reads as a file that cannot be opened.
std::string unreadableFile(const RuleFilePaths& paths, const std::string& what) {
  for (VoiceFile file : kAllVoiceFiles) {
    const std::string& path = VoiceFilePath(paths, file);
    if (what.find(path) == std::string::npos) continue;
    return openable(path) ? std::string(fileError(file)) + ": " + what : namingFile(fileError(file), path);
  }
  return what;
}

// False after recording why.
bool loadRuleFiles(const RuleFilePaths& paths, const std::string& databaseName) {
  Driver& d = driver();
  auto voice = std::make_shared<VoiceData>();
  // A prosody file without TABHERTZ keeps the percentages the voice had.
  if (d.voice) voice->prosody.HertzTable = d.voice->prosody.HertzTable;
  d.voice.reset();
  std::optional<VoiceFile> failed;
  try {
    failed = LoadVoiceData(paths, *voice);
  } catch (const std::exception& e) {
    // A file that opens but cannot be read (a folder, a bad disk, a malformed number) fails the
    // voice as a missing one does: whoever asked for the voice (a client's ~S) must not end the
    // program with it.
    d.lastError = unreadableFile(paths, e.what());
    return false;
  }
  // The loaders have already shown what is wrong inside a file.
  if (failed) {
    d.lastError = namingFile(fileError(*failed), VoiceFilePath(paths, *failed));
    return false;
  }
  // The tunes are written for br4's voice; a male database says them in his own register.
  voice->prosody.BaseHertz = BaseHertzOfDatabase(databaseName, voice->prosody.BaseHertz);
  d.voice = std::move(voice);
  return true;
}

bool openOutputFile() {
  Driver& d = driver();
  d.outputFile = std::fopen(d.outputFileName.c_str(), "wb");
  if (!d.outputFile) {
    d.lastError = "Arquivo de sa\xED" "da n\xE3o pode ser criado: " + d.outputFileName;
    return false;
  }
  d.outputFilePath = d.outputFileName;
  // Flushed at once: a disk that takes no header is found out now, not at the first samples.
  if (!writeHeader(d.outputFile, d.sampleRate, 0) || std::fflush(d.outputFile) != 0) {
    d.lastError = "Arquivo de sa\xED" "da n\xE3o pode ser criado";
    std::fclose(d.outputFile);
    d.outputFile = nullptr;
    return false;
  }
  return true;
}

// ---- One utterance: phoneme lines in, samples out ----

void applyGain(int16_t* samples, size_t count, double gain) {
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
}

class Utterance {
 public:
  // In file mode the samples go to the output file; otherwise to the audio sink under `epoch`.
  explicit Utterance(uint64_t epoch) : epoch_(epoch) {
    if (!driver().fileMode) sound_.emplace(audioSink(), epoch);
    reset_MBR();
  }

  // Sends one line; the last one also ends the utterance. An empty line other than the last is
  // not sent.
  void send(const PhoneLine& phone, bool last) {
    if (phone.Type == PhoneLine::Kind::WordEnd && !last) return;
    Driver& d = driver();
    d.line.assign(FormatPhoneLine(phone)).append("\r\n");
    write_MBR(d.line.c_str());  // an error shows in lastError_MBR
    if (lastError_MBR() != 0) failed();
    if (last) flush_MBR();
  }

  // Takes every sample the library has ready now (after the last line: every one left). False
  // once the sink has refused samples: the speech was stopped, and the library's work with it.
  bool collect() {
    Driver& d = driver();
    // A stop that came before any sample was refused (the synthesizer was interrupted, say) ends
    // the text all the same.
    if (sound_ && !stopped_ && audioSink().epoch() != epoch_) {
      stopped_ = true;
      reset_MBR();
    }
    while (!stopped_) {
      const size_t got = read();
      if (got == 0) break;
      if (d.gain != 1.0) applyGain(d.readBuffer.data(), got / 2, d.gain);
      if (d.fileMode) {
        if (std::fwrite(d.readBuffer.data(), 1, got, d.outputFile) != got) ok_ = false;
      } else if (!sound_->write(d.sampleRate, d.readBuffer.data(), got / 2)) {
        stopped_ = true;
        reset_MBR();  // an unfinished process is ended and a fresh one waits for the next text
      }
    }
    return !stopped_;
  }

  // True when nothing went wrong.
  bool ok() const { return ok_; }

 private:
  void failed() {
    reset_MBR();
    ok_ = false;
  }

  // Bytes read into the read buffer; none when the library ended in error.
  size_t read() {
    Driver& d = driver();
    try {
      int samples = read_MBR(d.readBuffer.data(), kSynthReadSamples);
      return samples > 0 ? 2 * static_cast<size_t>(samples) : 0;
    } catch (const MbrolaError&) {
      // The samples of the failed part are lost; the utterance goes on with the next line.
      if (lastError_MBR() != 0) failed();
      return 0;
    }
  }

  uint64_t epoch_;
  std::optional<TextSound> sound_;
  bool ok_ = true;
  bool stopped_ = false;
};

}  // namespace

void SynthSetOutputFile(const std::string& fileName) { driver().outputFileName = fileName; }

bool SynthInit(const std::string& databaseName, const std::string& rulesPath, const std::string& exceptionsPath,
               const std::string& abbreviationsPath, const std::string& prosodyPath,
               const std::string& diphonesPath) {
  Driver& d = driver();
  d.ready = false;
  // Every failure below says why, naming the program, database or file: a reason left from an
  // earlier initialisation would mislead.
  d.lastError.clear();
  // A file of an earlier initialisation keeps what was written to it.
  finishOutputFile();
  d.fileMode = false;

  if (!MbrLoad()) {
    d.lastError = "Programa mbrola n\xE3o encontrado (pacote mbrola)";
    return false;
  }
  auto orDefault = [](const std::string& value, const char* fallback) { return value.empty() ? fallback : value; };
  const std::string database = databasePath(orDefault(databaseName, "br4"));
  if (init_MBR(database.c_str()) < 0) {
    std::string said = lastErrorStr_MBR();
    d.lastError = "Banco de dados MBROLA n\xE3o encontrado ou recusado: " + orDefault(databaseName, "br4") + " (" +
                  database + (said.empty() ? "" : ": " + said) + ")";
    MbrUnload();
    return false;
  }
  setNoError_MBR(1);
  // The header tells the player and the file the database's own rate (br3 gives 22050).
  int rate = getFreq_MBR();
  d.sampleRate = rate > 0 ? static_cast<uint32_t>(rate) : kDefaultRate;

  if (!loadRuleFiles({orDefault(rulesPath, "portug.nrl"), orDefault(exceptionsPath, "portug.exc"),
                      orDefault(abbreviationsPath, "portug.abr"), orDefault(prosodyPath, "portug.pro"),
                      orDefault(diphonesPath, "portug.dfn")},
                     orDefault(databaseName, "br4")))
    return false;

  if (!d.outputFileName.empty()) {
    if (!openOutputFile()) return false;
    d.fileMode = true;
  }
  d.ready = true;
  return true;
}

void SynthSetFactors(double durationFactor, double pitchFactor) {
  driver().durationFactor = durationFactor;
  driver().pitchFactor = pitchFactor;
}

void SynthSetGain(double gain) { driver().gain = gain < 0 ? 0 : gain; }

void SynthGetFactors(double& durationFactor, double& pitchFactor) {
  durationFactor = driver().durationFactor;
  pitchFactor = driver().pitchFactor;
}

bool SynthSpeak(const std::string& text) {
  Driver& d = driver();
  if (ansi::trim(text).empty()) return true;
  if (!d.ready) return false;
  if (!d.fileMode) return SynthSpeakToSink(text, d.durationFactor, d.pitchFactor, audioSink().epoch(), d.carry);
  // normalise -> segment -> mark -> transcribe -> phoneme lines, each list dropped as the next
  // one exists (textPipeline.cpp) ...
  PhoneLines lines = TextToPhonemeLines(*d.voice, d.carry, text, d.durationFactor, d.pitchFactor);
  // ... then the diphone synthesizer, and its samples into the file.
  return SynthSpeakPhonemeLines(lines);
}

bool SynthSpeakToSink(const std::string& text, double durationFactor, double pitchFactor, uint64_t epoch,
                      PhoneLineCarry& carry) {
  Driver& d = driver();
  if (ansi::trim(text).empty()) return true;
  if (!d.ready) return false;
  const std::shared_ptr<const VoiceData> voice = d.voice;
  PhraseStream phrases(*voice, carry, text, durationFactor, pitchFactor);
  Utterance utterance(epoch);
  // A line is sent once the next one exists, so that the text's last line is known as the last.
  std::optional<PhoneLine> pending;
  PhoneLines lines;
  while (phrases.next(lines)) {
    for (PhoneLine& line : lines) {
      if (pending) {
        utterance.send(*pending, false);
        if (!utterance.collect()) return utterance.ok();
      }
      pending = std::move(line);
    }
  }
  if (pending) {
    utterance.send(*pending, true);
    utterance.collect();
  }
  return utterance.ok();
}

bool SynthSpeakPhonemeLines(const PhoneLines& lines) {
  if (!driver().ready) return false;
  Utterance utterance(driver().fileMode ? 0 : audioSink().epoch());
  for (size_t i = 0; i < lines.size(); ++i) {
    utterance.send(lines[i], i + 1 == lines.size());
    if (!utterance.collect()) break;
  }
  return utterance.ok();
}

void SynthInterrupt() { MbrInterrupt(); }

void SynthStop() {
  if (!driver().fileMode) audioSink().purge();
}

bool SynthBusy() { return !driver().fileMode && audioSink().playing(); }

bool SynthFileMode() { return driver().fileMode; }

void SynthClose() {
  driver().ready = false;
  try {
    finishOutputFile();
  } catch (...) {
    releaseEverything();  // the tables and the library go even when the file cannot be finished
    throw;
  }
  releaseEverything();
}

const std::string& SynthLastError() { return driver().lastError; }

std::shared_ptr<const VoiceData> SynthVoice() { return driver().voice; }

uint32_t SynthSampleRate() { return driver().sampleRate; }

void MakeWavHeader(uint8_t* destination, uint32_t samplesPerSecond, uint16_t bitsPerSample, uint16_t channels,
                   uint32_t dataLength) {
  uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
  uint8_t* p = destination;
  std::memcpy(p, "RIFF", 4);
  put32(p + 4, dataLength + 36);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put32(p + 16, 16);
  put16(p + 20, 1);  // PCM
  put16(p + 22, channels);
  put32(p + 24, samplesPerSecond);
  put32(p + 28, blockAlign * samplesPerSecond);
  put16(p + 32, blockAlign);
  put16(p + 34, bitsPerSample);
  std::memcpy(p + 36, "data", 4);
  put32(p + 40, dataLength);
}

