// The kind-5 engine's rules over a scripted library: voice numbering and choice, rate, plain text
// handed over at once, descriptions, stopping, and close ending speech.
#include "engines/espeakEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "support/environment.h"
#include "support/fakeAudioSink.h"
#include "support/scriptedCalls.h"

namespace {

using namespace std::chrono_literals;

// One call of synthesize, as the scripted library saw it.
struct EspeakCall {
  std::string voice;
  int32_t wordsPerMinute = 0;
  std::string utf8;
  bool finished = false;  // synthesize has returned
  bool stopped = false;   // the engine's sink refused samples
};

// What the scripted library is asked, and how it answers. Synthesis runs on the engine's thread.
struct LibraryScript : ScriptedCalls<EspeakCall> {
  std::vector<EspeakVoiceRecord> voices;
  std::atomic<bool> synthesizeOk = true;

  bool synthesize(const std::string& voice, int32_t wordsPerMinute, const std::string& utf8, const EspeakSampleSink& sink) {
    const size_t index = begin({voice, wordsPerMinute, utf8});
    const std::vector<int16_t> chunk(220, 4000);
    bool stopped = false;
    for (;;) {
      if (!sink(chunk.data(), chunk.size())) {
        stopped = true;
        break;
      }
      if (released()) break;
    }
    finish(index, [&](EspeakCall& call) { call.stopped = stopped; });
    return synthesizeOk;
  }
};

class ScriptedLibrary final : public EspeakLibrary {
 public:
  explicit ScriptedLibrary(LibraryScript& script) : script_(script) {}
  const std::vector<EspeakVoiceRecord>& voices() const override { return script_.voices; }
  uint32_t sampleRate() const override { return 22050; }
  int32_t normalWordsPerMinute() const override { return 175; }
  bool synthesize(const std::string& voice, int32_t wordsPerMinute, const std::string& utf8,
                  const EspeakSampleSink& sink) override {
    return script_.synthesize(voice, wordsPerMinute, utf8, sink);
  }

 private:
  LibraryScript& script_;
};

// Voices named in order, with the identifiers v1, v2 ...
std::vector<EspeakVoiceRecord> named(const std::vector<std::string>& names) {
  std::vector<EspeakVoiceRecord> voices;
  for (const std::string& name : names) voices.push_back({"v" + std::to_string(voices.size() + 1), name, {}, 0});
  return voices;
}

class EspeakEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    EngineHooks hooks;
    hooks.beep = [beeps = beeps] { ++*beeps; };
    engine = makeEspeakEngine(std::move(hooks), [this]() -> std::shared_ptr<EspeakLibrary> {
      if (!available) return nullptr;
      ++librariesGiven;
      return std::make_shared<ScriptedLibrary>(script);
    });
  }
  void TearDown() override {
    script.hold(false);
    engine.reset();
  }

  // Starts the engine and selects a voice, as the server does.
  bool init(int32_t voice, int32_t rate = 0) {
    if (!engine->start()) return false;
    engine->select(voice, rate, 0);
    return true;
  }
  // The voice that speaks the next text.
  std::string speakingVoice() {
    const size_t before = script.calls().size();
    engine->speak("x");
    EXPECT_TRUE(script.waitForCalls(before + 1));
    return script.calls().back().voice;
  }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  LibraryScript script;
  bool available = true;
  int librariesGiven = 0;
  // Shared with the beeps posted to the main thread, which may outlive the test.
  std::shared_ptr<std::atomic<int>> beeps = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<Engine> engine;
};

TEST_F(EspeakEngineTest, VoiceChoiceTakesTheNumberInRangeElseTheFirstRaquelElseVoice1) {
  const auto withRaquel = named({"Ana", "", "Microsoft Raquel", "Raquel 2"});
  const auto withoutRaquel = named({"Ana", "raquel", "RAQUEL", ""});
  struct Case {
    int32_t requested;
    const std::vector<EspeakVoiceRecord>& voices;
    int32_t chosen;
  } cases[] = {
      {1, withRaquel, 1}, {2, withRaquel, 2}, {4, withRaquel, 4},    {0, withRaquel, 3},   {-1, withRaquel, 3},
      {5, withRaquel, 3}, {0, withoutRaquel, 1}, {-7, withoutRaquel, 1}, {9, withoutRaquel, 1},
      {3, withoutRaquel, 3},
  };
  for (const Case& c : cases) {
    engine->close();  // the next start reads the voices afresh
    script.voices = c.voices;
    ASSERT_TRUE(engine->start()) << c.requested;
    EXPECT_EQ(engine->select(c.requested, 0, 0), c.chosen) << c.requested;
    EXPECT_EQ(speakingVoice(), "v" + std::to_string(c.chosen)) << c.requested;
    EXPECT_EQ(engine->voice(), c.chosen) << c.requested;
    EXPECT_EQ(engine->voices().size(), 4u);
  }
}

TEST_F(EspeakEngineTest, AStartedEngineStaysStartedAndStartsAgainAfterClose) {
  script.voices = named({"A", "B"});
  ASSERT_TRUE(init(2));
  script.hold(true);
  engine->speak("long text");
  ASSERT_TRUE(script.waitForCalls(1));
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(librariesGiven, 1) << "a second start takes no new library";
  EXPECT_TRUE(engine->speaking()) << "nor cuts the speech";
  EXPECT_EQ(engine->voice(), 2);
  EXPECT_EQ(sink->purges, 0);
  script.hold(false);

  engine->close();
  EXPECT_TRUE(engine->voices().empty());
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(librariesGiven, 2);
  EXPECT_EQ(engine->voices().size(), 2u);
}

TEST_F(EspeakEngineTest, StartFailsWithoutTheLibraryOrWithoutVoices) {
  available = false;
  EXPECT_FALSE(engine->start());
  EXPECT_TRUE(engine->voices().empty());
  EXPECT_FALSE(engine->speaking());
  EXPECT_EQ(engine->whyNotStarted(), "a biblioteca de fala n\xE3o p\xF4" "de iniciar");

  available = true;
  EXPECT_FALSE(engine->start());
  EXPECT_EQ(engine->whyNotStarted(), "nenhuma voz instalada");
  EXPECT_EQ(librariesGiven, 1);
  EXPECT_TRUE(engine->voices().empty());
  engine->speak("x");
  EXPECT_FALSE(engine->speaking()) << "no voice chosen, nothing can be speaking";
  EXPECT_EQ(engine->settings().rate, 0);
  EXPECT_TRUE(script.calls().empty());

  script.voices = named({"A"});
  EXPECT_TRUE(engine->start());
  EXPECT_EQ(engine->whyNotStarted(), "");
}

TEST_F(EspeakEngineTest, SettingsReportNoPitchAndRefusedRatesChangeNothing) {
  script.voices = named({"A", "B", "C"});
  ASSERT_TRUE(init(2, 20));
  Engine::Settings s = engine->settings();
  EXPECT_EQ(s.rate, 0) << "a refused rate at selection leaves the voice's own speed";
  EXPECT_EQ(s.pitch, 0);

  struct Step {
    int32_t rate;
    int32_t expected;
  } steps[] = {{-5, -5}, {20, -5}, {10, 10}, {-11, 10}, {-10, -10}};
  for (const Step& st : steps) {
    engine->setRate(st.rate);
    engine->setPitch(5);  // eSpeak NG's voices keep their own pitch
    Engine::Settings after = engine->settings();
    EXPECT_EQ(after.rate, st.expected) << st.rate;
    EXPECT_EQ(after.pitch, 0);
    EXPECT_EQ(engine->voice(), 2);
    EXPECT_EQ(speakingVoice(), "v2") << "a new rate keeps the current voice";
    EXPECT_EQ(script.calls().back().wordsPerMinute, espeakWordsPerMinute(st.expected, 175));
  }
  EXPECT_EQ(engine->select(1, 7, 3), 1);
  EXPECT_EQ(engine->settings().rate, 7);
}

// Asking for the settings silences what is speaking before anything else, as it always did.
TEST_F(EspeakEngineTest, AskingForTheSettingsStopsFirst) {
  script.voices = named({"A", "B"});
  ASSERT_TRUE(init(1));
  script.hold(true);
  engine->speak("a long text");
  ASSERT_TRUE(script.waitForCalls(1));
  ASSERT_TRUE(engine->speaking());
  engine->settings();
  EXPECT_FALSE(engine->speaking());
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u);
  ASSERT_TRUE(script.waitForCalls(1, true));
  EXPECT_TRUE(script.calls().back().stopped) << "the synthesis is cut";
}

TEST_F(EspeakEngineTest, SpeakHandsOverPlainTextAtOnceAndBeepsWhenTheLibraryFails) {
  script.voices = named({"A"});
  ASSERT_TRUE(init(1));
  engine->speak("");  // a single space: nothing to hear
  EXPECT_FALSE(engine->speaking());
  script.hold(true);
  engine->speak("Ol\xE1 <b>mundo</b>");
  ASSERT_TRUE(script.waitForCalls(1));
  EXPECT_EQ(script.calls().size(), 1u) << "the empty text reached the library";
  EXPECT_EQ(script.calls()[0].utf8, ansi::toUtf8("Ol\xE1 <b>mundo</b>")) << "markup is handed over as text";
  EXPECT_TRUE(engine->speaking()) << "speak returned while the text is still being spoken";
  engine->stop();
  ASSERT_TRUE(script.waitForCalls(1, true));
  script.hold(false);
  loopPump();
  EXPECT_EQ(*beeps, 0);

  script.synthesizeOk = false;
  engine->speak("x");
  EXPECT_TRUE(pumpUntil([&] { return *beeps == 1; }));
  // A text cut short by a stop is no failure.
  script.hold(true);
  engine->speak("y");
  ASSERT_TRUE(script.waitForCalls(3));
  engine->stop();
  ASSERT_TRUE(script.waitForCalls(3, true));
  std::this_thread::sleep_for(50ms);
  loopPump();
  EXPECT_EQ(*beeps, 1);
}

// eSpeak NG overran a word buffer or read freed memory on such text: what it is handed keeps the
// bounds on engine text.
TEST_F(EspeakEngineTest, TheTextIsBoundedBeforeTheLibrarySeesIt) {
  script.voices = named({"A"});
  ASSERT_TRUE(init(1));
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  struct Case {
    std::string text;
    std::string handed;  // UTF-8
  } cases[] = {
      {"Oi" + std::string(5000, '!'), "Oi!!!"},
      {times("a.", 20), times("a.", 15) + "a " + times("a.", 4)},
      {std::string(200, 'a'), std::string(128, 'a') + " " + std::string(72, 'a')},
      {"\xDF\xF0", "\xC3\x9F \xC3\xB0"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    engine->speak(cases[i].text);
    ASSERT_TRUE(script.waitForCalls(i + 1));
    EXPECT_EQ(script.calls()[i].utf8, cases[i].handed) << cases[i].text.substr(0, 20);
  }
}

// eSpeak NG's records hold a name, the languages the voice speaks and a gender code; the
// languages travel as eSpeak NG names them.
TEST_F(EspeakEngineTest, DescriptionsComeFromTheVoiceRecordsWithTheirFallBacks) {
  const std::string na = notAvailableText;
  struct Case {
    EspeakVoiceRecord record;
    std::vector<std::string> languages;
    int32_t gender;
    std::string name;
  } cases[] = {
      {{"a", "Ana", {"pt-br", "pt"}, 2}, {"pt-br", "pt"}, 1, "Ana"},
      {{"b", "Bob", {"en-us", "en"}, 1}, {"en-us", "en"}, 2, "Bob"},
      {{"c", "C", {}, 0}, {"en-us"}, 0, "C"},  // names no language
      {{"d", "D", {"es-419", "es-mx", "es"}, 0}, {"es-419", "es-mx", "es"}, 0, "D"},
      {{"e", "E", {"en-gb-x-rp", "en-gb", "en"}, 1}, {"en-gb-x-rp", "en-gb", "en"}, 2, "E"},
      {{"f", "F", {"eo"}, 2}, {"eo"}, 1, "F"},
      {{"g", "", {"pt-pt", "pt"}, 0}, {"pt-pt", "pt"}, 0, na},
  };
  for (const Case& c : cases) script.voices.push_back(c.record);
  {
    Environment none = locale("xx_XX.UTF-8");  // no voice speaks it: the records' own order
    ASSERT_TRUE(init(1));
  }
  const std::vector<VoiceInfo> all = engine->voices();
  ASSERT_EQ(all.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const VoiceInfo info = engine->describe(static_cast<int32_t>(i + 1));
    EXPECT_EQ(all[i].name, info.name) << i << ": the list and the description agree";
    EXPECT_EQ(info.name, c.name) << i;
    EXPECT_EQ(info.languages, c.languages) << i;
    EXPECT_EQ(info.dialect, na) << i;
    EXPECT_EQ(info.gender, c.gender) << i;
    EXPECT_EQ(info.vendor, "eSpeak NG") << i;
    EXPECT_EQ(info.age, 21);
    EXPECT_EQ(info.modeName, na);
    EXPECT_EQ(info.product, na);
    EXPECT_EQ(info.style, na);
  }
}

TEST_F(EspeakEngineTest, ANumberOutsideTheListIsDescribedByTheFallBacks) {
  script.voices = {{"a", "A", {"pt-br"}, 2}};
  ASSERT_TRUE(init(1));
  for (int32_t n : {0, 2, -3}) {
    VoiceInfo info = engine->describe(n);
    EXPECT_EQ(info.name, notAvailableText);
    EXPECT_EQ(info.vendor, notAvailableText);
    EXPECT_EQ(info.languages, std::vector<std::string>{"en-us"});
    EXPECT_EQ(info.gender, 0);
    EXPECT_EQ(info.age, 21);
  }
}

// A client asking while speech goes on gets its answer at once; the answer is no only once the
// last sample has been played.
TEST_F(EspeakEngineTest, SpeakingAnswersAtOnceWhileSpeechGoesOn) {
  script.voices = named({"A"});
  ASSERT_TRUE(init(1));
  EXPECT_FALSE(engine->speaking());

  script.hold(true);
  engine->speak("long text");
  ASSERT_TRUE(script.waitForCalls(1));
  EXPECT_TRUE(engine->speaking());
  script.hold(false);
  ASSERT_TRUE(script.waitForCalls(1, true));
  EXPECT_TRUE(engine->speaking()) << "its sound has not been played yet";
  sink->playAll();
  EXPECT_TRUE(pumpUntil([&] { return !engine->speaking(); }));
}

// A stop cuts the synthesis and drops the queued sound at once, without waiting for the device
// to play its silence: the server's loop goes on with the next line.
TEST_F(EspeakEngineTest, StopCutsTheSpeechWithoutWaitingForTheDevice) {
  script.voices = named({"A"});
  ASSERT_TRUE(init(1));
  script.hold(true);
  engine->speak("long text");
  ASSERT_TRUE(script.waitForCalls(1));
  ASSERT_TRUE(sink->waitWritten(1));
  EXPECT_TRUE(sink->returnsUnplayed([&] { engine->stop(); })) << "the stop waited for the device";
  EXPECT_FALSE(engine->speaking());
  ASSERT_TRUE(script.waitForCalls(1, true));
  EXPECT_TRUE(script.calls()[0].stopped) << "the synthesis was cut";
  EXPECT_EQ(sink->queued(), 0u);
}

TEST_F(EspeakEngineTest, CloseEndsTheSpeechAndNothingMoreReachesTheLibrary) {
  script.voices = named({"A"});
  ASSERT_TRUE(init(1));
  script.hold(true);
  engine->speak("long text");
  ASSERT_TRUE(script.waitForCalls(1));
  engine->close();
  ASSERT_TRUE(script.waitForCalls(1, true));
  EXPECT_TRUE(script.calls()[0].stopped) << "the synthesis was cut";
  EXPECT_EQ(sink->queued(), 0u);

  EXPECT_FALSE(engine->speaking());
  engine->speak("x");
  EXPECT_FALSE(engine->speaking());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(script.calls().size(), 1u);
}

}  // namespace
