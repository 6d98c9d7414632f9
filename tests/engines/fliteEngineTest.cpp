// The SAPI 4 engine's logic over a scripted platform: mode numbering, parameters, the text
// buffer, the two sinks and their counters, stopping, the fall-backs.
#include "engines/fliteEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Limits {
  uint32_t speedMin = 60, speedMax = 320, speedDefault = 200;
  uint16_t pitchMin = 50, pitchMax = 150, pitchDefault = 100;
};

// Everything the fakes share with the test: the script they follow and the log they keep.
struct World {
  std::vector<TTSMODEINFOA> modes;
  Limits limits;
  bool audioDestOk = true, enumOk = true, attributesOk = true, textDataOk = true, audioResetOk = true;
  std::set<int> selectFails;       // mode numbers (from 1) whose Select fails
  std::string folderAfterSelect;   // where Select leaves the current folder, if anywhere
  std::vector<std::string> log;
  std::vector<std::string> texts;  // the bytes of each TextData, size included
  std::shared_ptr<ITTSBufNotifySink> bufSink;
  std::map<int, std::shared_ptr<ITTSNotifySinkA>> notifySinks;  // by instance serial
  int centralSerial = 0;
  int liveCentrals = 0;
  std::weak_ptr<IAudioMultiMediaDevice> audioDest;

  void add(const std::string& entry) { log.push_back(entry); }
  bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
};

TTSMODEINFOA makeMode(int n, const std::string& speaker) {
  TTSMODEINFOA m;
  m.gModeID.Data1 = static_cast<uint32_t>(n);
  setModeText(m.szSpeaker, speaker);
  setModeText(m.szModeName, "Mode " + std::to_string(n));
  setModeText(m.szMfgName, "Maker");
  setModeText(m.szProductName, "Product " + std::to_string(n));
  setModeText(m.szStyle, "Casual");
  setModeText(m.language.szDialect, "Standard");
  m.language.LanguageID = 0x0409;
  m.wGender = GENDER_FEMALE;
  m.wAge = 40;
  return m;
}

class FakeCentral final : public ITTSCentralA, public ITTSAttributesA {
 public:
  FakeCentral(World& world, int mode) : world_(world), mode_(mode), serial_(++world.centralSerial) {
    speed_ = world.limits.speedDefault;
    pitch_ = world.limits.pitchDefault;
    ++world_.liveCentrals;
  }
  ~FakeCentral() override {
    world_.add("release " + name());
    world_.notifySinks.erase(serial_);
    --world_.liveCentrals;
  }
  bool Register(std::shared_ptr<ITTSNotifySinkA> sink, uint32_t& key) override {
    key = 100 + static_cast<uint32_t>(serial_);
    world_.add("Register " + name() + " key " + std::to_string(key));
    world_.notifySinks[serial_] = std::move(sink);
    return true;
  }
  bool UnRegister(uint32_t key) override {
    world_.add("UnRegister " + name() + " key " + std::to_string(key));
    return true;
  }
  bool TextData(uint32_t characterSet, uint32_t flags, const char* text, size_t size,
                std::shared_ptr<ITTSBufNotifySink> bufSink) override {
    world_.add("TextData " + name() + " charset " + std::to_string(characterSet) + " flags " + std::to_string(flags));
    world_.texts.emplace_back(text, size);
    world_.bufSink = std::move(bufSink);
    return world_.textDataOk;
  }
  bool AudioReset() override {
    world_.add("AudioReset " + name());
    return world_.audioResetOk;
  }
  ITTSAttributesA* QueryAttributes() override { return world_.attributesOk ? this : nullptr; }
  bool SpeedGet(uint32_t& speed) override {
    speed = speed_;
    return true;
  }
  bool SpeedSet(uint32_t speed) override {
    world_.add("SpeedSet " + std::to_string(speed));
    speed_ = std::clamp(speed, world_.limits.speedMin, world_.limits.speedMax);
    return true;
  }
  bool PitchGet(uint16_t& pitch) override {
    pitch = pitch_;
    return true;
  }
  bool PitchSet(uint16_t pitch) override {
    world_.add("PitchSet " + std::to_string(pitch));
    pitch_ = std::clamp(pitch, world_.limits.pitchMin, world_.limits.pitchMax);
    return true;
  }
  uint32_t speed() const { return speed_; }
  uint16_t pitch() const { return pitch_; }

 private:
  std::string name() const { return "#" + std::to_string(serial_) + "(mode " + std::to_string(mode_) + ")"; }
  World& world_;
  int mode_;
  int serial_;
  uint32_t speed_;
  uint16_t pitch_;
};

class FakeEnum final : public ITTSEnumA {
 public:
  explicit FakeEnum(World& world) : world_(world) {}
  bool Reset() override {
    next_ = 0;
    return true;
  }
  bool Next(uint32_t count, TTSMODEINFOA* modes, uint32_t* fetched) override {
    uint32_t n = 0;
    while (n < count && next_ < world_.modes.size()) modes[n++] = world_.modes[next_++];
    if (fetched) *fetched = n;
    return true;
  }
  bool Select(const GUID& modeId, std::unique_ptr<ITTSCentralA>& central,
              std::shared_ptr<IAudioMultiMediaDevice> audio) override {
    int mode = static_cast<int>(modeId.Data1);
    world_.add("Select mode " + std::to_string(mode));
    if (!world_.folderAfterSelect.empty()) {
      EXPECT_EQ(chdir(world_.folderAfterSelect.c_str()), 0);
    }
    if (!audio || mode < 1 || mode > static_cast<int>(world_.modes.size()) || world_.selectFails.count(mode)) return false;
    central = std::make_unique<FakeCentral>(world_, mode);
    return true;
  }

 private:
  World& world_;
  size_t next_ = 0;
};

class FakePlatform final : public Sapi4Platform {
 public:
  explicit FakePlatform(World& world) : world_(world) {}
  std::shared_ptr<IAudioMultiMediaDevice> CreateAudioDest() override {
    if (!world_.audioDestOk) return nullptr;
    auto dest = std::make_shared<IAudioMultiMediaDevice>();
    world_.audioDest = dest;
    return dest;
  }
  std::unique_ptr<ITTSEnumA> CreateEnum() override {
    if (!world_.enumOk) return nullptr;
    return std::make_unique<FakeEnum>(world_);
  }

 private:
  World& world_;
};

class Sapi4 : public ::testing::Test {
 protected:
  Sapi4() {
    for (int n = 1; n <= 3; ++n) world.modes.push_back(makeMode(n, "Speaker " + std::to_string(n)));
    Sapi4Console console;
    console.keyWaiting = [this] { return keyWaiting; };
    console.sleep = [this](uint16_t ms) { world.add("sleep " + std::to_string(ms)); };
    console.pump = [] {};
    engine = makeSapi4Engine(std::make_shared<FakePlatform>(world), console);
  }

  VoiceParams params() {
    VoiceParams p;
    engine->getParams(p);
    return p;
  }

 public:
  // The platform tells the engine what happens, as it would while the main thread pumps.
  void started() { world.bufSink->TextDataStarted(0); }
  void done() { world.bufSink->TextDataDone(0, 0); }
  void audioStart() { world.notifySinks.rbegin()->second->AudioStart(0); }
  void audioStop() { world.notifySinks.rbegin()->second->AudioStop(0); }

 protected:
  World world;
  bool keyWaiting = false;
  std::unique_ptr<SpeechEngine> engine;
};

TEST_F(Sapi4, ModesAreNumberedFromOneAndANumberPastTheEndTakesTheLast) {
  struct Case {
    int asked;
    std::string selected;
    int reported;
  } cases[] = {{0, "Select mode 1", 1}, {1, "Select mode 1", 1}, {2, "Select mode 2", 2}, {3, "Select mode 3", 3},
               {9, "Select mode 3", 9}};
  for (const Case& c : cases) {
    world.log.clear();
    ASSERT_TRUE(engine->init(c.asked, 0, 0, "")) << c.asked;
    EXPECT_TRUE(world.logged(c.selected)) << c.asked;
    EXPECT_EQ(params().voice, c.reported) << c.asked;
    EXPECT_EQ(params().engine, ekSapi4);
    engine->close();
  }
  world.log.clear();
  EXPECT_FALSE(engine->init(-1, 0, 0, "")) << "a negative number names no mode";
  EXPECT_EQ(engine->voiceCount(), 0);
}

TEST_F(Sapi4, InitialiseFailsWithoutThePlatformAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    void (*spoil)(World&);
    const char* why;  // what the engine says
  } cases[] = {
      {"no audio destination", [](World& w) { w.audioDestOk = false; }, "sem sa\xED" "da de \xE1udio"},
      {"no enumerator", [](World& w) { w.enumOk = false; }, "nenhuma voz instalada"},
      {"mode cannot be selected", [](World& w) { w.selectFails = {1}; }, "a voz 1 n\xE3o p\xF4" "de ser escolhida"},
      {"no modes at all", [](World& w) { w.modes.clear(); }, "a voz 1 n\xE3o p\xF4" "de ser escolhida"},
  };
  for (const Case& c : cases) {
    World fresh;
    fresh.modes = world.modes;
    c.spoil(fresh);
    Sapi4Console quiet{[] { return false; }, [](uint16_t) {}, [] {}};
    auto e = makeSapi4Engine(std::make_shared<FakePlatform>(fresh), quiet);
    EXPECT_FALSE(e->init(1, 0, 0, "")) << c.what;
    EXPECT_EQ(e->initError(), c.why) << c.what;
    EXPECT_EQ(e->voiceCount(), 0) << c.what;
    EXPECT_EQ(fresh.liveCentrals, 0) << c.what;
    EXPECT_TRUE(fresh.audioDest.expired()) << c.what << ": the audio destination is released";
    e->speak("hello");
    EXPECT_TRUE(fresh.texts.empty()) << c.what;
  }
}

TEST_F(Sapi4, InitialiseRestoresTheCurrentFolderOnEveryWayOut) {
  char* before = getcwd(nullptr, 0);
  std::string folder = before;
  free(before);
  world.folderAfterSelect = "/";
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  char* after = getcwd(nullptr, 0);
  EXPECT_EQ(folder, after);
  free(after);
  engine->close();

  world.selectFails = {2};
  EXPECT_FALSE(engine->init(2, 0, 0, ""));
  after = getcwd(nullptr, 0);
  EXPECT_EQ(folder, after);
  free(after);
  ASSERT_EQ(chdir(folder.c_str()), 0);
}

TEST_F(Sapi4, RateAndPitchOfZeroKeepTheModesDefaultsOthersAreClamped) {
  struct Case {
    int32_t rate, pitch;
    uint32_t speed;
    uint16_t expectedPitch;
    std::vector<std::string> sets;
  } cases[] = {
      {0, 0, 200, 100, {}},
      {150, 0, 150, 100, {"SpeedSet 150"}},
      {0, 120, 200, 120, {"PitchSet 120"}},
      {1000, 1000, 320, 150, {"SpeedSet 1000", "PitchSet 1000"}},
      {10, 10, 60, 50, {"SpeedSet 10", "PitchSet 10"}},
      {0, 0x10000 + 70, 200, 70, {"PitchSet 70"}},  // pitch is a 16-bit value: its low bits
      {0, -1, 200, 150, {"PitchSet 65535"}},
  };
  for (const Case& c : cases) {
    world.log.clear();
    ASSERT_TRUE(engine->init(1, c.rate, c.pitch, ""));
    std::vector<std::string> sets;
    for (auto& entry : world.log) {
      if (entry.find("Set ") != std::string::npos) sets.push_back(entry);
    }
    EXPECT_EQ(sets, c.sets) << c.rate << " " << c.pitch;
    VoiceParams p = params();
    EXPECT_EQ(p.rate, static_cast<int32_t>(c.speed)) << c.rate;
    EXPECT_EQ(p.pitch, c.expectedPitch) << c.pitch;
    engine->close();
  }
}

TEST_F(Sapi4, GetParametersFindsTheLimitsAndPutsBackWhatItProbed) {
  world.limits = {80, 400, 175, 60, 240, 110};
  ASSERT_TRUE(engine->init(2, 230, 90, ""));
  VoiceParams p;
  p.engine = 99;
  engine->getParams(p);
  EXPECT_EQ(p.engine, ekSapi4);
  EXPECT_EQ(p.voice, 2);
  EXPECT_EQ(p.rate, 230);
  EXPECT_EQ(p.pitch, 90);
  EXPECT_EQ(p.rateMin, 80);
  EXPECT_EQ(p.rateMax, 400);
  EXPECT_EQ(p.pitchMin, 60);
  EXPECT_EQ(p.pitchMax, 240);
  VoiceParams again = params();
  EXPECT_EQ(again.rate, 230) << "the probe restores the speed";
  EXPECT_EQ(again.pitch, 90) << "the probe restores the pitch";
  EXPECT_FALSE(world.logged("AudioReset #1(mode 2)")) << "get parameters does not stop";
}

TEST_F(Sapi4, GetParametersWithoutAnInstanceLeavesTheRecordAlone) {
  VoiceParams p;
  p.voice = 7;
  p.rate = -3;
  engine->getParams(p);
  EXPECT_EQ(p.voice, 7);
  EXPECT_EQ(p.rate, -3);
  EXPECT_EQ(p.engine, 0);
}

TEST_F(Sapi4, SpeakTrimsCompletesALoneDigitAndDropsBlanks) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  struct Case {
    std::string text;
    std::vector<std::string> handed;  // with the zero byte the engine counts in the size
  } cases[] = {
      {"7", {std::string("7.\0", 3)}},
      {" \t9\r\n", {std::string("9.\0", 3)}},
      {"77", {std::string("77\0", 3)}},
      {"a", {std::string("a\0", 2)}},
      {"  Ol\xE1, mundo \n", {std::string("Ol\xE1, mundo\0", 11)}},
      {"", {}},
      {" \t\r\n\x01 ", {}},
  };
  for (const Case& c : cases) {
    world.texts.clear();
    world.log.clear();
    engine->speak(c.text);
    EXPECT_EQ(world.texts, c.handed) << c.text;
    if (!c.handed.empty()) {
      EXPECT_TRUE(world.logged("TextData #1(mode 1) charset 0 flags 0"));
    }
  }
}

TEST_F(Sapi4, SpeakDropsTheTextWithoutAnInstanceOrWhileAKeyWaits) {
  engine->speak("before initialise");
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  keyWaiting = true;
  engine->speak("while a key waits");
  EXPECT_TRUE(world.texts.empty());
  keyWaiting = false;
  engine->speak("now");
  EXPECT_EQ(world.texts.size(), 1u);
  engine->close();
  engine->speak("after close");
  EXPECT_EQ(world.texts.size(), 1u);
}

TEST_F(Sapi4, ALongTextIsCutToTheBufferWithItsZeroByte) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  for (size_t length : {kSapi4TextBufferSize - 1, kSapi4TextBufferSize, kSapi4TextBufferSize + 6001}) {
    std::string text(length, 'x');
    for (size_t i = 0; i < length; i += 7) text[i] = static_cast<char>('a' + i % 26);
    world.texts.clear();
    engine->speak(text);
    ASSERT_EQ(world.texts.size(), 1u);
    const std::string& handed = world.texts[0];
    ASSERT_EQ(handed.size(), kSapi4TextBufferSize) << length;
    EXPECT_EQ(handed.back(), '\0');
    EXPECT_EQ(handed.compare(0, kSapi4TextBufferSize - 1, text, 0, kSapi4TextBufferSize - 1), 0);
  }
}

TEST_F(Sapi4, IsSpeakingFollowsTheTwoSinks) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  engine->speak("one");
  EXPECT_FALSE(engine->isSpeaking(true)) << "nothing counts until the platform says so";
  // After each notification: is-speaking with flag true, then with flag false.
  struct Step {
    const char* what;
    void (Sapi4::*notify)();
    bool withTrue, withFalse;
  } steps[] = {
      {"TextDataStarted", &Sapi4::started, true, true},   {"AudioStart", &Sapi4::audioStart, true, true},
      {"TextDataDone", &Sapi4::done, false, true},        {"AudioStop", &Sapi4::audioStop, false, false},
      {"TextDataDone too many", &Sapi4::done, false, false}, {"TextDataStarted", &Sapi4::started, true, true},
      {"TextDataStarted", &Sapi4::started, true, true},   {"TextDataDone", &Sapi4::done, true, true},
      {"TextDataDone", &Sapi4::done, false, false},
  };
  for (const Step& s : steps) {
    (this->*s.notify)();
    EXPECT_EQ(engine->isSpeaking(true), s.withTrue) << s.what;
    EXPECT_EQ(engine->isSpeaking(false), s.withFalse) << s.what;
  }
}

TEST_F(Sapi4, StopResetsAtOnceOnlyWhenSomethingIsUnderWay) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  engine->speak("hello");
  world.log.clear();
  engine->stop();
  EXPECT_TRUE(world.log.empty()) << "idle: no wait, no reset";
  EXPECT_FALSE(engine->isSpeaking(false));

  audioStart();
  engine->stop();
  EXPECT_EQ(world.log, (std::vector<std::string>{"AudioReset #1(mode 1)"}));
  EXPECT_FALSE(engine->isSpeaking(false));

  // Text queued but not sounding yet would still be heard after the stop.
  world.log.clear();
  started();
  engine->stop();
  EXPECT_EQ(world.log, (std::vector<std::string>{"AudioReset #1(mode 1)"}));
  EXPECT_FALSE(engine->isSpeaking(false));

  world.log.clear();
  world.audioResetOk = false;
  started();
  audioStart();
  engine->stop();
  EXPECT_TRUE(world.logged("AudioReset #1(mode 1)"));
  EXPECT_FALSE(engine->isSpeaking(false)) << "a failed reset is ignored";
}

TEST_F(Sapi4, AFailedTextDataStops) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  engine->speak("first");
  started();
  audioStart();
  world.textDataOk = false;
  world.log.clear();
  engine->speak("second");
  EXPECT_EQ(world.log, (std::vector<std::string>{"TextData #1(mode 1) charset 0 flags 0", "AudioReset #1(mode 1)"}));
  EXPECT_FALSE(engine->isSpeaking(false));
}

TEST_F(Sapi4, SetParametersSelectsTheModeAfreshAndStopStillSilencesIt) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  engine->speak("playing");
  started();
  audioStart();
  VoiceParams p = params();
  p.voice = 3;
  p.rate = 250;
  p.pitch = 140;
  world.log.clear();
  engine->setParams(p);
  EXPECT_EQ(world.log, (std::vector<std::string>{"AudioReset #1(mode 2)", "release #1(mode 2)",
                                                 "Select mode 3", "Register #2(mode 3) key 102", "SpeedSet 250",
                                                 "PitchSet 140"}));
  VoiceParams after = params();
  EXPECT_EQ(after.voice, 2) << "the current voice number stays";
  EXPECT_EQ(after.rate, 250);
  EXPECT_EQ(after.pitch, 140);

  engine->speak("again");
  started();
  audioStart();  // through the sink registered with the new instance
  world.log.clear();
  engine->stop();
  EXPECT_EQ(world.log, (std::vector<std::string>{"AudioReset #2(mode 3)"}));
  EXPECT_EQ(world.liveCentrals, 1);
}

TEST_F(Sapi4, SetParametersFallsBackToTheFirstMode) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  struct Case {
    const char* what;
    int32_t voice;
    bool spoilAttributes;
    std::set<int> selectFails;
  } cases[] = {
      {"mode cannot be selected", 3, false, {3}},
      {"no attributes", 2, true, {}},
      {"no mode below 1", 0, false, {}},
  };
  for (const Case& c : cases) {
    VoiceParams p = params();
    p.voice = c.voice;
    p.rate = 250;
    world.selectFails = c.selectFails;
    world.attributesOk = !c.spoilAttributes;
    world.log.clear();
    engine->setParams(p);
    ASSERT_FALSE(world.log.empty());
    EXPECT_EQ(world.log[world.log.size() - 2], "Select mode 1") << c.what;
    EXPECT_EQ(world.log.back().rfind("Register", 0), 0u) << c.what << ": " << world.log.back();
    EXPECT_EQ(world.liveCentrals, 1) << c.what;
    world.attributesOk = true;
    EXPECT_EQ(params().voice, 2) << c.what;
    EXPECT_EQ(params().rate, 200) << c.what << ": the first mode keeps its own defaults";
  }
}

TEST_F(Sapi4, VoiceInformationDescribesTheMode) {
  TTSMODEINFOA& m = world.modes[1];
  std::string longName(TTSI_NAMELEN, 'n');
  std::memcpy(m.szSpeaker, longName.data(), TTSI_NAMELEN);  // fills the field: no zero byte
  std::memcpy(m.language.szDialect, std::string(LANG_LEN, 'd').data(), LANG_LEN);
  m.wGender = GENDER_MALE;
  m.language.LanguageID = 0x0416;
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  VoiceInfo info;
  engine->voiceInfo(2, info);
  EXPECT_EQ(info.voice, 2);
  EXPECT_EQ(info.name, longName);
  EXPECT_EQ(info.dialect, std::string(LANG_LEN, 'd'));
  EXPECT_EQ(info.gender, 2);
  EXPECT_EQ(info.age, 40);
  EXPECT_EQ(info.modeName, "Mode 2");
  EXPECT_EQ(info.vendor, "Maker");
  EXPECT_EQ(info.product, "Product 2");
  EXPECT_EQ(info.style, "Casual");
  EXPECT_EQ(info.language, 0x0416);

  engine->voiceInfo(7, info);
  EXPECT_EQ(info.voice, 7);
  EXPECT_EQ(info.modeName, "Mode 3") << "past the end: the last mode";
}

TEST_F(Sapi4, VoiceInformationStopsAndFallsBackWhenNoModeIsFetched) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  engine->speak("playing");
  started();
  audioStart();
  VoiceInfo info;
  info.name = "untouched";
  world.log.clear();
  engine->voiceInfo(0, info);
  EXPECT_EQ(info.name, "untouched");
  EXPECT_EQ(world.log, (std::vector<std::string>{"AudioReset #1(mode 2)", "release #1(mode 2)",
                                                 "Select mode 1", "Register #2(mode 1) key 102"}));
}

TEST_F(Sapi4, VoiceCountIsZeroWithoutAnInstance) {
  EXPECT_EQ(engine->voiceCount(), 0);
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  EXPECT_EQ(engine->voiceCount(), 3);
  world.attributesOk = false;
  EXPECT_EQ(engine->voiceCount(), 0) << "an instance without attributes counts nothing";
  world.attributesOk = true;
  engine->close();
  EXPECT_EQ(engine->voiceCount(), 0);
}

TEST_F(Sapi4, CloseUnregistersReleasesAndForgetsTheSpeech) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  engine->speak("cut short");
  started();
  audioStart();
  world.log.clear();
  engine->close();
  EXPECT_EQ(world.log, (std::vector<std::string>{"UnRegister #1(mode 2) key 101", "release #1(mode 2)"}))
      << "close neither stops nor waits";
  EXPECT_TRUE(world.audioDest.expired());
  EXPECT_EQ(world.liveCentrals, 0);
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  EXPECT_FALSE(engine->isSpeaking(false)) << "no notification of the released instance will ever come";
}

TEST_F(Sapi4, ASecondInitialiseReleasesTheFirstInstance) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  ASSERT_TRUE(engine->init(3, 0, 0, ""));
  EXPECT_EQ(world.liveCentrals, 1);
  EXPECT_EQ(params().voice, 3);
}

}  // namespace
