#include "synth/voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "common/ansi.h"
#include "common/iniLookup.h"
#include "synth/mbrolaDatabases.h"
#include "synth/mbrolaVoices.h"
#include "synth/textPipeline.h"

static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

namespace {

constexpr uint32_t kDefaultRate = 16000;

std::string orDefault(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

// The database path: the installed database of that name, else the name itself, which may be a
// path.
std::string databasePath(const std::string& name) {
  std::string path = findMbrolaDatabase(name).value_or(name);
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

// The error names the file: "...: n\xE3o foi poss\xEDvel abrir PATH" or "...: PATH".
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

// The error for a file that opened but could not be read: its error text and the loader's
// message, which names the file; a folder reads as a file that cannot be opened.
std::string unreadableFile(const RuleFilePaths& paths, const std::string& what) {
  for (VoiceFile file : kAllVoiceFiles) {
    const std::string& path = voiceFilePath(paths, file);
    if (what.find(path) == std::string::npos) continue;
    return openable(path) ? std::string(fileError(file)) + ": " + what : namingFile(fileError(file), path);
  }
  return what;
}

// Null after `error` says why.
std::unique_ptr<VoiceData> loadRuleFiles(const RuleFilePaths& paths, std::string& error) {
  auto data = std::make_unique<VoiceData>();
  std::optional<VoiceFile> failed;
  try {
    failed = loadVoiceData(paths, *data);
  } catch (const std::exception& e) {
    // A file that opens but cannot be read (a folder, a bad disk, a malformed number) fails the
    // voice as a missing one does: whoever asked for the voice (a client's ~S) must not end the
    // program with it.
    error = unreadableFile(paths, e.what());
    return nullptr;
  }
  // The loaders have already shown what is wrong inside a file.
  if (failed) {
    error = namingFile(fileError(*failed), voiceFilePath(paths, *failed));
    return nullptr;
  }
  return data;
}

// The diphone synthesizer with the database initialised; null after `error` says why.
std::unique_ptr<DiphoneLibrary> startLibrary(const std::string& databaseName, const DiphoneLibraryFactory& makeLibrary,
                                             std::string& error) {
  std::unique_ptr<DiphoneLibrary> library = makeLibrary ? makeLibrary() : makeMbrolaProcess();
  if (!library) {
    error = "Programa mbrola n\xE3o encontrado (pacote mbrola)";
    return nullptr;
  }
  const std::string database = databasePath(databaseName);
  if (library->init(database) < 0) {
    std::string said = library->lastErrorText();
    error = "Banco de dados MBROLA n\xE3o encontrado ou recusado: " + databaseName + " (" + database +
            (said.empty() ? "" : ": " + said) + ")";
    library->close();
    return nullptr;
  }
  library->setNoError(1);
  return library;
}

void applyGain(int16_t* samples, size_t count, double gain) {
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
}

}  // namespace

std::shared_ptr<Voice> Voice::load(const std::string& database, const RuleFilePaths& files, std::string& error,
                                   const DiphoneLibraryFactory& makeLibrary) {
  const std::string name = orDefault(database, "br4");
  std::unique_ptr<DiphoneLibrary> library = startLibrary(name, makeLibrary, error);
  if (!library) return nullptr;
  std::unique_ptr<VoiceData> data =
      loadRuleFiles({orDefault(files.Rules, "portug.nrl"), orDefault(files.Exceptions, "portug.exc"),
                     orDefault(files.Abbreviations, "portug.abr"), orDefault(files.Prosody, "portug.pro"),
                     orDefault(files.Diphones, "portug.dfn")},
                    error);
  if (!data) {
    library->close();
    return nullptr;
  }
  return assemble(name, std::move(library), std::move(*data), error);
}

std::shared_ptr<Voice> Voice::start(const std::string& database, VoiceData data, std::string& error,
                                    const DiphoneLibraryFactory& makeLibrary) {
  const std::string name = orDefault(database, "br4");
  std::unique_ptr<DiphoneLibrary> library = startLibrary(name, makeLibrary, error);
  if (!library) return nullptr;
  return assemble(name, std::move(library), std::move(data), error);
}

std::shared_ptr<Voice> Voice::assemble(const std::string& database, std::unique_ptr<DiphoneLibrary> library,
                                       VoiceData data, std::string& error) {
  // The header tells the player and the file the database's own rate (br3 gives 22050).
  const int rate = library->sampleRate();
  // The tunes are written for br4's voice; a male database says them in his own register.
  data.prosody.BaseHertz = BaseHertzOfDatabase(database, data.prosody.BaseHertz);
  error.clear();
  return std::shared_ptr<Voice>(new Voice(std::move(library), std::make_shared<const VoiceData>(std::move(data)),
                                          rate > 0 ? static_cast<uint32_t>(rate) : kDefaultRate));
}

Voice::Voice(std::unique_ptr<DiphoneLibrary> library, std::shared_ptr<const VoiceData> data, uint32_t sampleRate)
    : library_(std::move(library)), data_(std::move(data)), sampleRate_(sampleRate) {}

Voice::~Voice() { library_->close(); }

void Voice::interrupt() { library_->interrupt(); }

std::string Voice::diphoneError() const { return library_->lastErrorText(); }

// ---- One text's run: phoneme lines in, samples out ----

class Voice::SampleRun {
 public:
  SampleRun(Voice& voice, double gain, AudioSink& sink, uint64_t epoch, Lead lead)
      : voice_(voice), library_(*voice.library_), gain_(gain), sink_(sink), epoch_(epoch) {
    if (lead == Lead::Shortened) sound_.emplace(sink, epoch);
    library_.reset();
  }

  // Sends one line; the last one also ends the utterance. An empty line other than the last is
  // not sent.
  void send(const PhoneLine& phone, bool last) {
    if (phone.Type == PhoneLine::Kind::WordEnd && !last) return;
    voice_.line_.assign(formatPhoneLine(phone)).append("\r\n");
    library_.write(voice_.line_);  // an error shows in lastError
    if (library_.lastError() != 0) failed();
    if (last) library_.flush();
  }

  // Takes every sample the synthesizer has ready now (after the last line: every one left). False
  // once the sink has refused samples: the speech was stopped, and the synthesizer's work with it.
  bool collect() {
    // A stop that came before any sample was refused (the synthesizer was interrupted, say) ends
    // the text all the same.
    if (!stopped_ && sink_.epoch() != epoch_) {
      stopped_ = true;
      library_.reset();
    }
    int16_t* samples = voice_.readBuffer_.data();
    while (!stopped_) {
      const size_t count = read();
      if (count == 0) break;
      if (gain_ != 1.0) applyGain(samples, count, gain_);
      const bool taken = sound_ ? sound_->write(voice_.sampleRate_, samples, count)
                                : sink_.write(epoch_, voice_.sampleRate_, samples, count);
      if (!taken) {
        stopped_ = true;
        library_.reset();  // an unfinished process is ended and a fresh one waits for the next text
      }
    }
    return !stopped_;
  }

  // True when nothing went wrong.
  bool ok() const { return ok_; }

 private:
  void failed() {
    library_.reset();
    ok_ = false;
  }

  // Samples read into the read buffer; none when the synthesizer ended in error.
  size_t read() {
    try {
      const int samples = library_.read(voice_.readBuffer_.data(), kReadSamples);
      return samples > 0 ? static_cast<size_t>(samples) : 0;
    } catch (const MbrolaError&) {
      // The samples of the failed part are lost; the utterance goes on with the next line.
      if (library_.lastError() != 0) failed();
      return 0;
    }
  }

  Voice& voice_;
  DiphoneLibrary& library_;
  double gain_;
  AudioSink& sink_;
  uint64_t epoch_;
  std::optional<TextSound> sound_;
  bool ok_ = true;
  bool stopped_ = false;
};

bool Voice::speak(const std::string& text, const SpeechFactors& factors, PhoneLineCarry& carry, AudioSink& sink,
                  uint64_t epoch, Lead lead) {
  if (ansi::trim(text).empty()) return true;
  PhraseStream phrases(*data_, carry, text, factors.duration, factors.pitch);
  SampleRun utterance(*this, factors.gain < 0 ? 0 : factors.gain, sink, epoch, lead);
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

bool Voice::speakPhoneLines(const PhoneLines& lines, double gain, AudioSink& sink, uint64_t epoch, Lead lead) {
  SampleRun utterance(*this, gain < 0 ? 0 : gain, sink, epoch, lead);
  for (size_t i = 0; i < lines.size(); ++i) {
    utterance.send(lines[i], i + 1 == lines.size());
    if (!utterance.collect()) break;
  }
  return utterance.ok();
}
