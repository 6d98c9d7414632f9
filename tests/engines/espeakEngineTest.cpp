// The kind-5 engine's logic against a scripted voice object.
#include <gtest/gtest.h>

#include <map>

#include "console/console.h"
#include "engines/espeakEngine.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// What the scripted voice object was asked, and how it answers.
struct VoiceScript {
  std::vector<Attributes> voices;
  bool speakOk = true;
  int busyWaits = 0;  // event waits that time out (the voice is speaking) before it turns idle
  // Observed.
  int created = 0;
  int released = 0;
  int32_t rate = 0;
  std::vector<int> voicesSet;  // positions from 1 of the tokens given to setVoice
  std::vector<std::pair<std::string, uint32_t>> spoken;
  std::vector<uint32_t> waits;
};

class ScriptedToken final : public Sapi5VoiceToken {
 public:
  ScriptedToken(Attributes attributes, int position) : attributes_(std::move(attributes)), position(position) {}
  bool getAttribute(const std::string& name, std::string& value) const override {
    auto it = attributes_.find(name);
    if (it == attributes_.end()) return false;
    value = it->second;
    return true;
  }
  Attributes attributes_;
  const int position;
};

class ScriptedEvent final : public Sapi5Event {
 public:
  explicit ScriptedEvent(VoiceScript& script) : script_(script) {}
  bool wait(uint32_t milliseconds) override {
    script_.waits.push_back(milliseconds);
    if (script_.busyWaits == 0) return true;
    --script_.busyWaits;
    return false;
  }

 private:
  VoiceScript& script_;
};

class ScriptedVoice final : public Sapi5VoiceObject {
 public:
  explicit ScriptedVoice(VoiceScript& script) : script_(script) { ++script_.created; }
  ~ScriptedVoice() override { ++script_.released; }
  Sapi5VoiceTokens getVoices() override {
    Sapi5VoiceTokens tokens;
    for (size_t i = 0; i < script_.voices.size(); ++i)
      tokens.push_back(std::make_shared<ScriptedToken>(script_.voices[i], static_cast<int>(i + 1)));
    return tokens;
  }
  bool setVoice(const std::shared_ptr<Sapi5VoiceToken>& token) override {
    script_.voicesSet.push_back(static_cast<ScriptedToken&>(*token).position);
    return true;
  }
  bool getRate(int32_t& rate) override {
    rate = script_.rate;
    return true;
  }
  bool setRate(int32_t rate) override {
    if (rate < -10 || rate > 10) return false;
    script_.rate = rate;
    return true;
  }
  bool speak(const std::string& text, uint32_t flags) override {
    script_.spoken.emplace_back(text, flags);
    return script_.speakOk;
  }
  std::shared_ptr<Sapi5Event> speakCompleteEvent() override { return std::make_shared<ScriptedEvent>(script_); }

 private:
  VoiceScript& script_;
};

// The thread's message queue, recording what is posted, slept and beeped.
class RecordingPlatform final : public ConsolePlatform {
 public:
  bool createWindow(const std::string&, int, int) override { return true; }
  void destroyWindow() override {}
  void* windowHandle() override { return this; }
  void showWindow(bool) override {}
  void setTitle(const std::string&) override {}
  bool peekMessage(ConsoleMessage&) override { return false; }
  bool postMessage(const ConsoleMessage& m) override {
    posted.push_back(m);
    return true;
  }
  void sleep(unsigned ms) override { sleeps.push_back(ms); }
  void beep() override { ++beeps; }

  std::vector<ConsoleMessage> posted;
  std::vector<unsigned> sleeps;
  int beeps = 0;
};

Attributes named(const std::string& name) { return {{"Name", name}}; }

const std::pair<std::string, uint32_t> kStopCall{" ", SVSFPurgeBeforeSpeak};

class Sapi5EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<RecordingPlatform>();
    platform = owned.get();
    setConsolePlatform(std::move(owned));
    engine = makeSapi5Engine([this]() -> std::unique_ptr<Sapi5VoiceObject> {
      if (!available) return nullptr;
      return std::make_unique<ScriptedVoice>(script);
    });
  }
  void TearDown() override {
    engine.reset();
    setConsolePlatform(makeSdlConsolePlatform());
  }

  VoiceParams params() {
    VoiceParams p;
    engine->getParams(p);
    return p;
  }
  VoiceInfo describe(int32_t n) {
    VoiceInfo info;
    engine->voiceInfo(n, info);
    return info;
  }

  VoiceScript script;
  bool available = true;
  RecordingPlatform* platform = nullptr;
  std::unique_ptr<SpeechEngine> engine;
};

TEST_F(Sapi5EngineTest, VoiceChoiceTakesTheNumberInRangeElseTheFirstRaquelElseVoice1) {
  const std::vector<Attributes> withRaquel = {named("Ana"), {}, named("Microsoft Raquel"), named("Raquel 2")};
  const std::vector<Attributes> withoutRaquel = {named("Ana"), named("raquel"), named("RAQUEL"), {}};
  struct Case {
    int32_t requested;
    const std::vector<Attributes>& voices;
    int32_t chosen;
  } cases[] = {
      {1, withRaquel, 1}, {2, withRaquel, 2}, {4, withRaquel, 4},    {0, withRaquel, 3},   {-1, withRaquel, 3},
      {5, withRaquel, 3}, {0, withoutRaquel, 1}, {-7, withoutRaquel, 1}, {9, withoutRaquel, 1},
      {3, withoutRaquel, 3},
  };
  for (const Case& c : cases) {
    script = VoiceScript{};
    script.voices = c.voices;
    ASSERT_TRUE(engine->init(c.requested, 0, 0, "")) << c.requested;
    EXPECT_EQ(script.voicesSet, std::vector<int>{c.chosen}) << c.requested;
    EXPECT_EQ(params().voice, c.chosen) << c.requested;
    EXPECT_EQ(engine->voiceCount(), 4);
  }
}

TEST_F(Sapi5EngineTest, InitFailsWithoutTheBackEndOrWithoutVoices) {
  available = false;
  EXPECT_FALSE(engine->init(1, 0, 0, ""));
  EXPECT_EQ(engine->voiceCount(), 0);
  EXPECT_FALSE(engine->isSpeaking(true));
  EXPECT_EQ(engine->initError(), "a biblioteca de fala n\xE3o p\xF4" "de iniciar");

  available = true;
  EXPECT_FALSE(engine->init(1, 0, 0, ""));
  EXPECT_EQ(engine->initError(), "nenhuma voz instalada");
  EXPECT_EQ(script.created, 1);
  EXPECT_EQ(engine->voiceCount(), 0);
  EXPECT_TRUE(script.voicesSet.empty());
  EXPECT_FALSE(engine->isSpeaking(true)) << "no voice chosen, nothing can be speaking";
  EXPECT_TRUE(platform->posted.empty());
}

TEST_F(Sapi5EngineTest, ParametersReportNoPitchAndTheRateRangeAndRefusedRatesChangeNothing) {
  script.voices = {named("A"), named("B"), named("C")};
  script.rate = 1;  // the voice's default
  ASSERT_TRUE(engine->init(2, 20, 7, ""));
  VoiceParams p = params();
  EXPECT_EQ(p.engine, ekSapi5);
  EXPECT_EQ(p.voice, 2);
  EXPECT_EQ(p.rate, 1) << "a refused rate at init leaves the default";
  EXPECT_EQ(p.pitch, 0);
  EXPECT_EQ(p.pitchMin, 0);
  EXPECT_EQ(p.pitchMax, 0);
  EXPECT_EQ(p.rateMin, -10);
  EXPECT_EQ(p.rateMax, 10);
  EXPECT_EQ(script.spoken.back(), kStopCall) << "get parameters stops first";

  struct Step {
    int32_t rate;
    int32_t expected;
  } steps[] = {{-5, -5}, {20, -5}, {10, 10}, {-11, 10}, {-10, -10}};
  for (const Step& s : steps) {
    p.rate = s.rate;
    p.voice = 3;  // ignored: the current voice is selected again
    p.pitch = 5;
    script.spoken.clear();
    engine->setParams(p);
    EXPECT_EQ(script.spoken, (std::vector<std::pair<std::string, uint32_t>>{kStopCall}));
    EXPECT_EQ(script.voicesSet.back(), 2);
    VoiceParams after = params();
    EXPECT_EQ(after.rate, s.expected) << s.rate;
    EXPECT_EQ(after.voice, 2);
    EXPECT_EQ(after.pitch, 0);
  }
}

TEST_F(Sapi5EngineTest, SpeakHandsOverAsynchronousPlainTextAndBeepsOnFailure) {
  script.voices = {named("A")};
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  engine->speak("");
  engine->speak("Ol\xE1 <b>mundo</b>");
  const uint32_t flags = SVSFlagsAsync | SVSFIsNotXML;
  ASSERT_EQ(flags, 17u);
  EXPECT_EQ(script.spoken, (std::vector<std::pair<std::string, uint32_t>>{{" ", flags}, {"Ol\xE1 <b>mundo</b>", flags}}));
  EXPECT_EQ(platform->beeps, 0);

  script.speakOk = false;
  engine->speak("x");
  EXPECT_EQ(platform->beeps, 1);
  engine->stop();  // a failed stop is not reported
  EXPECT_EQ(platform->beeps, 1);
  EXPECT_EQ(script.spoken.back(), kStopCall);
}

TEST_F(Sapi5EngineTest, DescriptionsComeFromTheAttributesWithTheirFallBacks) {
  const std::string na = notAvailableText;
  struct Case {
    Attributes attributes;
    int32_t language;
    std::string dialect;
    int32_t gender;
    std::string vendor;
    std::string name;
  } cases[] = {
      {{{"Name", "Ana"}, {"Language", "416"}, {"Gender", "Female"}, {"Vendor", "V"}}, 0x0416, na, 1, "V", "Ana"},
      {{{"Name", "Bob"}, {"Language", "409;9"}, {"Gender", "Male"}}, 0x0409, "9", 2, na, "Bob"},
      {{{"Name", "C"}}, 0x0409, na, 0, na, "C"},
      {{{"Name", "D"}, {"Language", " c0a ; Espa\xF1" "a "}, {"Gender", ""}}, 0x0C0A, "Espa\xF1" "a", 1, na, "D"},
      {{{"Name", "E"}, {"Language", ""}, {"Gender", "male"}}, 0x0409, na, 1, na, "E"},
      {{{"Name", "F"}, {"Language", "zz"}, {"Gender", "Neutral"}}, 0x0409, na, 1, na, "F"},
      {{{"Name", "G"}, {"Language", "zz;9"}}, 0x0409, na, 0, na, "G"},
      {{{"Name", "H"}, {"Language", ";9"}}, 0x0409, na, 0, na, "H"},
      {{{"Language", "816;"}}, 0x0816, "", 0, na, na},
      {{{"Name", "I"}, {"Language", "416;" + std::string(1200, 'x')}}, 0x0416, std::string(999, 'x'), 0, na, "I"},
  };
  for (const Case& c : cases) script.voices.push_back(c.attributes);
  // The language's own tag, where the back-end gives one.
  script.voices[0]["LanguageTag"] = "pt-br";
  script.voices[1]["LanguageTag"] = " ES-419 ";
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    script.spoken.clear();
    VoiceInfo info = describe(static_cast<int32_t>(i + 1));
    EXPECT_EQ(script.spoken, (std::vector<std::pair<std::string, uint32_t>>{kStopCall}));
    EXPECT_EQ(info.voice, static_cast<int32_t>(i + 1));
    EXPECT_EQ(info.name, c.name) << i;
    EXPECT_EQ(info.language, c.language) << i;
    EXPECT_EQ(info.dialect, c.dialect) << i;
    EXPECT_EQ(info.gender, c.gender) << i;
    EXPECT_EQ(info.vendor, c.vendor) << i;
    EXPECT_EQ(info.languageTag, i == 0 ? "pt-br" : i == 1 ? "es-419" : "") << i;
    EXPECT_EQ(info.age, 21);
    EXPECT_EQ(info.modeName, na);
    EXPECT_EQ(info.product, na);
    EXPECT_EQ(info.style, na);
  }
}

TEST_F(Sapi5EngineTest, ANumberOutsideTheListIsDescribedByTheFallBacks) {
  script.voices = {{{"Name", "A"}, {"Language", "416"}, {"Gender", "Female"}, {"Vendor", "V"}}};
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  for (int32_t n : {0, 2, -3}) {
    VoiceInfo info = describe(n);
    EXPECT_EQ(info.voice, n);
    EXPECT_EQ(info.name, notAvailableText);
    EXPECT_EQ(info.vendor, notAvailableText);
    EXPECT_EQ(info.language, 0x0409);
    EXPECT_EQ(info.gender, 0);
    EXPECT_EQ(info.age, 21);
  }
}

// A client asking while speech goes on gets its answer at once: the event is looked at, not
// waited for.
TEST_F(Sapi5EngineTest, IsSpeakingLooksAtTheEventWithoutWaiting) {
  script.voices = {named("A")};
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  EXPECT_FALSE(engine->isSpeaking(true));

  script.busyWaits = 2;
  EXPECT_TRUE(engine->isSpeaking(false));
  EXPECT_TRUE(engine->isSpeaking(true));
  EXPECT_FALSE(engine->isSpeaking(true));
  EXPECT_EQ(script.waits, (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(platform->posted.empty());
}

TEST_F(Sapi5EngineTest, CloseWaitsForSpeechToEndBeforeReleasingTheVoice) {
  script.voices = {named("A")};
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  engine->speak("long text");
  script.busyWaits = 3;
  engine->close();
  EXPECT_EQ(script.waits.size(), 4u) << "asked until the speech had ended";
  EXPECT_EQ(script.released, 1);
  EXPECT_EQ(script.spoken.size(), 1u) << "speech is not cut off";

  // Closed: nothing is speaking and nothing reaches a voice object.
  EXPECT_FALSE(engine->isSpeaking(true));
  engine->speak("x");
  EXPECT_EQ(script.spoken.size(), 1u);
}

}  // namespace
