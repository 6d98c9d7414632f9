// The built-in voice adapter over the voice, with a fake diphone library and a fake audio sink
// that plays only when told, or at a pace of its own.
#include "engines/builtinEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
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
    engine = makeBuiltinEngine(BuiltinConfig{"br4", dir.path() + "/", "portug"}, fakeLibraryFactory(lib));
  }
  void TearDown() override {
    engine.reset();
    setMbrolaDatabaseRoots(savedRoots);
  }

  VoiceParams params() {
    VoiceParams p;
    engine->getParams(p);
    return p;
  }
  void set(int32_t rate, int32_t pitch) {
    VoiceParams p;
    p.rate = rate;
    p.pitch = pitch;
    engine->setParams(p);
  }
  // Waits until the engine's thread has handed the sink `samples` in all.
  void waitForSamples(size_t samples) { ASSERT_TRUE(sink->waitWritten(samples)) << "speech never reached the sink"; }

  FixtureDir dir;
  LibraryScript lib;
  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  std::vector<std::string> savedRoots;
  std::unique_ptr<SpeechEngine> engine;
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
    EXPECT_NEAR(InitialDurationFactor(c.value), c.duration, 1e-6) << c.value;
    EXPECT_NEAR(DurationFactorOfRate(c.value), c.duration, 1e-6) << c.value;
    EXPECT_NEAR(InitialPitchFactor(c.value), c.initialPitch, 1e-6) << c.value;
    EXPECT_NEAR(PitchFactorOfPitch(c.value), c.setPitch, 1e-6) << c.value;
  }
  // Read back to the nearest integer, halves to the even one (12.5 and 17.5 are exact).
  EXPECT_EQ(PitchOfPitchFactor(1.25), 2);
  EXPECT_EQ(PitchOfPitchFactor(1.75), 8);
  EXPECT_EQ(PitchOfPitchFactor(1.26), 3);
  EXPECT_EQ(RateOfDurationFactor(0.8 - 7 / 15.0), 7);
  EXPECT_EQ(RateOfDurationFactor(0.8 + 10 / 15.0), -10);
  // Out of range at initialisation, the voice stays audible: rate 20 speaks as fast as rate 10.
  EXPECT_DOUBLE_EQ(InitialDurationFactor(20), InitialDurationFactor(10));
  EXPECT_DOUBLE_EQ(InitialPitchFactor(-30), InitialPitchFactor(-10));
  EXPECT_GT(InitialPitchFactor(-30), 0.0);
}

TEST_F(BuiltinEngineTest, InitialisationLoadsTheConfiguredFiles) {
  EXPECT_TRUE(engine->init(1, 0, 0, ""));
  EXPECT_EQ(lib.calls.front(), "init br4");

  auto missing = makeBuiltinEngine(BuiltinConfig{"br4", dir.path() + "/", "nada"}, fakeLibraryFactory(lib));
  EXPECT_FALSE(missing->init(1, 7, 10, ""));
  VoiceParams p;
  missing->getParams(p);
  EXPECT_EQ(p.rate, 7) << "the factors are set whatever the voice answered";
  EXPECT_EQ(p.pitch, 9);
}

TEST_F(BuiltinEngineTest, AnEmptyOrBinaryRulesFileFailsTheStartUpNamingIt) {
  const std::string rules = dir.path("portug.nrl");
  for (const std::string& content : {std::string(), std::string("\x89PNG\r\n\x1A\n\0\0\0\r(A)=a\n", 18)}) {
    std::ofstream(rules, std::ios::binary) << content;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->init(1, 0, 0, ""));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(rules), std::string::npos);
    engine->speak("a casa");
    EXPECT_FALSE(engine->isSpeaking(true));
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
    if (std::string(c.how) == "init") ASSERT_TRUE(engine->init(1, c.rate, c.pitch, ""));
    else set(c.rate, c.pitch);
    VoiceParams p = params();
    EXPECT_EQ(p.rate, c.readRate);
    EXPECT_EQ(p.pitch, c.readPitch);
    EXPECT_EQ(p.engine, ekBuiltin);
    EXPECT_EQ(p.voice, 1);
    EXPECT_EQ(p.rateMin, -10);
    EXPECT_EQ(p.rateMax, 10);
    EXPECT_EQ(p.pitchMin, -10);
    EXPECT_EQ(p.pitchMax, 10);
  }
}

TEST_F(BuiltinEngineTest, ThereIsOneVoiceVelisa) {
  EXPECT_EQ(engine->voiceCount(), 1);
  VoiceInfo info;
  engine->voiceInfo(5, info);
  EXPECT_EQ(info.voice, 1);
  EXPECT_EQ(info.name, "Velisa");
  EXPECT_EQ(info.gender, 1);
  EXPECT_EQ(info.age, 25);
  EXPECT_EQ(info.modeName, notAvailableText);
  EXPECT_EQ(info.vendor, "Quintar Brasil");
  EXPECT_EQ(info.product, "VelisaTTS");
  EXPECT_EQ(info.style, notAvailableText);
  EXPECT_EQ(info.dialect, "Carioca");
  EXPECT_EQ(info.language, 1046);
}

TEST_F(BuiltinEngineTest, SpeakReturnsAtOnceAndSpeechPlaysOnUntilStoppedOrAskedForTheParameters) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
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
  EXPECT_TRUE(engine->isSpeaking(true)) << "speaking from the moment the text is accepted";
  waitForSamples(15000);
  EXPECT_TRUE(engine->isSpeaking(true)) << "all made, nothing played yet";
  params();
  EXPECT_EQ(sink->purges, 1) << "asking for the parameters silences";
  EXPECT_FALSE(engine->isSpeaking(true));

  engine->speak("o gato");
  waitForSamples(30000);
  ASSERT_TRUE(engine->isSpeaking(true));
  engine->stop();
  EXPECT_EQ(sink->purges, 2);
  EXPECT_FALSE(engine->isSpeaking(true));
  EXPECT_EQ(sink->queued(), 0u);
}

TEST_F(BuiltinEngineTest, TextsAreSpokenInTheOrderTheyCame) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  lib.chunks = {200, 200, 200, 200, 200, 200};
  engine->speak("um");
  engine->speak("dois");
  engine->speak("tr\xEAs");
  waitForSamples(300);
  sink->playAll();
  while (engine->isSpeaking(true)) sink->playAll();
  std::vector<std::string> words;
  for (const std::string& call : lib.calls)
    if (call.rfind("write ;", 0) == 0) words.push_back(call.substr(7, call.size() - 9));
  EXPECT_EQ(words, (std::vector<std::string>{"", "um", "", "dois", "", "tr\xEAs"}));
}

// A stop cuts the text being spoken where it is: the rest of it never reaches the sink, and the
// next text is spoken whole.
TEST_F(BuiltinEngineTest, StopCutsTheTextBeingMadeAndTheNextOneIsSpokenWhole) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  sink->setCapacity(500);  // the synthesis thread waits for the sound to play
  // Each read gives 500 samples: the cut text takes two (the second is refused), the next text
  // the other two.
  lib.chunks = {1000, 1000, 1000, 1000};
  engine->speak("a casa. o gato. a rua.");
  waitForSamples(500);
  EXPECT_TRUE(sink->returnsUnplayed([&] { engine->stop(); })) << "the stop waited for the device";
  EXPECT_FALSE(engine->isSpeaking(true));
  sink->setCapacity(static_cast<size_t>(-1));
  engine->speak("fim");
  waitForSamples(1500);
  sink->playAll();
  while (engine->isSpeaking(true)) sink->playAll();
  EXPECT_EQ(sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }), 1500u)
      << "the first 500 samples of the cut text, then the whole next one";
}

TEST_F(BuiltinEngineTest, CloseLetsTheSoundPlayOut) {
  sink = std::make_shared<FakeAudioSink>(100.0);  // plays on its own
  setAudioSink(sink);
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  lib.chunks = {4000, 4000, 4000, 4000};
  engine->speak("a casa");
  waitForSamples(1);
  engine->close();
  EXPECT_EQ(sink->played.size(), 8000u) << "every sample played, none cut";
  EXPECT_EQ(sink->purges, 1) << "only the stop after the end";
  EXPECT_EQ(lib.calls.back(), "close");
}

uint32_t u32At(const std::string& bytes, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With an output file the speech is written before speak returns, every sample as the
// synthesizer made it; nothing plays, nothing is busy, a stop has nothing to silence; close (or
// the next initialisation) gives the header the real lengths.
TEST_F(BuiltinEngineTest, AnOutputFileTakesTheSpeechInsteadOfTheDevice) {
  const std::string wav = dir.path("out.wav");
  lib.sampleRate = 22050;
  ASSERT_TRUE(engine->init(1, 0, 0, wav));
  EXPECT_EQ(slurp(wav).size(), 44u) << "the header at once";
  lib.chunks = {20000, 100};
  engine->speak("a casa");
  EXPECT_EQ(slurp(wav).size(), 44u + 20100u) << "written before speak returned";
  EXPECT_FALSE(engine->isSpeaking(true));
  engine->stop();
  lib.chunks = {6};
  lib.writes = 0;
  engine->speak("a casa");
  EXPECT_TRUE(sink->written.empty());
  EXPECT_EQ(sink->purges, 0);

  ASSERT_TRUE(engine->init(1, 0, 0, ""));  // back to the device; the file is finished
  std::string bytes = slurp(wav);
  ASSERT_EQ(bytes.size(), 44u + 20106u);
  EXPECT_EQ(u32At(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(u32At(bytes, 24), 22050u);
  EXPECT_EQ(u32At(bytes, 40), bytes.size() - 44);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), lib.delivered);

  lib.chunks = {500};
  lib.writes = 0;
  engine->speak("a casa");
  waitForSamples(250);
  EXPECT_EQ(slurp(wav), bytes) << "the finished file is left alone";

  auto unwritable = makeBuiltinEngine(BuiltinConfig{"br4", dir.path() + "/", "portug"}, fakeLibraryFactory(lib));
  EXPECT_FALSE(unwritable->init(1, 0, 0, dir.path("no/folder/x.wav")));
  EXPECT_EQ(unwritable->initError(), "Arquivo de sa\xED" "da n\xE3o pode ser criado: " + dir.path("no/folder/x.wav"));
}

}  // namespace
