// The output module driven line by line as speech-dispatcher drives it, its standard output read
// back from a pipe: replies, the events of speech in their order, the sound that reaches the sink.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "speechd/moduleConfig.h"
#include "speechd/moduleOutput.h"
#include "speechd/moduleProtocol.h"
#include "speechd/serverAudioSink.h"
#include "support/environment.h"
#include "support/fakeAudioSink.h"

namespace {

bool voiceInstalled() { return access("/usr/bin/mbrola", X_OK) == 0 && access("/usr/share/mbrola/br4/br4", R_OK) == 0; }

ModuleConfig sourceTreeConfig() {
  ModuleConfig config;
  config.database = "br4";
  config.rules = ruleFiles({"br4", VOZUREDA_SOURCE_DIR "/data/", "portug"});
  return config;
}

// The module on a pipe: what it writes is gathered by a thread and looked at as it comes.
class Module {
 public:
  // `sink` is the module's own playback (null: SDL's).
  explicit Module(ModuleConfig config = sourceTreeConfig(), std::shared_ptr<AudioSink> sink = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    reader_ = std::thread([this] { read(); });
    out_ = std::make_unique<ModuleOutput>(writeFd_);
    protocol_ = std::make_unique<ModuleProtocol>(*out_, std::move(config), std::move(sink));
  }
  ~Module() {
    protocol_.reset();
    out_.reset();
    close(writeFd_);
    reader_.join();
    close(readFd_);
  }

  // Sends each line; true while the module goes on (false after QUIT).
  bool send(const std::vector<std::string>& lines) {
    bool more = true;
    for (const std::string& l : lines) more = protocol_->line(l);
    return more;
  }
  bool send(const std::string& line) { return send(std::vector<std::string>{line}); }

  // Waits (for a generous while) until the output holds `text` after what was taken before;
  // the output up to its end is taken.
  bool waitFor(const std::string& text, std::chrono::seconds patience = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    bool found = changed_.wait_for(lock, patience, [&] { return output_.find(text, taken_) != std::string::npos; });
    if (found) taken_ = output_.find(text, taken_) + text.size();
    return found;
  }
  // Everything written so far.
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // What came since the last call.
  std::string fresh() {
    std::lock_guard lock(mutex_);
    std::string part = output_.substr(seen_);
    seen_ = output_.size();
    return part;
  }

 private:
  void read() {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(readFd_, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
      changed_.notify_all();
    }
  }

  int readFd_ = -1, writeFd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  size_t taken_ = 0;
  size_t seen_ = 0;
  std::unique_ptr<ModuleOutput> out_;
  std::unique_ptr<ModuleProtocol> protocol_;
};

std::vector<std::string> speak(const std::string& ssml) { return {"SPEAK", ssml, "."}; }

// The events of speech (7xx) in the output, one word each: BEGIN, END, STOP, PAUSE, AUDIO, ICON
// or "MARK:name".
std::vector<std::string> events(const std::string& output) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("700-")) found.push_back("MARK:" + line.substr(4));
    else if (line == "701 BEGIN") found.push_back("BEGIN");
    else if (line == "702 END") found.push_back("END");
    else if (line == "703 STOP") found.push_back("STOP");
    else if (line == "704 PAUSE") found.push_back("PAUSE");
    else if (line == "705 AUDIO") found.push_back("AUDIO");
    else if (line.starts_with("706-")) found.push_back("ICON:" + line.substr(4));
    // "705-AUDIO" and its samples make one line: a LF in them is escaped.
  }
  return found;
}

// The samples of every AUDIO event, unescaped, and the rates they named.
struct ServerSound {
  std::vector<int16_t> samples;
  std::vector<uint32_t> rates;
  bool countsMatch = true;  // each event's num_samples equals the samples it carried
};

ServerSound audioOf(const std::string& output) {
  ServerSound sound;
  size_t at = 0;
  const std::string head = "705-num_samples=";
  while ((at = output.find("705-sample_rate=", at)) != std::string::npos) {
    sound.rates.push_back(static_cast<uint32_t>(std::stoul(output.substr(at + 16))));
    size_t countAt = output.find(head, at);
    const size_t count = std::stoul(output.substr(countAt + head.size()));
    size_t data = output.find(std::string("705-AUDIO") + '\0', countAt) + 10;
    size_t end = output.find('\n', data);
    std::string bytes;
    for (size_t i = data; i < end; ++i) {
      if (output[i] == 0x7D && i + 1 < end) bytes += static_cast<char>(output[++i] ^ 0x20);
      else bytes += output[i];
    }
    if (bytes.size() != count * 2) sound.countsMatch = false;
    const size_t first = sound.samples.size();
    sound.samples.resize(first + bytes.size() / 2);
    std::memcpy(sound.samples.data() + first, bytes.data(), bytes.size() / 2 * 2);
    at = end;
  }
  return sound;
}

// The event names between BEGIN and the end of a message, without the AUDIO ones.
std::vector<std::string> withoutAudio(std::vector<std::string> list) {
  list.erase(std::remove(list.begin(), list.end(), "AUDIO"), list.end());
  return list;
}

// The lines of the output that are not a reply or an event: each line must begin with a code of
// three digits and a blank or a hyphen (the samples of an AUDIO event stay within their line).
std::vector<std::string> unframedLines(const std::string& output) {
  std::vector<std::string> bad;
  size_t at = 0, end;
  while ((end = output.find('\n', at)) != std::string::npos) {
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    const bool framed = line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
                        (line[3] == ' ' || line[3] == '-');
    if (!framed) bad.push_back(line);
  }
  return bad;
}

// The median fundamental frequency of the voiced 40 ms frames, by autocorrelation.
double medianPitch(const std::vector<int16_t>& s, uint32_t rate) {
  const size_t frame = rate / 25;
  const size_t minLag = rate / 400, maxLag = rate / 60;
  std::vector<double> pitches;
  for (size_t start = 0; start + frame + maxLag < s.size(); start += frame) {
    double energy = 0;
    for (size_t i = 0; i < frame; ++i) energy += double(s[start + i]) * s[start + i];
    if (energy / frame < 1000.0 * 1000.0) continue;  // quiet: no voice to measure
    double best = 0;
    size_t bestLag = 0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
      double sum = 0, other = 0;
      for (size_t i = 0; i < frame; ++i) {
        sum += double(s[start + i]) * s[start + i + lag];
        other += double(s[start + i + lag]) * s[start + i + lag];
      }
      const double r = sum / std::sqrt(energy * other + 1);
      if (r > best) best = r, bestLag = lag;
    }
    if (best > 0.6) pitches.push_back(double(rate) / bestLag);
  }
  if (pitches.empty()) return 0;
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}

class ModuleProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!voiceInstalled()) GTEST_SKIP() << "needs /usr/bin/mbrola and /usr/share/mbrola/br4/br4 (packages mbrola, mbrola-br4)";
  }
  // A module with the voice loaded (and, with `serverAudio`, its sound going to speech-dispatcher);
  // its output is read from here on.
  static std::unique_ptr<Module> started(bool serverAudio = false, std::shared_ptr<AudioSink> sink = nullptr) {
    auto module = std::make_unique<Module>(sourceTreeConfig(), std::move(sink));
    module->send("INIT");
    EXPECT_TRUE(module->waitFor("299 OK LOADED SUCCESSFULLY\n"));
    if (serverAudio) {
      module->send({"AUDIO", "audio_output_method=server", "."});
      EXPECT_TRUE(module->waitFor("203 OK AUDIO INITIALIZED\n"));
    }
    module->fresh();
    return module;
  }
};

// ---- replies ----

TEST(ModuleReplies, EachCommandIsAnsweredAsTheProtocolSays) {
  struct Case {
    std::vector<std::string> lines;
    std::string reply;  // the whole output of the lines
  };
  const Case cases[] = {
      {{"SET", "rate=20", "pitch=-10", "pitch_range=50", "punctuation_mode=all", "spelling_mode=on",
        "punctuation_some=NULL", "cap_let_recogn=spell", "voice=MALE1", "language=pt-BR", "synthesis_voice=NULL", "."},
       "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n"},
      {{"SET", "rate=fast", "punctuation_mode=loud", "no equals sign", "volume=50", "."},
       "203 OK RECEIVING SETTINGS\n303-rate=fast\n303-punctuation_mode=loud\n303-no equals sign\n303 ERR NOT ALL SETTINGS VALID\n"},
      {{"AUDIO", "audio_output_method=pulse", "audio_pulse_device=default", "."},
       "207 OK RECEIVING AUDIO SETTINGS\n203 OK AUDIO INITIALIZED\n"},
      {{"AUDIO", "audio_output_method=pulse,alsa", "."}, "207 OK RECEIVING AUDIO SETTINGS\n203 OK AUDIO INITIALIZED\n"},
      {{"AUDIO", "audio_output_method=bogus", "."},
       "207 OK RECEIVING AUDIO SETTINGS\n303-audio_output_method=bogus\n303 ERR NOT ALL SETTINGS VALID\n"},
      {{"AUDIO", "audio_output_method=pulse,x\x01y", "."},
       "207 OK RECEIVING AUDIO SETTINGS\n303-audio_output_method=pulse,x y\n303 ERR NOT ALL SETTINGS VALID\n"},
      {{"SET", "rate=1\r2", "."}, "203 OK RECEIVING SETTINGS\n303-rate=1 2\n303 ERR NOT ALL SETTINGS VALID\n"},
      {{"LOGLEVEL", "log_level=2", "."}, "207 OK RECEIVING LOGLEVEL SETTINGS\n203 OK LOGLEVEL SET\n"},
      {{"DEBUG OFF"}, "200 OK DEBUGGING OFF\n"},
      {{"DEBUG ON /nonexistent/folder/velisa.log"}, "303-/nonexistent/folder/velisa.log\n303 CANT OPEN CUSTOM DEBUG FILE\n"},
      {{"FLY AWAY"}, "300 ERR UNKNOWN COMMAND\n"},
      {speak("<speak>Ol\xC3\xA1</speak>"), "202 OK RECEIVING MESSAGE\n401 ERR MODULE NOT INITIALIZED\n"},
      {{"STOP"}, ""},  // asynchronous: never a reply, also with nothing to stop
      {{"PAUSE"}, ""},
      {{"QUIT"}, "210 OK QUIT\n"},
  };
  for (const Case& c : cases) {
    Module module;
    module.send(c.lines);
    const std::string expected = c.reply;
    if (!expected.empty()) {
      EXPECT_TRUE(module.waitFor(expected, std::chrono::seconds(5))) << c.lines[0];
    }
    EXPECT_EQ(module.output(), expected) << c.lines[0];
  }
}

TEST(ModuleReplies, QuitEndsTheConversation) {
  Module module;
  EXPECT_TRUE(module.send("LIST VOICES"));
  EXPECT_FALSE(module.send("QUIT"));
}

TEST_F(ModuleProtocolTest, InitLoadsTheVoiceAndListVoicesNamesThePortugueseDatabases) {
  auto owner = started();
  Module& module = *owner;
  EXPECT_TRUE(module.output().starts_with("299-")) << module.output();
  module.send("LIST VOICES");
  ASSERT_TRUE(module.waitFor("200 OK VOICE LIST SENT\n"));
  EXPECT_NE(module.output().find("200-br4\tpt-BR\tnone\n"), std::string::npos) << module.output();
  for (const char* other : {"br1", "br3"})
    if (access((std::string("/usr/share/mbrola/") + other + "/" + other).c_str(), R_OK) == 0) {
      EXPECT_NE(module.output().find(std::string("200-") + other + "\tpt-BR\tnone\n"), std::string::npos) << other;
    }
}

TEST(ModuleReplies, InitWithoutRuleFilesFailsWithTheReason) {
  ModuleConfig config;
  config.database = "br4";
  config.rules = ruleFiles({"br4", "/nonexistent/rules/", "portug"});
  Module module(config);
  module.send("INIT");
  ASSERT_TRUE(module.waitFor("399 ERR CANT INIT MODULE\n", std::chrono::seconds(10)));
  EXPECT_NE(module.output().find("/nonexistent/rules/"), std::string::npos) << module.output();
  module.send(speak("Ol\xC3\xA1"));
  EXPECT_TRUE(module.waitFor("401 ERR MODULE NOT INITIALIZED\n", std::chrono::seconds(5)));
}

// ---- speech through the process's sink ----

TEST_F(ModuleProtocolTest, IndexMarksAreReportedWhenTheSoundReachesThemAndInOrder) {
  auto sink = std::make_shared<FakeAudioSink>();
  auto owner = started(false, sink);
  Module& module = *owner;
  module.send(speak("<speak>Bom dia.<mark name=\"__spd_id_0\"/> Boa tarde.<mark name=\"__spd_id_1\"/> Boa noite.</speak>"));
  ASSERT_TRUE(module.waitFor("200 OK SPEAKING\n"));
  ASSERT_TRUE(sink->waitWritten(1000));
  // Nothing has been played: the marks wait for the sound before them.
  const std::string before = module.output();
  EXPECT_EQ(before.find("700-"), std::string::npos) << before;
  // The reply comes before any event.
  EXPECT_LT(before.find("200 OK SPEAKING\n"), before.find("701 BEGIN\n")) << before;
  while (module.output().find("702 END\n") == std::string::npos) {
    sink->playAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(events(module.fresh()), (std::vector<std::string>{"BEGIN", "MARK:__spd_id_0", "MARK:__spd_id_1", "END"}));
  EXPECT_GT(sink->played.size(), 16000u / 2) << "three short sentences";
}

TEST_F(ModuleProtocolTest, StopSilencesAtOnceAndIsReported) {
  auto sink = std::make_shared<FakeAudioSink>(16.0);  // played at a real device's pace
  auto owner = started(false, sink);
  Module& module = *owner;
  module.send(speak("<speak>Era uma vez uma menina que morava perto da floresta.<mark name=\"m1\"/> Todos os dias ela "
                    "levava doces para a av\xC3\xB3, que morava do outro lado do rio.<mark name=\"m2\"/></speak>"));
  ASSERT_TRUE(module.waitFor("701 BEGIN\n"));
  ASSERT_TRUE(sink->waitWritten(3200));
  module.send("STOP");
  // The sink was emptied before STOP returned: what was played is all that will be.
  const size_t playedAtStop = sink->snapshot([](FakeAudioSink& s) { return s.played.size(); });
  EXPECT_EQ(sink->queued(), 0u);
  ASSERT_TRUE(module.waitFor("703 STOP\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink->snapshot([](FakeAudioSink& s) { return s.played.size(); }), playedAtStop);
  const std::vector<std::string> seen = events(module.fresh());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "BEGIN");
  EXPECT_EQ(seen.back(), "STOP");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "END"), 0);
  // A new message is taken at once and spoken to its end.
  sink->setAutoPlay(true);
  module.send(speak("Sim."));
  ASSERT_TRUE(module.waitFor("200 OK SPEAKING\n"));
  ASSERT_TRUE(module.waitFor("702 END\n"));
  EXPECT_EQ(events(module.fresh()), (std::vector<std::string>{"BEGIN", "END"}));
}

TEST_F(ModuleProtocolTest, PauseEndsTheMessageAtTheNextIndexMark) {
  auto sink = std::make_shared<FakeAudioSink>();
  // A small device queue holds the voice in its first sentence until the pause has come: the
  // mark after it and the end of the message then reach the device together.
  sink->setCapacity(1600);
  auto owner = started(false, sink);
  Module& module = *owner;
  module.send(speak("<speak>Primeira frase.<mark name=\"a\"/> Segunda frase.<mark name=\"b\"/> Terceira frase.</speak>"));
  ASSERT_TRUE(sink->waitWritten(1000));
  module.send("PAUSE");
  while (module.output().find("704 PAUSE\n") == std::string::npos && module.output().find("702 END\n") == std::string::npos) {
    sink->playAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(events(module.fresh()), (std::vector<std::string>{"BEGIN", "MARK:a", "PAUSE"}));
}

TEST_F(ModuleProtocolTest, CharKeyAndSoundIconAreSpokenAsMessagesOfTheirOwn) {
  auto sink = std::make_shared<FakeAudioSink>();
  sink->setAutoPlay(true);
  auto owner = started(false, sink);
  Module& module = *owner;
  const std::vector<std::vector<std::string>> messages = {
      {"CHAR", "\xC3\xA7", "."}, {"CHAR", "space", "."}, {"KEY", "control_alt_delete", "."},
      {"KEY", "shift_kp-enter", "."}, {"SOUND_ICON", "message", "."}};
  for (const auto& m : messages) {
    const size_t before = sink->snapshot([](FakeAudioSink& s) { return s.written.size(); });
    module.fresh();
    module.send(m);
    ASSERT_TRUE(module.waitFor("200 OK SPEAKING\n")) << m[1];
    ASSERT_TRUE(module.waitFor("702 END\n")) << m[1];
    EXPECT_EQ(events(module.fresh()), (std::vector<std::string>{"BEGIN", "END"})) << m[1];
    EXPECT_GT(sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }), before) << m[1] << " made no sound";
  }
}

TEST_F(ModuleProtocolTest, SpeakWhileAMessageIsInProgressIsRefused) {
  auto sink = std::make_shared<FakeAudioSink>();
  auto owner = started(false, sink);
  Module& module = *owner;
  module.send(speak("Uma frase que ainda n\xC3\xA3o foi tocada."));
  ASSERT_TRUE(module.waitFor("200 OK SPEAKING\n"));
  module.send(speak("Outra."));
  EXPECT_TRUE(module.waitFor("301 ERR ALREADY SPEAKING\n"));
  module.send("STOP");
  EXPECT_TRUE(module.waitFor("703 STOP\n"));
}

// ---- speech handed to speech-dispatcher ----

TEST(AudioEvents, SamplesAreEscapedSoThatNoLineEndIsSent) {
  struct Case {
    int16_t sample;
    std::string bytes;  // what the sample becomes between "705-AUDIO\0" and "\n705 AUDIO"
  };
  // Little-endian host: the low byte first.
  const Case cases[] = {
      {0x0102, "\x02\x01"},
      {0x0A0A, "\x7D\x2A\x7D\x2A"},
      {0x7D00, std::string("\x00\x7D\x5D", 3)},
      {0x2A5D, "\x5D\x2A"},  // the escaped forms themselves pass as they are
  };
  for (const Case& c : cases) {
    const std::string event = audioEvent(22050, &c.sample, 1);
    const std::string head = "705-bits=16\n705-num_channels=1\n705-sample_rate=22050\n705-num_samples=1\n705-AUDIO";
    ASSERT_TRUE(event.starts_with(head + '\0')) << event;
    EXPECT_EQ(event.substr(head.size() + 1), c.bytes + "\n705 AUDIO\n") << c.sample;
  }
}

class ServerAudioTest : public ModuleProtocolTest {
 protected:
  // Speaks `ssml` with the settings given and returns the sound handed over and the events.
  void speakToServer(Module& module, const std::vector<std::string>& settings, const std::string& ssml,
                     ServerSound& sound, std::vector<std::string>& seen) {
    std::vector<std::string> set{"SET"};
    set.insert(set.end(), settings.begin(), settings.end());
    set.push_back(".");
    module.send(set);
    ASSERT_TRUE(module.waitFor("203 OK SETTINGS RECEIVED\n"));
    module.fresh();
    module.send(speak(ssml));
    ASSERT_TRUE(module.waitFor("702 END\n"));
    const std::string out = module.fresh();
    sound = audioOf(out);
    seen = events(out);
  }
};

TEST_F(ServerAudioTest, TheSoundGoesOutAsAudioEventsWithTheMarksInPlace) {
  auto owner = started(true);
  Module& module = *owner;
  ServerSound sound;
  std::vector<std::string> seen;
  speakToServer(module, {}, "<speak>Bom dia.<mark name=\"um\"/> Tudo bem?<mark name=\"dois\"/></speak>", sound, seen);
  EXPECT_TRUE(sound.countsMatch);
  EXPECT_GT(sound.samples.size(), 8000u);
  ASSERT_FALSE(sound.rates.empty());
  EXPECT_EQ(sound.rates.front(), 16000u);
  EXPECT_EQ(withoutAudio(seen), (std::vector<std::string>{"BEGIN", "MARK:um", "MARK:dois", "END"}));
  // Sound lies on both sides of the first mark: it is reported where it stands in the stream.
  const auto mark = std::find(seen.begin(), seen.end(), "MARK:um");
  EXPECT_NE(std::find(seen.begin(), mark, "AUDIO"), mark);
  EXPECT_NE(std::find(mark, seen.end(), "AUDIO"), seen.end());
  // A sound icon is speech-dispatcher's to play.
  module.send({"SOUND_ICON", "message", "."});
  ASSERT_TRUE(module.waitFor("702 END\n"));
  EXPECT_EQ(events(module.fresh()), (std::vector<std::string>{"BEGIN", "ICON:message", "END"}));
}

TEST_F(ServerAudioTest, RateAndPitchChangeTheSound) {
  auto owner = started(true);
  Module& module = *owner;
  const std::string text = "<speak>A casa amarela fica na esquina da rua.</speak>";
  ServerSound slow, fast, low, high;
  std::vector<std::string> seen;
  speakToServer(module, {"rate=-60", "pitch=0"}, text, slow, seen);
  speakToServer(module, {"rate=60"}, text, fast, seen);
  EXPECT_LT(fast.samples.size() * 10, slow.samples.size() * 7) << fast.samples.size() << " vs " << slow.samples.size();
  speakToServer(module, {"rate=0", "pitch=-50"}, text, low, seen);
  speakToServer(module, {"pitch=50"}, text, high, seen);
  const double lowHz = medianPitch(low.samples, 16000), highHz = medianPitch(high.samples, 16000);
  EXPECT_GT(lowHz, 0);
  EXPECT_GT(highHz, lowHz * 1.5) << lowHz << " Hz vs " << highHz << " Hz";
  // Volume below the middle is quieter.
  ServerSound quiet, loud;
  speakToServer(module, {"pitch=0", "volume=-60"}, text, quiet, seen);
  speakToServer(module, {"volume=100"}, text, loud, seen);
  auto peak = [](const ServerSound& s) {
    int p = 0;
    for (int16_t v : s.samples) p = std::max(p, std::abs(int(v)));
    return p;
  };
  EXPECT_LT(peak(quiet) * 2, peak(loud));
}

TEST_F(ServerAudioTest, StopDuringAudioEventsEndsThemAndReportsStop) {
  auto owner = started(true);
  Module& module = *owner;
  std::string longText = "<speak>";
  for (int i = 0; i < 40; ++i) longText += "Esta \xC3\xA9 a frase n\xC3\xBamero " + std::to_string(i) + ".<mark name=\"f" + std::to_string(i) + "\"/> ";
  longText += "</speak>";
  module.send(speak(longText));
  ASSERT_TRUE(module.waitFor("705 AUDIO\n"));
  module.send("STOP");
  ASSERT_TRUE(module.waitFor("703 STOP\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string out = module.fresh();
  // Nothing follows the STOP event: no sound, no marks.
  EXPECT_TRUE(out.ends_with("703 STOP\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
  EXPECT_EQ(out.find("702 END"), std::string::npos);
  EXPECT_EQ(out.find("700-f39"), std::string::npos);
}

// ---- what a message brings can never break the output ----

TEST_F(ServerAudioTest, MessageTextNeverBreaksTheLineFraming) {
  auto owner = started(true);
  Module& module = *owner;
  struct Case {
    std::vector<std::string> message;
    std::vector<std::string> events;  // without AUDIO
  };
  const Case cases[] = {
      {speak("<speak>Sim.<mark name=\"x&#10;702 END\"/> N\xC3\xA3o.</speak>"), {"BEGIN", "MARK:x 702 END", "END"}},
      {speak("<speak>Sim.<mark name=\"a&#13;&#10;&#9;b&#127;\"/></speak>"), {"BEGIN", "MARK:a   b ", "END"}},
      {{"SOUND_ICON", "message", "703 STOP", "."}, {"BEGIN", "ICON:message 703 STOP", "END"}},
  };
  for (const Case& c : cases) {
    module.send(c.message);
    ASSERT_TRUE(module.waitFor("\n702 END\n")) << c.message[1];  // the line, not a name ending so
    const std::string out = module.fresh();
    EXPECT_EQ(unframedLines(out), std::vector<std::string>{}) << c.message[1];
    EXPECT_EQ(withoutAudio(events(out)), c.events) << c.message[1];
  }
}

TEST_F(ModuleProtocolTest, AMessageOverTheLimitIsCutThereNotDropped) {
  auto sink = std::make_shared<FakeAudioSink>();
  auto owner = started(false, sink);
  Module& module = *owner;
  std::string text = "<speak>";
  while (text.size() <= ModuleProtocol::kMaxMessageBytes) text += "Bom dia, ol\xC3\xA1. ";
  module.send(speak(text));
  ASSERT_TRUE(module.waitFor("200 OK SPEAKING\n"));
  // What fitted is spoken: its sound reaches the device (a megabyte of text is slow to read under
  // the sanitizers; the bound only catches nothing coming).
  EXPECT_TRUE(sink->waitWritten(1000, std::chrono::seconds(120))) << module.output();
  module.send("STOP");
  EXPECT_TRUE(module.waitFor("703 STOP\n"));
}

// ---- the audio method changed while speaking ----

TEST_F(ModuleProtocolTest, ChangingTheAudioMethodStopsTheMessageOnTheSinkItBeganOn) {
  auto own = std::make_shared<FakeAudioSink>(16.0);  // played at a real device's pace
  auto owner = started(false, own);
  Module& module = *owner;
  std::string longText = "<speak>";
  for (int i = 0; i < 30; ++i) longText += "Esta \xC3\xA9 a frase n\xC3\xBamero " + std::to_string(i) + ". ";
  longText += "</speak>";
  const auto patience = std::chrono::seconds(10);  // the text lasts far longer

  // Own playback -> speech-dispatcher's: the message playing here stops here, and what follows
  // goes to speech-dispatcher.
  module.send(speak(longText));
  ASSERT_TRUE(own->waitWritten(3200));
  module.send({"AUDIO", "audio_output_method=server", "."});
  ASSERT_TRUE(module.waitFor("203 OK AUDIO INITIALIZED\n"));
  EXPECT_TRUE(module.waitFor("703 STOP\n", patience));
  const size_t heard = own->snapshot([](FakeAudioSink& s) { return s.played.size(); });
  EXPECT_EQ(own->queued(), 0u);
  module.send(speak("Sim."));
  ASSERT_TRUE(module.waitFor("702 END\n", patience));
  EXPECT_NE(module.fresh().find("705 AUDIO\n"), std::string::npos);
  EXPECT_EQ(own->snapshot([](FakeAudioSink& s) { return s.played.size(); }), heard);

  // speech-dispatcher's -> own playback, and STOP still reaches the message that follows.
  module.send({"AUDIO", "audio_output_method=pulse", "."});
  ASSERT_TRUE(module.waitFor("203 OK AUDIO INITIALIZED\n"));
  auto written = [&] { return own->snapshot([](FakeAudioSink& s) { return s.written.size(); }); };
  module.send(speak(longText));
  ASSERT_TRUE(module.waitFor("701 BEGIN\n", patience));
  ASSERT_TRUE(own->waitWritten(written() + 3200));
  module.send("STOP");
  EXPECT_TRUE(module.waitFor("703 STOP\n", patience));
  EXPECT_EQ(module.fresh().find("705 AUDIO"), std::string::npos);

  // QUIT in the middle of a message, after the changes, does not wait for its sound.
  module.send(speak(longText));
  ASSERT_TRUE(own->waitWritten(written() + 3200));
  const auto quitAt = std::chrono::steady_clock::now();
  EXPECT_FALSE(module.send("QUIT"));
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, patience);
}

// ---- nothing of a stopped message after its STOP ----

// Two writers at once, the output held up by a full pipe: the one that was waiting for the output
// when the purge came must not send its samples afterwards.
TEST(ServerAudioSinkStop, NoEventBeginsAfterAPurge) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ModuleOutput out(fds[1]);
  ServerAudioSink sink(out);
  const std::vector<int16_t> first(100000, 0x0101), second(500, 0x2323);
  std::thread a([&] { sink.write(0, 16000, first.data(), first.size()); });  // fills the pipe and waits in it
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread b([&] { sink.write(0, 16000, second.data(), second.size()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // b waits for the output
  sink.purge();
  std::string output;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  });
  a.join();
  b.join();
  close(fds[1]);
  reader.join();
  close(fds[0]);
  const ServerSound sound = audioOf(output);
  EXPECT_TRUE(sound.countsMatch);
  EXPECT_EQ(std::count(sound.samples.begin(), sound.samples.end(), int16_t{0x2323}), 0);
  EXPECT_GT(sound.samples.size(), 0u);
}

// Through SDL's disk driver, paced like a device: once STOP has been reported, the device gets
// silence, but for the few buffers already on their way. Several stops, at different points.
TEST_F(ModuleProtocolTest, NothingOfAStoppedMessageIsHeardAfterItsStop) {
  const std::string capture = "/tmp/moduleStop-" + std::to_string(getpid()) + ".raw";
  Environment env{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture.c_str()}, {"SDL_DISKAUDIODELAY", nullptr}};
  auto owner = started();  // the module's own playback
  Module& module = *owner;
  std::string longText = "<speak>";
  for (int i = 0; i < 30; ++i) longText += "Esta \xC3\xA9 a frase n\xC3\xBamero " + std::to_string(i) + ". ";
  longText += "</speak>";
  auto captured = [&] {
    std::ifstream in(capture, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Three device buffers of 20 ms at 16000 Hz, and the disk driver's file buffer (4096 bytes), which
  // is behind what the device has taken.
  constexpr size_t kOnTheirWay = 3 * 640 + 4096;
  for (int trial = 0; trial < 5; ++trial) {
    const size_t start = std::filesystem::exists(capture) ? std::filesystem::file_size(capture) : 0;
    module.send(speak(longText));
    ASSERT_TRUE(module.waitFor("200 OK SPEAKING\n"));
    // Sound, then a different while into it each time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string sound;
    while (std::chrono::steady_clock::now() < end) {
      sound = captured();
      if (sound.size() > start && sound.find_first_not_of('\0', start) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(sound.find_first_not_of('\0', start), std::string::npos) << "no sound reached the device";
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 70 * trial));
    module.send("STOP");
    ASSERT_TRUE(module.waitFor("703 STOP\n"));
    const size_t atStop = std::filesystem::file_size(capture);
    // A while past the buffers on their way (a loaded machine may pace the device slowly).
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::file_size(capture) < atStop + kOnTheirWay + 6400 && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sound = captured();
    ASSERT_GT(sound.size(), atStop + kOnTheirWay) << "the device stopped pulling";
    const size_t heard = sound.find_first_not_of('\0', atStop + kOnTheirWay);
    const size_t last = sound.find_last_not_of('\0');
    EXPECT_EQ(heard, std::string::npos) << "trial " << trial << ": sound " << (heard - atStop) / 32 << " ms after STOP, until "
                                        << (last - atStop) / 32 << " ms; STOP came at " << (atStop - start) / 32 << " ms";
  }
  std::remove(capture.c_str());
}

}  // namespace
