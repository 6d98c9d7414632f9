/*
 * Turns speech-dispatcher's lines into replies, stored settings and messages for the speaker. A
 * line is a command or, while a block is open, data of that block; a lone dot closes the block and
 * runs its handler. SET values stay in the members until a spoken block copies them into its
 * message, so a later SET leaves accepted messages as they are. The speaker's thread comes back
 * through loadVoice() to fetch the voice. INIT must succeed before a message is taken, and close()
 * destroys the speaker, so no line may be fed in after it.
 */
#include "speechd/moduleProtocol.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/ansi.h"
#include "speechd/moduleAudioSink.h"
#include "speechd/spokenText.h"
#include "speechd/ssmlText.h"
#include "audio/audioSink.h"
#include "synth/mbrolaVoices.h"
#include "synth/voice.h"

namespace {

constexpr int kRangeLow = -100;
constexpr int kRangeHigh = 100;

// Out-of-range numbers are clamped, not refused: "250" becomes 100. Only text that is no integer
// gives nullopt, which setBlock() reports as an invalid setting.
std::optional<int> number(const std::string& value) {
  auto n = ansi::strToInt(ansi::trim(value));
  if (!n) return std::nullopt;
  return std::clamp(*n, kRangeLow, kRangeHigh);
}

// A setting line "name=value"; false when there is no "=".
bool splitSetting(const std::string& line, std::string& name, std::string& value) {
  // The first '=' splits, so a value may hold others. Only the name is lowered here; callers lower
  // the value where its case does not matter, and a device name keeps its own.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  name = ansi::lower(ansi::trim(line.substr(0, eq)));
  value = ansi::trim(line.substr(eq + 1));
  return true;
}

// "NULL" is speech-dispatcher's way of saying that a setting has no value: the default then.
bool isNull(const std::string& value) { return value.empty() || value == "NULL"; }

}  // namespace

// Linear in the clamped rate, and smaller for faster speech: -50 gives 0.8 + 0.333 = 1.133, 0
// gives 0.8 and 100 gives 0.133.
double durationFactorOfSpeechdRate(int rate) { return 0.8 - std::clamp(rate, kRangeLow, kRangeHigh) / 150.0; }

// The middle of the scale, 0, gives 1.0; 50 gives 150 / 100 = 1.5 and -50 gives 0.5.
double pitchFactorOfSpeechdPitch(int pitch) { return (std::clamp(pitch, kRangeLow, kRangeHigh) + 100) / 100.0; }

// Velisa has no level above her own that would not clip: the upper half of the scale keeps it.
double gainOfSpeechdVolume(int volume) {
  // -40 gives 60 / 100 = 0.6 and -100 gives 0.0; the default volume of 100 gives 1.0.
  return volume >= 0 ? 1.0 : (std::clamp(volume, kRangeLow, 0) + 100) / 100.0;
}

ModuleProtocol::ModuleProtocol(ModuleOutput& out, ModuleConfig config, std::shared_ptr<AudioSink> ownPlayback)
    : out_(out), config_(std::move(config)), sink_(std::make_shared<ModuleAudioSink>(out, std::move(ownPlayback))) {
  // Installed before the speaker is created, because speech reaches the sink through the
  // process-wide audioSink().
  setAudioSink(sink_);
  speaker_ = std::make_unique<ModuleSpeaker>(out_, [this](const std::string& database) { return loadVoice(database); });
}

ModuleProtocol::~ModuleProtocol() {
  // The speaking thread may still log while it loads a voice, so it must have ended before the
  // debug file is closed.
  close();
  if (debugFile_) std::fclose(debugFile_);
}

void ModuleProtocol::log(int level, const std::string& text) {
  // An open debug file takes messages of every level; standard error takes those up to logLevel_.
  // At the initial level of 3, a level 5 line goes to the debug file alone.
  if (level > logLevel_ && !debugFile_) return;
  const std::string line = "velisa: " + ansi::toUtf8(text) + "\n";
  if (level <= logLevel_) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  if (debugFile_) {
    std::fwrite(line.data(), 1, line.size(), debugFile_);
    std::fflush(debugFile_);
  }
}

bool ModuleProtocol::line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An open block takes every line, so STOP or QUIT inside a message is text to be spoken.
  // Returning here also keeps block lines out of the level 5 log of commands.
  if (block_ != Block::None) {
    blockLine(line);
    return true;
  }
  log(5, "< " + line);
  if (line == "QUIT") {
    // hold() is not called for QUIT, so the events of a message cut off here can be written at
    // once, ahead of the 210.
    close();
    out_.reply("210 OK QUIT\n");
    return false;
  }
  command(line);
  return true;
}

void ModuleProtocol::command(const std::string& line) {
  // STOP and PAUSE are answered by events only.
  if (line == "STOP") {
    speaker_->stop();
    return;
  }
  if (line == "PAUSE") {
    speaker_->pause();
    return;
  }
  // The hold lasts until reply(), which for a block comes only after its closing dot. Each branch
  // below must lead to a reply(), or events would wait without end.
  out_.hold();
  auto startBlock = [&](Block block, const char* reply) {
    block_ = block;
    blockLines_.clear();
    blockBytes_ = 0;
    blockCut_ = false;
    out_.replyPart(reply);
  };
  if (line == "INIT") init();
  else if (line == "SPEAK") startBlock(Block::Speak, "202 OK RECEIVING MESSAGE\n");
  else if (line == "CHAR") startBlock(Block::Char, "202 OK RECEIVING MESSAGE\n");
  else if (line == "KEY") startBlock(Block::Key, "202 OK RECEIVING MESSAGE\n");
  else if (line == "SOUND_ICON") startBlock(Block::Icon, "202 OK RECEIVING MESSAGE\n");
  else if (line == "SET") startBlock(Block::Set, "203 OK RECEIVING SETTINGS\n");
  else if (line == "AUDIO") startBlock(Block::Audio, "207 OK RECEIVING AUDIO SETTINGS\n");
  else if (line == "LOGLEVEL") startBlock(Block::LogLevel, "207 OK RECEIVING LOGLEVEL SETTINGS\n");
  else if (line == "LIST VOICES") listVoices();
  else if (line == "DEBUG" || line.starts_with("DEBUG ")) debug(line.substr(std::min<size_t>(line.size(), 6)));
  else out_.reply("300 ERR UNKNOWN COMMAND\n");
}

void ModuleProtocol::blockLine(const std::string& line) {
  if (line == ".") {
    endBlock();
    return;
  }
  // A line of the text that begins with a dot came with one more.
  std::string_view text = line;
  // "..fim" becomes ".fim"; a lone dot was already taken above as the end of the block.
  if (text.starts_with("..")) text.remove_prefix(1);
  if (blockBytes_ + text.size() > kMaxMessageBytes) {
    // What fits is kept, ending on a whole UTF-8 character; the rest of the message goes.
    size_t keep = blockBytes_ < kMaxMessageBytes ? kMaxMessageBytes - blockBytes_ : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    // With 10 bytes of room and a two-byte character starting at index 9, text[10] is a
    // continuation byte, so keep steps back to 9 and the character is dropped whole. keep is below
    // text.size() here, so the index is valid.
    blockCut_ = true;
    blockBytes_ = kMaxMessageBytes;
    if (keep > 0) blockLines_.emplace_back(text.substr(0, keep));
    return;
  }
  // The extra byte stands for the LF that endBlock() puts between lines.
  blockBytes_ += text.size() + 1;
  blockLines_.emplace_back(text);
}

void ModuleProtocol::endBlock() {
  const Block block = block_;
  // Cleared before the handler runs, so whatever the outcome the next line is read as a command.
  block_ = Block::None;
  switch (block) {
    case Block::Set: setBlock(); return;
    case Block::Audio: audioBlock(); return;
    case Block::LogLevel: logLevelBlock(); return;
    case Block::None: return;
    default: break;
  }
  std::string data;
  for (const std::string& l : blockLines_) data += (data.empty() ? "" : "\n") + l;
  if (blockCut_) log(1, "mensagem maior que " + std::to_string(kMaxMessageBytes) + " bytes: o resto foi cortado");
  // Checked only after the whole text has come in, because the 202 already invited it. The
  // settings blocks returned above, so they work before INIT.
  if (!initialised_) {
    out_.reply("401 ERR MODULE NOT INITIALIZED\n");
    return;
  }
  ModuleMessage message;
  // A copy of the settings as they stand now. Only the database's name is chosen here; the
  // speaking thread loads it when the message's turn comes.
  message.voice = currentVoice();
  switch (block) {
    case Block::Speak:
      message.kind = ModuleMessage::Kind::Text;
      message.pieces = parseSsml(data);
      break;
    case Block::Char:
      message.kind = ModuleMessage::Kind::Character;
      message.pieces = charPieces(data);
      break;
    case Block::Key:
      message.kind = ModuleMessage::Kind::Key;
      message.pieces = keyPieces(data);
      break;
    default:
      message.kind = ModuleMessage::Kind::Icon;
      message.icon = data;
      break;
  }
  // Refused while an earlier message has not finished, even if it was already told to stop. The
  // speaking thread may report BEGIN before this returns, but the hold keeps that event behind the
  // 200.
  if (!speaker_->speak(std::move(message))) {
    out_.reply("301 ERR ALREADY SPEAKING\n");
    return;
  }
  out_.reply("200 OK SPEAKING\n");
}

void ModuleProtocol::init() {
  // A second INIT loads nothing and is answered with success again. After a failure initialised_
  // stays false, so INIT can be tried once more.
  if (!initialised_) {
    std::string error;
    try {
      voice_ = Voice::load(config_.database, config_.rules, error);
    } catch (const std::exception& e) {
      log(1, e.what());
      out_.reply("399-" + oneLine(ansi::toUtf8(config_.rules.Rules + ": " + e.what())) + "\n399 ERR CANT INIT MODULE\n");
      return;
    }
    // Loading fails in two ways, by an exception or by a null voice with the reason in error; both
    // are answered with 399.
    if (!voice_) {
      log(1, error);
      out_.reply("399-" + oneLine(ansi::toUtf8(error)) + "\n399 ERR CANT INIT MODULE\n");
      return;
    }
    initialised_ = true;
    // Written on the protocol's thread without a lock: no message is accepted before INIT
    // succeeds, so loadVoice() cannot be running yet.
    loadedDatabase_ = config_.database;
  }
  const std::string rulesDir = std::filesystem::path(config_.rules.Rules).parent_path().string();
  out_.reply("299-" + oneLine(ansi::toUtf8("Velisa: " + config_.database + ", regras em " + rulesDir)) +
             "\n299 OK LOADED SUCCESSFULLY\n");
}

void ModuleProtocol::listVoices() {
  std::string reply;
  std::vector<MbrolaVoice> voices = installedVoices();
  // With no voice found installed, the configured database is listed alone, so the list is not
  // empty.
  if (voices.empty()) voices.push_back({config_.database, "pt-BR", true, {}});
  // The fields are separated by tabs; oneLine() turns a tab inside a name into a blank, which
  // keeps the columns apart.
  for (const MbrolaVoice& v : voices) reply += "200-" + oneLine(v.name) + "\t" + oneLine(v.language) + "\tnone\n";
  out_.reply(reply + "200 OK VOICE LIST SENT\n");
}

void ModuleProtocol::debug(const std::string& argument) {
  const std::string arg = ansi::trim(argument);
  // An open file is closed whatever the argument, so a second ON changes files and a bad argument
  // also ends the debugging in progress.
  if (debugFile_) {
    std::fclose(debugFile_);
    debugFile_ = nullptr;
  }
  if (arg == "OFF") {
    out_.reply("200 OK DEBUGGING OFF\n");
    return;
  }
  if (!arg.starts_with("ON")) {
    out_.reply("300 ERR UNKNOWN COMMAND\n");
    return;
  }
  // The place speech-dispatcher names: its debug folder (the log goes in velisa.log there) or
  // a file.
  std::string path = ansi::trim(arg.substr(2));
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_directory(path, ec)) path += "/velisa.log";
  // Opened for appending, so an existing log is kept. ON without a path leaves the pointer null
  // and gets the 303 below.
  debugFile_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  if (!debugFile_) {
    out_.reply("303-" + oneLine(path) + "\n303 CANT OPEN CUSTOM DEBUG FILE\n");
    return;
  }
  out_.reply("200 OK DEBUGGING ON\n");
}

// Each line is applied as it is read, so the valid settings hold even when others in the block are
// refused. A refused line leaves its member as it was, and the reply lists all refused lines.
void ModuleProtocol::setBlock() {
  std::vector<std::string> problems;
  for (const std::string& l : blockLines_) {
    std::string name, value;
    if (!splitSetting(l, name, value)) {
      problems.push_back(l);
      continue;
    }
    bool ok = true;
    // An empty or NULL value restores the fallback; a value that is no number leaves the target
    // alone and marks the line as a problem.
    auto numeric = [&](int& target, int fallback) {
      if (isNull(value)) target = fallback;
      else if (auto n = number(value)) target = *n;
      else ok = false;
    };
    const std::string v = ansi::lower(value);
    if (name == "rate") {
      numeric(rate_, 0);
    } else if (name == "pitch") {
      numeric(pitch_, 0);
    } else if (name == "volume") {
      numeric(volume_, 100);
    } else if (name == "punctuation_mode") {
      if (isNull(value) || v == "none") punctuation_ = Punctuation::None;
      else if (v == "some") punctuation_ = Punctuation::Some;
      else if (v == "most") punctuation_ = Punctuation::Most;
      else if (v == "all") punctuation_ = Punctuation::All;
      else ok = false;
    } else if (name == "spelling_mode") {
      if (isNull(value) || v == "off") spelling_ = false;
      else if (v == "on") spelling_ = true;
      else ok = false;
    } else if (name == "cap_let_recogn") {
      if (isNull(value) || v == "none") capitals_ = Capitals::None;
      else if (v == "spell") capitals_ = Capitals::Spell;
      else if (v == "icon") capitals_ = Capitals::Icon;
      else ok = false;
    } else if (name == "voice") {
      voiceType_ = isNull(value) ? "" : v;
    } else if (name == "synthesis_voice") {
      synthesisVoice_ = isNull(value) ? "" : v;
    } else {
      // language: Velisa speaks Brazilian Portuguese whatever is asked; pitch_range and the
      // others have nothing to act on here.
      log(5, "configura\xE7\xE3o sem efeito: " + l);
    }
    if (!ok) problems.push_back(l);
  }
  if (problems.empty()) {
    out_.reply("203 OK SETTINGS RECEIVED\n");
    return;
  }
  std::string reply;
  for (const std::string& p : problems) {
    log(1, "configura\xE7\xE3o inv\xE1lida: " + p);
    reply += "303-" + oneLine(p) + "\n";
  }
  out_.reply(reply + "303 ERR NOT ALL SETTINGS VALID\n");
}

void ModuleProtocol::audioBlock() {
  std::string methods, alsaDevice;
  for (const std::string& l : blockLines_) {
    std::string name, value;
    if (!splitSetting(l, name, value)) continue;
    if (name == "audio_output_method") methods = ansi::lower(value);
    else if (name == "audio_alsa_device") alsaDevice = value;
  }
  // A list of methods in the order of preference; the first this module can use is taken.
  std::vector<std::string> names;
  // "pulse,alsa" gives "pulse" from 0 to 5 and "alsa" from 6 to 10; at is then 11 and the loop
  // ends. A trailing comma yields an empty name, which is refused below as unknown.
  for (size_t at = 0; at <= methods.size() && !methods.empty();) {
    size_t comma = std::min(methods.find(',', at), methods.size());
    names.push_back(ansi::trim(methods.substr(at, comma - at)));
    at = comma + 1;
  }
  static const char* const kKnown[] = {"server", "pulse", "alsa", "oss", "nas", "libao"};
  // One unknown name refuses the whole list before anything is changed, even if an earlier name
  // could be used.
  for (const std::string& n : names)
    if (std::find(std::begin(kKnown), std::end(kKnown), n) == std::end(kKnown)) {
      log(1, "m\xE9todo de som desconhecido: " + n);
      out_.reply("303-audio_output_method=" + oneLine(methods) + "\n303 ERR NOT ALL SETTINGS VALID\n");
      return;
    }
  std::string method;
  // With VelisaServerAudio 0, "server,alsa" gives alsa.
  for (const std::string& n : names)
    if (n != "server" || config_.serverAudio) {
      method = n;
      break;
    }
  // Reached when the list holds nothing but "server" and the configuration forbids it. An empty
  // list passes on and selects the module's own playback.
  if (method.empty() && !names.empty() && names.front() == "server") {
    // speech-dispatcher then names the method it would play with itself.
    out_.reply("300-VelisaServerAudio 0: Velisa toca pelo seu pr\xF3prio caminho de som\n300 ERR AUDIO METHOD NOT USED\n");
    return;
  }
  const bool toServer = method == "server";
  if (toServer != sink_->toServer()) {
    // A message in progress belongs to the sink it began on: it is stopped there first.
    speaker_->quiesce();
    sink_->toServer(toServer);
  }
  // Decides what a sound icon becomes: a 706 event that names it, or a tone the speaker plays
  // itself.
  speaker_->setIconsToServer(toServer);
  if (!toServer) {
    // The module plays the sound itself, through SDL, on the system speech-dispatcher names; a
    // driver the environment already chose is kept.
    const char* driver = method == "pulse" ? "pulseaudio" : method == "alsa" ? "alsa" : method == "oss" ? "dsp" : nullptr;
    // nas and libao have no driver in this table, so the variable is left alone for them.
    if (driver) setenv("SDL_AUDIODRIVER", driver, 0);
    if (method == "alsa" && !alsaDevice.empty() && alsaDevice != "default") setenv("AUDIODEV", alsaDevice.c_str(), 0);
  }
  out_.reply("203 OK AUDIO INITIALIZED\n");
}

void ModuleProtocol::logLevelBlock() {
  for (const std::string& l : blockLines_) {
    std::string name, value;
    // A value that is no number leaves the level unchanged; the reply is 203 all the same.
    if (splitSetting(l, name, value) && name == "log_level")
      if (auto n = ansi::strToInt(value)) logLevel_ = *n;
  }
  out_.reply("203 OK LOGLEVEL SET\n");
}

std::string ModuleProtocol::databaseForVoice() const {
  std::vector<MbrolaVoice> voices = installedVoices();
  // A name that matches no installed voice is not an error: the choice falls through to the voice
  // type and then to the configured database.
  if (!synthesisVoice_.empty()) {
    for (const MbrolaVoice& v : voices)
      if (v.name == synthesisVoice_) return v.name;
  }
  // speech-dispatcher's voice types. MALE1 is what it asks for when nobody chose: that keeps the
  // voice's own database, as the female types do; MALE2 and MALE3 take the male databases.
  std::vector<std::string> males;
  for (const MbrolaVoice& v : voices)
    if (!v.female) males.push_back(v.name);
  if (!males.empty()) {
    if (voiceType_ == "male2" || voiceType_ == "child_male") return males[0];
    // With a single male database the index is min(1, 0) = 0, so male3 gets the same one as male2.
    if (voiceType_ == "male3") return males[std::min<size_t>(1, males.size() - 1)];
  }
  return config_.database;
}

VoiceSettings ModuleProtocol::currentVoice() const {
  VoiceSettings v;
  v.durationFactor = durationFactorOfSpeechdRate(rate_);
  v.pitchFactor = pitchFactorOfSpeechdPitch(pitch_);
  v.gain = gainOfSpeechdVolume(volume_);
  v.punctuation = punctuation_;
  v.spelling = spelling_;
  v.capitals = capitals_;
  v.database = databaseForVoice();
  return v;
}

std::shared_ptr<Voice> ModuleProtocol::loadVoice(const std::string& database) {
  // Comparing names avoids a reload for each message; voice_ belongs to loadedDatabase_, so the
  // two must change together.
  if (database == loadedDatabase_) return voice_;
  std::string error;
  std::shared_ptr<Voice> voice;
  try {
    voice = Voice::load(database, config_.rules, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Both members stay as they were, so the next message that asks for this database tries to load
  // it again.
  if (!voice) {
    log(1, error);
    return nullptr;  // the voice that worked goes on
  }
  loadedDatabase_ = database;
  voice_ = voice;
  return voice;
}

void ModuleProtocol::close() {
  // QUIT closes before the destructor does, so a second call must do nothing.
  if (closed_) return;
  closed_ = true;
  // First, because the speaking thread uses voice_ through loadVoice() and writes to the installed
  // sink until it ends.
  speaker_.reset();  // stops speech and ends its thread
  voice_.reset();
  initialised_ = false;
  setAudioSink(nullptr);  // the module's sinks end with it
}
