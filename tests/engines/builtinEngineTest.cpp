// The built-in voice adapter over the voice, with a fake diphone library and a fake audio sink
// that plays only when told, or at a pace of its own.
#include "engines/builtinEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <utility>

#include "support/fakeAudioSink.h"
#include "support/synthFakes.h"
#include "synth/mbrolaDatabases.h"
#include "tests/synth/fixtureVoice.h"
#include "tests/synth/fixtureDir.h"

namespace {

class BuiltinEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    fixtureVoice::write(dir.path() + "/");
    savedRoots = mbrolaDatabaseRoots();
    setMbrolaDatabaseRoots({dir.path("no-mbrola")});
    engine = makeBuiltinEngine({}, BuiltinConfig{"br4", dir.path() + "/", "portug"}, fakeLibraryFactory(lib));
  }
  void TearDown() override {
    engine.reset();
    setMbrolaDatabaseRoots(savedRoots);
  }

  // Starts the voice and selects it, as the server does.
  bool init(int32_t rate = 0, int32_t pitch = 0) {
    const bool ok = engine->start();
    engine->select(1, rate, pitch);
    return ok;
  }
  Engine::Settings params() { return engine->settings(); }
  void set(int32_t rate, int32_t pitch) {
    engine->setRate(rate);
    engine->setPitch(pitch);
  }
  // Waits until the engine's thread has handed the sink `samples` in all.
  void waitForSamples(size_t samples) { ASSERT_TRUE(sink->waitWritten(samples)) << "speech never reached the sink"; }

  FixtureDir dir;
  LibraryScript lib;
  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  std::vector<std::string> savedRoots;
  std::unique_ptr<Engine> engine;
};

TEST(BuiltinConversions, FactorsOfTheProtocolNumbers) {
  struct Case {
    int32_t value;
    double duration, initialPitch, setPitch;
  } cases[] = {
      {-10, 1.466667, 0.090909, 0.0},
      {0, 0.8, 1.0, 1.0},
      {10, 0.133333, 1.909091, 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(initialDurationFactor(c.value), c.duration, 1e-6) << c.value;
    EXPECT_NEAR(durationFactorOfRate(c.value), c.duration, 1e-6) << c.value;
    EXPECT_NEAR(initialPitchFactor(c.value), c.initialPitch, 1e-6) << c.value;
    EXPECT_NEAR(pitchFactorOfPitch(c.value), c.setPitch, 1e-6) << c.value;
  }
  // Read back to the nearest integer, halves to the even one (12.5 and 17.5 are exact).
  EXPECT_EQ(PitchOfPitchFactor(1.25), 2);
  EXPECT_EQ(PitchOfPitchFactor(1.75), 8);
  EXPECT_EQ(PitchOfPitchFactor(1.26), 3);
  EXPECT_EQ(RateOfDurationFactor(0.8 - 7 / 15.0), 7);
  EXPECT_EQ(RateOfDurationFactor(0.8 + 10 / 15.0), -10);
  // Out of range at initialisation, the voice stays audible: rate 20 speaks as fast as rate 10.
  EXPECT_DOUBLE_EQ(initialDurationFactor(20), initialDurationFactor(10));
  EXPECT_DOUBLE_EQ(initialPitchFactor(-30), initialPitchFactor(-10));
  EXPECT_GT(initialPitchFactor(-30), 0.0);
}

TEST_F(BuiltinEngineTest, InitialisationLoadsTheConfiguredFiles) {
  EXPECT_TRUE(init());
  EXPECT_EQ(lib.calls.front(), "init br4");

  auto missing = makeBuiltinEngine({}, BuiltinConfig{"br4", dir.path() + "/", "nada"}, fakeLibraryFactory(lib));
  EXPECT_FALSE(missing->start());
  missing->select(1, 7, 10);
  const Engine::Settings settings = missing->settings();
  EXPECT_EQ(settings.rate, 7) << "the factors are set whatever the voice answered";
  EXPECT_EQ(settings.pitch, 9);
}

TEST_F(BuiltinEngineTest, AnEmptyOrBinaryRulesFileFailsTheStartUpNamingIt) {
  const std::string rules = dir.path("portug.nrl");
  for (const std::string& content : {std::string(), std::string("\x89PNG\r\n\x1A\n\0\0\0\r(A)=a\n", 18)}) {
    std::ofstream(rules, std::ios::binary) << content;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(init());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(rules), std::string::npos);
    engine->speak("a casa");
    EXPECT_FALSE(engine->speaking());
  }
}

TEST_F(BuiltinEngineTest, ParametersGoThroughTheFactorsAndBack) {
  struct Case {
    const char* how;
    int32_t rate, pitch;
    int32_t readRate, readPitch;
  } cases[] = {
      {"init", 0, 10, 0, 9},  // the initialisation divides the pitch by 11
      {"set", 0, 10, 0, 10},
      {"init", 7, 0, 7, 0},
      {"set", 7, 0, 7, 0},
      {"set", 11, -11, 10, -10},  // out of range: the nearest end
      {"set", -40, 40, -10, 10},
      {"set", -10, -10, -10, -10},
      {"init", 20, 0, 10, 0},  // bounded at initialisation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.rate) + " " + std::to_string(c.pitch));
    if (std::string(c.how) == "init") ASSERT_TRUE(init(c.rate, c.pitch));
    else set(c.rate, c.pitch);
    const Engine::Settings p = params();
    EXPECT_EQ(p.rate, c.readRate);
    EXPECT_EQ(p.pitch, c.readPitch);
    EXPECT_EQ(engine->voice(), 1);
  }
}

TEST_F(BuiltinEngineTest, ThereIsOneVoiceVelisa) {
  EXPECT_TRUE(engine->voices().empty()) << "none before the start";
  ASSERT_TRUE(init());
  ASSERT_EQ(engine->voices().size(), 1u);
  const VoiceInfo info = engine->describe(5);
  EXPECT_EQ(info.name, "Velisa");
  EXPECT_EQ(info.gender, 1);
  EXPECT_EQ(info.age, 25);
  EXPECT_EQ(info.modeName, notAvailableText);
  EXPECT_EQ(info.vendor, "Quintar Brasil");
  EXPECT_EQ(info.product, "VelisaTTS");
  EXPECT_EQ(info.style, notAvailableText);
  EXPECT_EQ(info.dialect, "Carioca");
  EXPECT_EQ(info.languages, std::vector<std::string>{"pt-br"});
}

TEST_F(BuiltinEngineTest, SpeakReturnsAtOnceAndSpeechPlaysOnUntilStoppedOrAskedForTheParameters) {
  ASSERT_TRUE(init());
  // The engine's thread may still be at the first text when the second comes: the second text's
  // sound is handed out at its own flush, on that thread.
  bool refilled = false;
  lib.onFlush = [&] {
    const bool second = std::any_of(lib.calls.begin(), lib.calls.end(),
                                    [](const std::string& call) { return call.find("gato") != std::string::npos; });
    if (second && !std::exchange(refilled, true)) lib.chunks = {10000, 10000, 10000};
  };
  lib.chunks = {10000, 10000, 10000};
  engine->speak("a casa");
  EXPECT_TRUE(engine->speaking()) << "speaking from the moment the text is accepted";
  waitForSamples(15000);
  EXPECT_TRUE(engine->speaking()) << "all made, nothing played yet";
  params();
  EXPECT_EQ(sink->purges, 1) << "asking for the parameters silences";
  EXPECT_FALSE(engine->speaking());

  engine->speak("o gato");
  waitForSamples(30000);
  ASSERT_TRUE(engine->speaking());
  engine->stop();
  EXPECT_EQ(sink->purges, 2);
  EXPECT_FALSE(engine->speaking());
  EXPECT_EQ(sink->queued(), 0u);
}

TEST_F(BuiltinEngineTest, TextsAreSpokenInTheOrderTheyCame) {
  ASSERT_TRUE(init());
  lib.chunks = {200, 200, 200, 200, 200, 200};
  engine->speak("um");
  engine->speak("dois");
  engine->speak("tr\xEAs");
  waitForSamples(300);
  sink->playAll();
  while (engine->speaking()) sink->playAll();
  std::vector<std::string> words;
  for (const std::string& call : lib.calls)
    if (call.rfind("write ;", 0) == 0) words.push_back(call.substr(7, call.size() - 9));
  EXPECT_EQ(words, (std::vector<std::string>{"", "um", "", "dois", "", "tr\xEAs"}));
}

// A stop cuts the text being spoken where it is: the rest of it never reaches the sink, and the
// next text is spoken whole.
TEST_F(BuiltinEngineTest, StopCutsTheTextBeingMadeAndTheNextOneIsSpokenWhole) {
  ASSERT_TRUE(init());
  sink->setCapacity(500);  // the synthesis thread waits for the sound to play
  // Each read gives 500 samples: the cut text takes two (the second is refused), the next text
  // the other two.
  lib.chunks = {1000, 1000, 1000, 1000};
  engine->speak("a casa. o gato. a rua.");
  waitForSamples(500);
  EXPECT_TRUE(sink->returnsUnplayed([&] { engine->stop(); })) << "the stop waited for the device";
  EXPECT_FALSE(engine->speaking());
  sink->setCapacity(static_cast<size_t>(-1));
  engine->speak("fim");
  waitForSamples(1500);
  sink->playAll();
  while (engine->speaking()) sink->playAll();
  EXPECT_EQ(sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }), 1500u)
      << "the first 500 samples of the cut text, then the whole next one";
}

// Speech is over when its sound has been played out, and the engine says so to whoever waits.
TEST_F(BuiltinEngineTest, SpeechEndsWhenItsSoundHasPlayedOut) {
  std::mutex mutex;
  std::condition_variable ended;
  engine = makeBuiltinEngine({{}, {}, [&] { ended.notify_all(); }}, BuiltinConfig{"br4", dir.path() + "/", "portug"},
                             fakeLibraryFactory(lib));
  sink = std::make_shared<FakeAudioSink>(100.0);  // plays on its own
  setAudioSink(sink);
  ASSERT_TRUE(init());
  lib.chunks = {4000, 4000, 4000, 4000};
  engine->speak("a casa");
  waitForSamples(1);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(10), [&] { return !engine->speaking(); }));
  }
  EXPECT_EQ(sink->played.size(), 8000u) << "every sample played, none cut";
  EXPECT_EQ(sink->purges, 0);
  engine->close();
  EXPECT_EQ(lib.calls.back(), "close");
}

}  // namespace
