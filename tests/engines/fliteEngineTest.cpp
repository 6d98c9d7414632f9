// The kind-4 engine's rules over a scripted library: voice numbering, the scale's rate and pitch
// within the voice's limits, the text handed over, speaking from accepted texts and the sound that
// comes, stopping, the fall-backs.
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

// At the 16000 Hz the scripted library reports, 160 samples are 10 ms of sound. Tests count whole
// texts in this unit, because a call that is not held makes exactly one chunk.
constexpr size_t kChunk = 160;  // samples the scripted library makes at a time

// One call of synthesize, as the scripted library saw it.
struct FliteCall {
  // Counted from zero, unlike the engine's own numbers: a select of 3 arrives here as 2.
  size_t voice = 0;
  std::string utf8;
  uint32_t speed = 0;
  uint16_t pitch = 0;
  // Both flags are settled only when the call ends, so a test waits with waitForCalls(n, true)
  // before it reads `cut`.
  bool finished = false;  // synthesize has returned
  bool cut = false;       // it was cancelled, or the sink refused samples
};

// What the scripted library is asked, and how it answers. Synthesis runs on the engine's thread.
struct World : ScriptedCalls<FliteCall> {
  using Call = FliteCall;

  // Given out by reference through ScriptedLibrary, so a test that alters a record does it before
  // start().
  std::vector<FliteVoiceRecord> voices;
  // When false, the fixture's loader answers nullptr, and start() has to fail.
  bool available = true;
  std::string folderAfterLoad;  // where giving the library leaves the current folder, if anywhere

  // Stands in for a synthesis of any length. While the world is held it makes chunk after chunk,
  // until it is cancelled or the sink refuses one; otherwise it ends after its first chunk. A test
  // can thus keep a text sounding for as long as it needs.
  void synthesize(size_t voice, const std::string& utf8, uint32_t speed, uint16_t pitch, const FliteSampleSink& sink,
                  const std::function<bool()>& cancelled) {
    const size_t index = begin({voice, utf8, speed, pitch});
    // A constant loud level, with no quiet stretch at its start. The tests rely on every sample
    // reaching the sink: two texts must queue 2 * 160 = 320.
    const std::vector<int16_t> chunk(kChunk, 5000);
    bool cut = false;
    for (;;) {
      // Cancellation is asked first, so a call that is already cancelled hands over no samples at
      // all.
      if (cancelled() || !sink(16000, chunk.data(), chunk.size())) {
        cut = true;
        break;
      }
      // Asked only after a chunk was taken, so even a call that was never held leaves sound for
      // the test to play.
      if (released()) break;
    }
    finish(index, [&](Call& call) { call.cut = cut; });
  }
};

// Keeps no state of its own: each start gets a new library, but the voices and the recorded calls
// stay in the World. That World must outlive the engine that holds the library.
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
    EngineHooks hooks;
    hooks.interrupted = [this] { return keyWaiting.load(); };
    // The folder is changed before availability is looked at, so a load that fails also leaves the
    // process somewhere else. The folder test needs this for its second half.
    engine = makeFliteEngine(std::move(hooks), [this]() -> std::shared_ptr<FliteLibrary> {
      if (!world.folderAfterLoad.empty()) {
        EXPECT_EQ(chdir(world.folderAfterLoad.c_str()), 0);
      }
      if (!world.available) return nullptr;
      return std::make_shared<ScriptedLibrary>(world);
    });
  }
  ~FliteEngineTest() override {
    // A held call is let go before the engine is destroyed, so that nothing keeps the library's
    // loop running while the engine shuts down.
    world.hold(false);
    engine.reset();
  }

  // Starts the engine and selects a voice, as the server does.
  bool init(int32_t voice, int32_t rate = 0, int32_t pitch = 0) {
    if (!engine->start()) return false;
    engine->select(voice, rate, pitch);
    return true;
  }
  // Speaks and waits for the library to be asked; the call it got.
  World::Call spoken(const std::string& text) {
    // Counting the calls beforehand makes the wait one for a new call, not one left from an
    // earlier text. What comes back is a copy taken when the call has begun, so its `finished` and
    // `cut` may not be final.
    const size_t before = world.calls().size();
    engine->speak(text);
    EXPECT_TRUE(world.waitForCalls(before + 1)) << text;
    return world.calls().back();
  }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  World world;
  std::atomic<bool> keyWaiting = false;
  // Declared last, so it is destroyed before the world, the key flag and the installed sink that
  // its callbacks and its thread use. It is made in the constructor's body, when the sink is
  // already installed.
  std::unique_ptr<Engine> engine;
};

// Each voice is known here by its own speed: 200, 175 and 250 words per minute.
TEST_F(FliteEngineTest, VoicesAreNumberedFromOneAndANumberPastTheEndTakesTheLast) {
  ASSERT_TRUE(engine->start());
  // The number reported and the voice used can differ. Numbers -1 and 0 become 1 in both, but 9
  // speaks with the third voice (index 2) and is still reported as 9.
  struct Case {
    int asked;
    size_t index;
    int reported;
  } cases[] = {{-1, 0, 1}, {0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {9, 2, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine->select(c.asked, 0, 0), c.reported) << c.asked;
    EXPECT_EQ(engine->voice(), c.reported) << c.asked;
    EXPECT_EQ(engine->settings().rate, 0) << c.asked << ": the voice's own speed is the middle of the scale";
    const World::Call call = spoken("hello");
    EXPECT_EQ(call.voice, c.index) << c.asked;
    EXPECT_EQ(call.speed, world.voices[c.index].speed) << c.asked;
    engine->stop();
  }
}

TEST_F(FliteEngineTest, StartFailsWithoutTheLibraryOrItsVoicesAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    void (*spoil)(World&);
  } cases[] = {
      {"no library", [](World& w) { w.available = false; }},
      {"no voices at all", [](World& w) { w.voices.clear(); }},
  };
  for (const Case& c : cases) {
    // A world for each case, so that the final check on calls() counts this engine's calls alone.
    // It starts with good voices and `spoil` breaks just one condition.
    World fresh;
    fresh.voices = world.voices;
    c.spoil(fresh);
    auto e = makeFliteEngine({}, [&]() -> std::shared_ptr<FliteLibrary> {
      return fresh.available ? std::make_shared<ScriptedLibrary>(fresh) : nullptr;
    });
    EXPECT_FALSE(e->start()) << c.what;
    // Both failures give the same reason: an unavailable library is reported like one without
    // voices.
    EXPECT_EQ(e->whyNotStarted(), "nenhuma voz instalada") << c.what;
    EXPECT_TRUE(e->voices().empty()) << c.what;
    // A text given to an engine that failed to start must be dropped, not kept for later: it
    // neither counts as speaking nor reaches the library.
    e->speak("hello");
    EXPECT_FALSE(e->speaking()) << c.what;
    const Engine::Settings s = e->settings();
    EXPECT_EQ(s.rate, 0) << c.what;
    EXPECT_EQ(s.pitch, 0) << c.what;
    EXPECT_TRUE(fresh.calls().empty()) << c.what;
  }
}

// The current folder belongs to the whole process, so a start that left it changed would shift
// relative paths everywhere else.
TEST_F(FliteEngineTest, StartRestoresTheCurrentFolderOnEveryWayOut) {
  // With a null buffer getcwd allocates the string itself, so each result is freed here.
  char* before = getcwd(nullptr, 0);
  std::string folder = before;
  free(before);
  world.folderAfterLoad = "/";
  ASSERT_TRUE(engine->start());
  char* after = getcwd(nullptr, 0);
  EXPECT_EQ(folder, after);
  free(after);
  // A started engine stays as it is on a second start, so it is closed first to make the next one
  // load the library again.
  engine->close();

  world.available = false;
  EXPECT_FALSE(engine->start());
  after = getcwd(nullptr, 0);
  EXPECT_EQ(folder, after);
  free(after);
  // Puts the folder back even when the expectation above failed, because later tests run in the
  // same process.
  ASSERT_EQ(chdir(folder.c_str()), 0);
}

TEST_F(FliteEngineTest, AStartedEngineStaysStartedWithItsVoice) {
  ASSERT_TRUE(init(3, 5, 0));
  // The held call cannot end by itself, so if the engine is silent after the second start, the
  // start silenced it.
  world.hold(true);
  spoken("playing");
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(engine->voice(), 3);
  EXPECT_EQ(engine->settings().rate, 5);
  EXPECT_TRUE(engine->speaking()) << "a second start does not cut the speech";
  EXPECT_EQ(sink->purges, 0);
}

// Voice one speaks at 200 words per minute (60..340) and 100 Hz (50..150); voice two cannot
// change its pitch of 110 Hz.
TEST_F(FliteEngineTest, RateAndPitchOfTheScaleAreHeldWithinTheVoicesLimits) {
  world.voices[1].pitchControl = false;
  ASSERT_TRUE(engine->start());
  // Voice one moves 14 words per minute and 5 Hz a step: rate 5 gives 200 + 70 = 270, rate -3
  // gives 200 - 42 = 158, pitch 7 gives 100 + 35 = 135. Requests of 20 and -20 stop at the ends,
  // 340 and 50, and are reported as 10 and -10. Voice two is handed 110 whatever is asked, and
  // reports pitch 0.
  struct Case {
    int voice;
    int32_t rate, pitch;
    uint32_t speed;
    uint16_t handedPitch;
    int32_t reportedRate, reportedPitch;
  } cases[] = {
      {1, 0, 0, 200, 100, 0, 0},        {1, 5, 0, 270, 100, 5, 0},        {1, 0, 5, 200, 125, 0, 5},
      {1, 10, 10, 340, 150, 10, 10},    {1, -10, -10, 60, 50, -10, -10},  {1, 20, -20, 340, 50, 10, -10},
      {1, -3, 7, 158, 135, -3, 7},      {2, 0, 5, 175, 110, 0, 0},        {2, 0, -10, 175, 110, 0, 0},
  };
  for (const Case& c : cases) {
    engine->select(c.voice, c.rate, c.pitch);
    const Engine::Settings s = engine->settings();
    EXPECT_EQ(s.rate, c.reportedRate) << c.rate;
    EXPECT_EQ(s.pitch, c.reportedPitch) << c.pitch;
    World::Call call = spoken("hello");
    EXPECT_EQ(call.speed, c.speed) << c.rate;
    EXPECT_EQ(call.pitch, c.handedPitch) << c.pitch;
    engine->stop();

    // The same through the setters, on the voice chosen.
    engine->select(c.voice, 0, 0);
    engine->setRate(c.rate);
    engine->setPitch(c.pitch);
    EXPECT_EQ(engine->settings().rate, c.reportedRate) << c.rate;
    EXPECT_EQ(engine->settings().pitch, c.reportedPitch) << c.pitch;
    call = spoken("hello");
    EXPECT_EQ(call.speed, c.speed) << c.rate;
    EXPECT_EQ(call.pitch, c.handedPitch) << c.pitch;
    engine->stop();
  }
}

TEST_F(FliteEngineTest, SettingsNeitherChangeNorStopAnything) {
  ASSERT_TRUE(init(2, 3, -4));
  world.hold(true);
  engine->speak("playing");
  ASSERT_TRUE(world.waitForCalls(1));
  // Read twice, so that a first reading that altered something would show in the second.
  for (int i = 0; i < 2; ++i) {
    const Engine::Settings s = engine->settings();
    EXPECT_EQ(s.rate, 3);
    EXPECT_EQ(s.pitch, -4);
  }
  EXPECT_EQ(world.calls()[0].speed, static_cast<uint32_t>(unitsOfScale(3, fliteSpeedMin(175), fliteSpeedMax(175))));
  // A step is 5.5 Hz between 55 and 165, so -4 gives 110 - 22 = 88.
  EXPECT_EQ(world.calls()[0].pitch, unitsOfScale(-4, 55, 165));
  EXPECT_TRUE(engine->speaking()) << "asking for the settings does not stop";
  EXPECT_EQ(sink->purges, 0);
}

TEST_F(FliteEngineTest, SpeakTrimsCompletesALoneDigitAndDropsBlanks) {
  ASSERT_TRUE(init(1));
  // Only a digit standing alone gets a full stop: "7" does, "77" and "a" do not. The text comes in
  // with one byte a character, so E1 (á) is handed over as the two bytes C3 A1. A control
  // character such as 01 counts as blank.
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
      EXPECT_FALSE(engine->speaking()) << c.text << ": nothing is handed over";
    }
    engine->stop();
  }
  // The five texts with something to hand over; the two blank ones added no call.
  EXPECT_EQ(world.calls().size(), 5u);
}

// Flite overran its buffers on such text: what it is handed keeps the bounds on engine text.
TEST_F(FliteEngineTest, TheTextIsBoundedBeforeTheLibrarySeesIt) {
  ASSERT_TRUE(init(1));
  // A run of the same punctuation mark shrinks to three, a word of 300 letters is split into 128 +
  // 128 + 44, and control characters turn into spaces. The literals with \x01 and \x7F are broken
  // up because a hex escape would otherwise take the following "b" or "c" as another digit.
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
  engine->speak("before start");
  EXPECT_FALSE(engine->speaking());
  ASSERT_TRUE(init(1));
  keyWaiting = true;
  engine->speak("while a key waits");
  EXPECT_FALSE(engine->speaking());
  keyWaiting = false;
  // The text refused while the key waited does not come back once the key is gone: the next call
  // carries "now".
  EXPECT_EQ(spoken("now").utf8, "now");
  engine->close();
  engine->speak("after close");
  EXPECT_FALSE(engine->speaking());
  // Time for a wrongly accepted text to reach the library on the engine's thread before the calls
  // are counted.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(world.calls().size(), 1u);
}

TEST_F(FliteEngineTest, ALongTextIsCutToTheTextBuffer) {
  ASSERT_TRUE(init(1));
  // One below the buffer's size, exactly at it and well past it: all three hand over one character
  // less than that size.
  for (size_t length : {kFliteTextBufferSize - 1, kFliteTextBufferSize, kFliteTextBufferSize + 6001}) {
    // Words of seven letters, which the bounds on engine text leave as they are.
    std::string text(length, 'x');
    // The first letter changes from word to word (a, i, q, y, g...), so the comparison would
    // notice a piece lost or moved, not just a wrong length.
    for (size_t i = 0; i < length; i += 8) text[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 7; i < length; i += 8) text[i] = ' ';
    const std::string handed = spoken(text).utf8;
    ASSERT_EQ(handed.size(), kFliteTextBufferSize - 1) << length;
    EXPECT_EQ(handed.compare(0, handed.size(), text, 0, kFliteTextBufferSize - 1), 0);
    engine->stop();
  }
}

// Speaking counts the texts accepted and not yet heard to their end.
TEST_F(FliteEngineTest, SpeakingFollowsTheTextsAndTheirSound) {
  ASSERT_TRUE(init(1));
  world.hold(true);
  engine->speak("one");
  EXPECT_TRUE(engine->speaking()) << "from the moment the text is accepted";
  ASSERT_TRUE(world.waitForCalls(1));
  world.hold(false);
  ASSERT_TRUE(world.waitForCalls(1, true));
  // Gives the engine its chance to handle news on this thread, which shows that a finished
  // synthesis alone does not end the speech.
  loopPump();
  EXPECT_TRUE(engine->speaking()) << "its sound has not been played";
  sink->playAll();
  EXPECT_TRUE(pumpUntil([&] { return !engine->speaking(); }));

  // Two texts: the first heard to its end leaves the second counting.
  engine->speak("two");
  engine->speak("three");
  ASSERT_TRUE(world.waitForCalls(3, true));
  // Both chunks must be in the sink before one is played, so that play(kChunk) ends exactly at the
  // border between the two texts.
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() == 2 * kChunk; }));
  sink->play(kChunk);
  std::this_thread::sleep_for(50ms);
  loopPump();
  EXPECT_TRUE(engine->speaking());
  sink->playAll();
  EXPECT_TRUE(pumpUntil([&] { return !engine->speaking(); }));
}

TEST_F(FliteEngineTest, StopSilencesWhatSoundsAndDropsWhatIsQueued) {
  ASSERT_TRUE(init(1));
  world.hold(true);
  spoken("sounding");
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() > 0; }));
  EXPECT_TRUE(sink->returnsUnplayed([&] { engine->stop(); })) << "the stop waited for the device";
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_FALSE(engine->speaking());
  // The stop does not wait for the library, so `cut` is read only after the call has returned.
  ASSERT_TRUE(world.waitForCalls(1, true));
  EXPECT_TRUE(world.calls()[0].cut);

  // Text queued but not sounding yet would still be heard after the stop.
  spoken("first");
  engine->speak("queued");
  engine->stop();
  // The purge is counted even though "first" may not have put a sample into the sink yet: spoken()
  // waits only for the call to begin.
  EXPECT_EQ(sink->purges, 2);
  EXPECT_FALSE(engine->speaking());
  // With the hold gone, a queued text that had survived the stop would run freely and show up as a
  // third call.
  world.hold(false);
  ASSERT_TRUE(world.waitForCalls(2, true));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(world.calls().size(), 2u) << "the queued text never reaches the library";
  loopPump();
  EXPECT_FALSE(engine->speaking()) << "news of the dropped texts does not count";
}

TEST_F(FliteEngineTest, AnotherVoiceSpeaksWithinItsOwnLimitsAndAStopSilencesIt) {
  ASSERT_TRUE(init(2));
  EXPECT_FALSE(engine->finishesSpeech()) << "a new voice or engine cuts Flite's speech";
  EXPECT_EQ(engine->select(3, 10, 10), 3);
  World::Call call = spoken("again");
  EXPECT_EQ(call.voice, 2u);
  EXPECT_EQ(call.speed, fliteSpeedMax(250));
  // The top of the third voice's range: 120 Hz and a half more.
  EXPECT_EQ(call.pitch, 180);
  ASSERT_TRUE(world.waitForCalls(1, true));  // else the hold would keep it going
  world.hold(true);
  spoken("held");
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() > 0; }));
  engine->stop();
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_FALSE(engine->speaking());
}

TEST_F(FliteEngineTest, DescriptionsOfTheVoices) {
  FliteVoiceRecord& v = world.voices[1];
  v.name = std::string(300, 'n');  // no field to cut it
  v.gender = 2;
  v.dialect = "Scottish English";
  v.method = "diphone";
  v.sampleRate = 8000;
  ASSERT_TRUE(init(1));
  // Voice one is selected, so this also shows that a voice can be described without being chosen.
  // Number 2 is the record at index 1, altered before the start; its 8000 Hz appears as "8 kHz" in
  // the mode name.
  VoiceInfo info = engine->describe(2);
  EXPECT_EQ(info.name, v.name);
  EXPECT_EQ(info.dialect, "Scottish English");
  EXPECT_EQ(info.gender, 2);
  EXPECT_EQ(info.age, 30);
  EXPECT_EQ(info.modeName, "Flite " + v.name + " (diphone, 8 kHz)");
  EXPECT_EQ(info.vendor, "Carnegie Mellon University");
  EXPECT_EQ(info.product, "Flite");
  EXPECT_EQ(info.style, "Normal");
  EXPECT_EQ(info.languages, std::vector<std::string>{"en-us"});
  EXPECT_EQ(engine->voices().at(1).name, v.name);

  EXPECT_EQ(engine->describe(7).name, "three") << "past the end: the last voice";
}

// Unlike select(), which takes 0 and -1 as the first voice, describe() answers them with an empty
// description.
TEST_F(FliteEngineTest, ADescriptionBelowOneIsEmptyAndChangesNothing) {
  ASSERT_TRUE(init(2, 4, 0));
  world.hold(true);
  spoken("playing");
  for (int32_t n : {0, -1}) {
    const VoiceInfo info = engine->describe(n);
    EXPECT_EQ(info.name, "") << n;
    EXPECT_TRUE(info.languages.empty()) << n;
  }
  EXPECT_TRUE(engine->speaking());
  EXPECT_EQ(sink->purges, 0);
  EXPECT_EQ(engine->voice(), 2);
  EXPECT_EQ(engine->settings().rate, 4);
}

// The list exists only between start() and close(), although the world has its three voices all
// along.
TEST_F(FliteEngineTest, NoVoicesWithoutAStart) {
  EXPECT_TRUE(engine->voices().empty());
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(engine->voices().size(), 3u);
  engine->close();
  EXPECT_TRUE(engine->voices().empty());
}

TEST_F(FliteEngineTest, CloseEndsTheSpeechWithoutWaitingAndForgetsIt) {
  ASSERT_TRUE(init(2));
  world.hold(true);
  spoken("cut short");
  ASSERT_TRUE(pumpUntil([&] { return sink->queued() > 0; }));
  engine->close();  // returns although the library would go on
  EXPECT_EQ(sink->queued(), 0u);
  // close() has returned by now, but the cancelled call ends in its own time on another thread.
  ASSERT_TRUE(world.waitForCalls(1, true));
  EXPECT_TRUE(world.calls()[0].cut);
  // Started again with another voice, so that late news of the closed speech would have a live
  // engine to disturb when the loop is pumped.
  ASSERT_TRUE(init(1));
  loopPump();
  EXPECT_FALSE(engine->speaking()) << "no news of the closed speech counts";
}

}  // namespace
