// The kind-4 engine's rules over a scripted library: voice numbering, speed and pitch within the
// voice's limits, the text handed over, is-speaking from accepted texts and the sound that comes,
// stopping, the fall-backs.
#include "engines/fliteEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ansi.h"
#include "common/eventLoop.h"
#include "support/fakeAudioSink.h"
#include "support/scriptedCalls.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kChunk = 160;  // samples the scripted library makes at a time

// One call of synthesize, as the scripted library saw it.
struct FliteCall {
  size_t voice = 0;
  std::string utf8;
  uint32_t speed = 0;
  uint16_t pitch = 0;
  bool finished = false;  // synthesize has returned
  bool cut = false;       // it was cancelled, or the sink refused samples
};

// What the scripted library is asked, and how it answers. Synthesis runs on the engine's thread.
struct World : ScriptedCalls<FliteCall> {
  using Call = FliteCall;

  std::vector<FliteVoiceRecord> voices;
  bool available = true;
  std::string folderAfterLoad;  // where giving the library leaves the current folder, if anywhere

  void synthesize(size_t voice, const std::string& utf8, uint32_t speed, uint16_t pitch, const FliteSampleSink& sink,
                  const std::function<bool()>& cancelled) {
    const size_t index = begin({voice, utf8, speed, pitch});
    const std::vector<int16_t> chunk(kChunk, 5000);
    bool cut = false;
    for (;;) {
      if (cancelled() || !sink(16000, chunk.data(), chunk.size())) {
        cut = true;
        break;
      }
      if (released()) break;
    }
    finish(index, [&](Call& call) { call.cut = cut; });
  }
};

class ScriptedLibrary final : public FliteLibrary {
 public:
  explicit ScriptedLibrary(World& world) : world_(world) {}
  const std::vector<FliteVoiceRecord>& voices() const override { return world_.voices; }
  void synthesize(size_t voice, const std::string& utf8, uint32_t speed, uint16_t pitch, const FliteSampleSink& sink,
                  const std::function<bool()>& cancelled) override {
    world_.synthesize(voice, utf8, speed, pitch, sink, cancelled);
  }

 private:
  World& world_;
};

FliteVoiceRecord makeVoice(const std::string& name, uint32_t speed, uint16_t pitch, bool pitchControl = true) {
  FliteVoiceRecord v;
  v.name = name;
  v.gender = 1;
  v.dialect = "Standard";
  v.method = "method " + name;
  v.speed = speed;
  v.pitch = pitch;
  v.pitchControl = pitchControl;
  return v;
}

class FliteEngineTest : public ::testing::Test {
 protected:
  FliteEngineTest() {
    world.voices = {makeVoice("one", 200, 100), makeVoice("two", 175, 110), makeVoice("three", 250, 120)};
    engine = makeFliteEngine(
        [this]() -> std::shared_ptr<FliteLibrary> {
          if (!world.folderAfterLoad.empty()) {
            EXPECT_EQ(chdir(world.folderAfterLoad.c_str()), 0);
          }
          if (!world.available) return nullptr;
          return std::make_shared<ScriptedLibrary>(world);
        },
        [this] { return keyWaiting; });
  }
  ~FliteEngineTest() override {
    world.hold(false);
    engine.reset();
  }

  VoiceParams params() {
    VoiceParams p;
    engine->getParams(p);
    return p;
  }
  // Speaks and waits for the library to be asked; the call it got.
  World::Call spoken(const std::string& text) {
    const size_t before = world.calls().size();
    engine->speak(text);
    EXPECT_TRUE(world.waitForCalls(before + 1)) << text;
    return world.calls().back();
  }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  World world;
  bool keyWaiting = false;
  std::unique_ptr<SpeechEngine> engine;
};

// Each voice is known here by its own speed: 200, 175 and 250 words per minute.
TEST_F(FliteEngineTest, VoicesAreNumberedFromOneAndANumberPastTheEndTakesTheLast) {
  struct Case {
    int asked;
    size_t index;
    int reported;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {9, 2, 9}};
  for (const Case& c : cases) {
    ASSERT_TRUE(engine->init(c.asked, 0, 0, "")) << c.asked;
    EXPECT_EQ(params().rate, static_cast<int32_t>(world.voices[c.index].speed)) << c.asked;
    EXPECT_EQ(params().voice, c.reported) << c.asked;
    EXPECT_EQ(params().engine, ekFlite);
    EXPECT_EQ(spoken("hello").voice, c.index) << c.asked;
    engine->close();
  }
  EXPECT_FALSE(engine->init(-1, 0, 0, "")) << "a negative number names no voice";
  EXPECT_EQ(engine->initError(), "a voz -1 n\xE3o p\xF4" "de ser escolhida");
  EXPECT_EQ(engine->voiceCount(), 0);
}

TEST_F(FliteEngineTest, InitialiseFailsWithoutTheLibraryOrItsVoicesAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    void (*spoil)(World&);
  } cases[] = {
      {"no library", [](World& w) { w.available = false; }},
      {"no voices at all", [](World& w) { w.voices.clear(); }},
  };
  for (const Case& c : cases) {
    World fresh;
    fresh.voices = world.voices;
    c.spoil(fresh);
    auto e = makeFliteEngine(
        [&]() -> std::shared_ptr<FliteLibrary> {
          return fresh.available ? std::make_shared<ScriptedLibrary>(fresh) : nullptr;
        },
        [] { return false; });
    EXPECT_FALSE(e->init(1, 0, 0, "")) << c.what;
    EXPECT_EQ(e->initError(), "nenhuma voz instalada") << c.what;
    EXPECT_EQ(e->voiceCount(), 0) << c.what;
    e->speak("hello");
    EXPECT_FALSE(e->isSpeaking(true)) << c.what;
    VoiceParams p;
    p.voice = 7;
    e->getParams(p);
    EXPECT_EQ(p.voice, 7) << c.what;
    EXPECT_TRUE(fresh.calls().empty()) << c.what;
  }
}

TEST_F(FliteEngineTest, InitialiseRestoresTheCurrentFolderOnEveryWayOut) {
  char* before = getcwd(nullptr, 0);
  std::string folder = before;
  free(before);
  world.folderAfterLoad = "/";
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  char* after = getcwd(nullptr, 0);
  EXPECT_EQ(folder, after);
  free(after);
  engine->close();

  EXPECT_FALSE(engine->init(-2, 0, 0, ""));
  after = getcwd(nullptr, 0);
  EXPECT_EQ(folder, after);
  free(after);
  ASSERT_EQ(chdir(folder.c_str()), 0);
}

// Voice one speaks at 200 words per minute (60..340) and 100 Hz (50..150); voice two cannot
// change its pitch of 110 Hz.
TEST_F(FliteEngineTest, RateAndPitchOfZeroKeepTheVoicesOwnOthersAreHeldWithinItsLimits) {
  world.voices[1].pitchControl = false;
  struct Case {
    int voice;
    int32_t rate, pitch;
    uint32_t speed;
    uint16_t expectedPitch;
  } cases[] = {
      {1, 0, 0, 200, 100},
      {1, 150, 0, 150, 100},
      {1, 0, 120, 200, 120},
      {1, 1000, 1000, 340, 150},
      {1, 10, 10, 60, 50},
      {1, 0, 0x10000 + 70, 200, 70},  // pitch is a 16-bit value: its low bits
      {1, 0, 0x10000, 200, 50},       // whose low bits are 0: the lowest pitch
      {1, 0, -1, 200, 150},
      {1, -1, 0, 340, 100},  // a speed is unsigned: -1 is the highest
      {2, 0, 90, 175, 110},
      {2, 0, 200, 175, 110},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(engine->init(c.voice, c.rate, c.pitch, ""));
    VoiceParams p = params();
    EXPECT_EQ(p.rate, static_cast<int32_t>(c.speed)) << c.rate;
    EXPECT_EQ(p.pitch, c.expectedPitch) << c.pitch;
    World::Call call = spoken("hello");
    EXPECT_EQ(call.speed, c.speed) << c.rate;
    EXPECT_EQ(call.pitch, c.expectedPitch) << c.pitch;
    engine->close();
  }
}

TEST_F(FliteEngineTest, GetParametersReportsTheLimitsAndNeitherChangesNorStopsAnything) {
  ASSERT_TRUE(engine->init(2, 230, 90, ""));
  world.hold(true);
  engine->speak("playing");
  ASSERT_TRUE(world.waitForCalls(1));
  VoiceParams p;
  p.engine = 99;
  engine->getParams(p);
  EXPECT_EQ(p.engine, ekFlite);
  EXPECT_EQ(p.voice, 2);
  EXPECT_EQ(p.rate, 230);
  EXPECT_EQ(p.pitch, 90);
  EXPECT_EQ(p.rateMin, static_cast<int32_t>(fliteSpeedMin(175)));
  EXPECT_EQ(p.rateMax, static_cast<int32_t>(fliteSpeedMax(175)));
  EXPECT_EQ(p.rateMin + p.rateMax, 2 * 175) << "the voice's own speed is the middle of its range";
  EXPECT_EQ(p.pitchMin, 55);
  EXPECT_EQ(p.pitchMax, 165);
  VoiceParams again = params();
  EXPECT_EQ(again.rate, 230);
  EXPECT_EQ(again.pitch, 90);
  EXPECT_TRUE(engine->isSpeaking(true)) << "get parameters does not stop";
  EXPECT_EQ(sink->purges, 0);
}

TEST_F(FliteEngineTest, GetParametersWithoutAVoiceLeavesTheRecordAlone) {
  VoiceParams p;
  p.voice = 7;
  p.rate = -3;
  engine->getParams(p);
  EXPECT_EQ(p.voice, 7);
  EXPECT_EQ(p.rate, -3);
  EXPECT_EQ(p.engine, 0);
}

TEST_F(FliteEngineTest, SpeakTrimsCompletesALoneDigitAndDropsBlanks) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  struct Case {
    std::string text;
    const char* handed;  // UTF-8; nullptr when nothing is
  } cases[] = {
      {"7", "7."},
      {" \t9\r\n", "9."},
      {"77", "77"},
      {"a", "a"},
      {"  Ol\xE1, mundo \n", "Ol\xC3\xA1, mundo"},
      {"", nullptr},
      {" \t\r\n\x01 ", nullptr},
  };
  for (const Case& c : cases) {
    if (c.handed) {
      EXPECT_EQ(spoken(c.text).utf8, c.handed) << c.text;
    } else {
      engine->speak(c.text);
      EXPECT_FALSE(engine->isSpeaking(true)) << c.text << ": nothing is handed over";
    }
    engine->stop();
  }
  EXPECT_EQ(world.calls().size(), 5u);
}

// Flite overran its buffers on such text: what it is handed keeps the bounds on engine text.
TEST_F(FliteEngineTest, TheTextIsBoundedBeforeTheLibrarySeesIt) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  struct Case {
    std::string text;
    std::string handed;  // UTF-8
  } cases[] = {
      {"Wait" + std::string(5000, '?') + " what", "Wait??? what"},
      {std::string(300, 'a'), std::string(128, 'a') + " " + std::string(128, 'a') + " " + std::string(44, 'a')},
      {"a\x01" "b\x7F" "c", "a b c"},
      {std::string(70000, '!'), "!!!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spoken(c.text).utf8, c.handed) << c.text.substr(0, 20);
    engine->stop();
  }
}

TEST_F(FliteEngineTest, SpeakDropsTheTextWithoutAVoiceOrWhileAKeyWaits) {
  engine->speak("before initialise");
  EXPECT_FALSE(engine->isSpeaking(true));
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  keyWaiting = true;
  engine->speak("while a key waits");
  EXPECT_FALSE(engine->isSpeaking(true));
  keyWaiting = false;
  EXPECT_EQ(spoken("now").utf8, "now");
  engine->close();
  engine->speak("after close");
  EXPECT_FALSE(engine->isSpeaking(true));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(world.calls().size(), 1u);
}

TEST_F(FliteEngineTest, ALongTextIsCutToTheTextBuffer) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  for (size_t length : {kFliteTextBufferSize - 1, kFliteTextBufferSize, kFliteTextBufferSize + 6001}) {
    // Words of seven letters, which the bounds on engine text leave as they are.
    std::string text(length, 'x');
    for (size_t i = 0; i < length; i += 8) text[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 7; i < length; i += 8) text[i] = ' ';
    const std::string handed = spoken(text).utf8;
    ASSERT_EQ(handed.size(), kFliteTextBufferSize - 1) << length;
    EXPECT_EQ(handed.compare(0, handed.size(), text, 0, kFliteTextBufferSize - 1), 0);
    engine->stop();
  }
}

// Is-speaking with true counts the texts accepted and not yet heard to their end; with false it
// also counts sound still coming out. The news reaches the engine when the main thread pumps.
TEST_F(FliteEngineTest, IsSpeakingFollowsTheTextsAndTheirSound) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  world.hold(true);
  engine->speak("one");
  EXPECT_TRUE(engine->isSpeaking(true)) << "from the moment the text is accepted";
  EXPECT_TRUE(engine->isSpeaking(false));
  ASSERT_TRUE(world.waitForCalls(1));
  world.hold(false);
  ASSERT_TRUE(world.waitForCalls(1, true));
  loopPump();
  EXPECT_TRUE(engine->isSpeaking(true)) << "its sound has not been played";
  EXPECT_TRUE(engine->isSpeaking(false));

  sink->playAll();
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(engine->isSpeaking(true)) << "the news waits for the main thread";
  loopPump();
  EXPECT_FALSE(engine->isSpeaking(true));
  EXPECT_FALSE(engine->isSpeaking(false));

  // Two texts: the first heard to its end leaves the second counting.
  engine->speak("two");
  engine->speak("three");
  ASSERT_TRUE(world.waitForCalls(3, true));
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() == 2 * kChunk; }));
  sink->play(kChunk);
  std::this_thread::sleep_for(50ms);
  loopPump();
  EXPECT_TRUE(engine->isSpeaking(true));
  EXPECT_TRUE(engine->isSpeaking(false));
  sink->playAll();
  EXPECT_TRUE(pumpUntil([&] { return !engine->isSpeaking(false); }));
}

TEST_F(FliteEngineTest, StopResetsAtOnceOnlyWhenSomethingIsUnderWay) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  spoken("hello");
  ASSERT_TRUE(world.waitForCalls(1, true));
  sink->playAll();
  ASSERT_TRUE(pumpUntil([&] { return !engine->isSpeaking(false); }));
  engine->stop();
  EXPECT_EQ(sink->purges, 0) << "idle: no reset";
  EXPECT_FALSE(engine->isSpeaking(false));

  world.hold(true);
  spoken("sounding");
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() > 0; }));
  EXPECT_TRUE(sink->returnsUnplayed([&] { engine->stop(); })) << "the stop waited for the device";
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_FALSE(engine->isSpeaking(false));
  ASSERT_TRUE(world.waitForCalls(2, true));
  EXPECT_TRUE(world.calls()[1].cut);

  // Text queued but not sounding yet would still be heard after the stop.
  spoken("first");
  engine->speak("queued");
  engine->stop();
  EXPECT_EQ(sink->purges, 2);
  EXPECT_FALSE(engine->isSpeaking(false));
  world.hold(false);
  ASSERT_TRUE(world.waitForCalls(3, true));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(world.calls().size(), 3u) << "the queued text never reaches the library";
  loopPump();
  EXPECT_FALSE(engine->isSpeaking(false)) << "news of the dropped texts does not count";
}

TEST_F(FliteEngineTest, SetParametersSelectsTheVoiceAfreshAndStopStillSilencesIt) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  VoiceParams p = params();
  world.hold(true);
  spoken("playing");
  p.voice = 3;
  p.rate = 260;
  p.pitch = 140;
  engine->setParams(p);
  EXPECT_FALSE(engine->isSpeaking(false)) << "set parameters stops first";
  EXPECT_EQ(sink->purges, 1);
  VoiceParams after = params();
  EXPECT_EQ(after.voice, 2) << "the current voice number stays";
  EXPECT_EQ(after.rate, 260);
  EXPECT_EQ(after.pitch, 140);
  EXPECT_EQ(after.rateMin, static_cast<int32_t>(fliteSpeedMin(250))) << "the limits of voice 3";

  World::Call call = spoken("again");
  EXPECT_EQ(call.voice, 2u);
  EXPECT_EQ(call.speed, 260u);
  EXPECT_EQ(call.pitch, 140);
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() > 0; }));
  engine->stop();
  EXPECT_EQ(sink->purges, 2);
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_FALSE(engine->isSpeaking(false));
}

TEST_F(FliteEngineTest, SetParametersWithNoVoiceBelowOneFallsBackToTheFirstWithItsOwnDefaults) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  VoiceParams p = params();
  p.voice = 0;
  p.rate = 250;
  engine->setParams(p);
  EXPECT_EQ(params().voice, 2);
  EXPECT_EQ(params().rate, 200) << "the first voice keeps its own speed";
  EXPECT_EQ(spoken("x").voice, 0u);
}

TEST_F(FliteEngineTest, VoiceInformationDescribesTheVoice) {
  FliteVoiceRecord& v = world.voices[1];
  v.name = std::string(300, 'n');  // no field to cut it
  v.gender = 2;
  v.dialect = "Scottish English";
  v.method = "diphone";
  v.sampleRate = 8000;
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  VoiceInfo info;
  engine->voiceInfo(2, info);
  EXPECT_EQ(info.voice, 2);
  EXPECT_EQ(info.name, v.name);
  EXPECT_EQ(info.dialect, "Scottish English");
  EXPECT_EQ(info.gender, 2);
  EXPECT_EQ(info.age, 30);
  EXPECT_EQ(info.modeName, "Flite " + v.name + " (diphone, 8 kHz)");
  EXPECT_EQ(info.vendor, "Carnegie Mellon University");
  EXPECT_EQ(info.product, "Flite");
  EXPECT_EQ(info.style, "Normal");
  EXPECT_EQ(info.language, 0x0409);

  engine->voiceInfo(7, info);
  EXPECT_EQ(info.voice, 7);
  EXPECT_EQ(info.name, "three") << "past the end: the last voice";
}

TEST_F(FliteEngineTest, VoiceInformationBelowOneStopsDescribesNothingAndSelectsTheFirstVoice) {
  ASSERT_TRUE(engine->init(2, 230, 0, ""));
  world.hold(true);
  spoken("playing");
  VoiceInfo info;
  info.name = "untouched";
  engine->voiceInfo(0, info);
  EXPECT_EQ(info.name, "untouched");
  EXPECT_FALSE(engine->isSpeaking(false));
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(params().rate, 200) << "the first voice with its own speed";
  EXPECT_EQ(spoken("x").voice, 0u);
}

TEST_F(FliteEngineTest, VoiceCountIsZeroWithoutAVoice) {
  EXPECT_EQ(engine->voiceCount(), 0);
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  EXPECT_EQ(engine->voiceCount(), 3);
  engine->close();
  EXPECT_EQ(engine->voiceCount(), 0);
}

TEST_F(FliteEngineTest, CloseEndsTheSpeechWithoutWaitingAndForgetsIt) {
  ASSERT_TRUE(engine->init(2, 0, 0, ""));
  world.hold(true);
  spoken("cut short");
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() > 0; }));
  engine->close();  // returns although the library would go on
  EXPECT_EQ(sink->queued(), 0u);
  ASSERT_TRUE(world.waitForCalls(1, true));
  EXPECT_TRUE(world.calls()[0].cut);
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  loopPump();
  EXPECT_FALSE(engine->isSpeaking(false)) << "no news of the closed speech counts";
}

TEST_F(FliteEngineTest, ASecondInitialiseReplacesTheFirst) {
  ASSERT_TRUE(engine->init(1, 0, 0, ""));
  ASSERT_TRUE(engine->init(3, 0, 0, ""));
  EXPECT_EQ(params().voice, 3);
  EXPECT_EQ(spoken("x").voice, 2u);
}

}  // namespace
