// The kind-4 engine over the real Flite voices, synthesising into a fake audio sink that the test
// plays, with the main thread's loop pumped by the test: the descriptions, the limits of speed and
// pitch and their effect on the sound, when the engine learns that speech has ended, a stop in the
// middle of speech.
#include "engines/fliteLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "common/eventLoop.h"
#include "support/fakeAudioSink.h"

namespace {

using namespace std::chrono_literals;

// A rough pitch: the median over loud frames of the autocorrelation peak between 50 and 400 Hz.
double medianPitch(const std::vector<int16_t>& s, uint32_t rate) {
  const size_t frame = rate / 25;
  std::vector<double> found;
  for (size_t start = 0; start + frame < s.size(); start += frame / 2) {
    double energy = 0;
    for (size_t i = 0; i < frame; ++i) energy += double(s[start + i]) * s[start + i];
    if (energy / frame < 1e6) continue;
    size_t best = 0;
    double bestValue = 0;
    for (size_t lag = rate / 400; lag <= rate / 50; ++lag) {
      double c = 0;
      for (size_t i = 0; i + lag < frame; ++i) c += double(s[start + i]) * s[start + i + lag];
      if (c > bestValue) bestValue = c, best = lag;
    }
    if (best && bestValue > 0.5 * energy) found.push_back(double(rate) / best);
  }
  if (found.empty()) return 0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

class FliteLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(systemFliteLibrary()) << "this machine has no Flite voice";
    ASSERT_TRUE(engine->start());
    engine->select(1, 0, 0);
  }

  std::vector<VoiceInfo> allVoices() { return engine->voices(); }

  // Selects the voice named `name`; false when the machine lacks that voice.
  bool select(const std::string& name) {
    const std::vector<VoiceInfo> all = allVoices();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].name == name) return engine->select(static_cast<int32_t>(i + 1), 0, 0) == static_cast<int32_t>(i + 1);
    }
    return false;
  }

  void setRateAndPitch(int32_t rate, int32_t pitch) {
    engine->setRate(rate);
    engine->setPitch(pitch);
  }

  // Pumps and plays until `done` holds; false after ten seconds.
  template <class Pred>
  bool runUntil(Pred done, bool play = true) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      loopPump();
      if (done()) return true;
      if (play) sink->playAll();
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Speaks the text to its end and answers every sample heard.
  std::vector<int16_t> speakAll(const std::string& text) {
    const size_t before = played();
    engine->speak(text);
    EXPECT_TRUE(runUntil([&] { return !engine->speaking(); })) << text;
    return sink->snapshot([&](FakeAudioSink& s) { return std::vector<int16_t>(s.played.begin() + before, s.played.end()); });
  }

  size_t written() { return sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }); }
  size_t played() { return sink->snapshot([](FakeAudioSink& s) { return s.played.size(); }); }
  uint32_t lastRate() { return sink->snapshot([](FakeAudioSink& s) { return s.rates.empty() ? 0u : s.rates.back(); }); }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  std::unique_ptr<Engine> engine = makeFliteEngine({}, systemFliteLibrary);
};

TEST_F(FliteLibraryTest, EveryVoiceIsAnEnglishVoiceWithADescriptionOfItsOwn) {
  std::vector<VoiceInfo> all = allVoices();
  ASSERT_FALSE(all.empty());
  std::set<std::string> names;
  for (const VoiceInfo& v : all) {
    names.insert(v.name);
    EXPECT_EQ(v.languages, std::vector<std::string>{"en-us"}) << v.name;
    EXPECT_EQ(v.product, "Flite");
    EXPECT_EQ(v.vendor, "Carnegie Mellon University");
    EXPECT_NE(v.modeName.find(v.name), std::string::npos);
    EXPECT_TRUE(v.gender == 1 || v.gender == 2) << v.name;
    EXPECT_EQ(v.age, 30);
  }
  EXPECT_EQ(names.size(), all.size());
  if (names.count("slt")) {
    EXPECT_EQ(all[0].name, "slt") << "the clearest voice comes first";
    EXPECT_EQ(all[0].gender, 1);
  }

  const VoiceInfo past = engine->describe(static_cast<int32_t>(all.size()) + 1);
  EXPECT_EQ(past.name, all.back().name) << "past the end: the last voice";
}

// The voice's own speed is the middle of its range, the scale's rate 0; the scale's ends are the
// range's.
TEST_F(FliteLibraryTest, SpeedAndPitchAreHeldWithinTheVoicesLimits) {
  const auto library = systemFliteLibrary();
  ASSERT_TRUE(library);
  const std::vector<FliteVoiceRecord>& records = library->voices();
  ASSERT_EQ(records.size(), allVoices().size());
  for (size_t i = 0; i < records.size(); ++i) {
    const FliteVoiceRecord& v = records[i];
    const uint32_t low = fliteSpeedMin(v.speed), high = fliteSpeedMax(v.speed);
    EXPECT_EQ(low + high, 2 * v.speed) << v.name;
    EXPECT_GE(low, 40u) << v.name;
    EXPECT_LE(low, 70u) << v.name;
    EXPECT_GE(high, 280u) << v.name;
    EXPECT_LE(flitePitchMin(v), v.pitch) << v.name;
    EXPECT_GE(flitePitchMax(v), v.pitch) << v.name;
    if (v.name == "rms") {
      EXPECT_EQ(flitePitchMin(v), flitePitchMax(v)) << "rms cannot change its pitch";
    } else {
      EXPECT_GT(flitePitchMin(v), 30) << v.name;
      EXPECT_LT(flitePitchMin(v), v.pitch) << v.name;
      EXPECT_GT(flitePitchMax(v), v.pitch) << v.name;
      EXPECT_LT(flitePitchMax(v), 400) << v.name;
    }

    engine->select(static_cast<int32_t>(i + 1), 0, 0);
    EXPECT_EQ(engine->settings().rate, 0) << v.name;
    EXPECT_EQ(engine->settings().pitch, 0) << v.name;
    setRateAndPitch(-4, 6);
    EXPECT_EQ(engine->settings().rate, -4) << v.name;
    EXPECT_EQ(engine->settings().pitch, v.pitchControl ? 6 : 0) << v.name;
    setRateAndPitch(0xFFFF, -0xFFFF);
    EXPECT_EQ(engine->settings().rate, 10) << v.name;
    EXPECT_EQ(engine->settings().pitch, v.pitchControl ? -10 : 0) << v.name;
  }
}

// Synthesis runs on a thread of the engine's; the speech ends when its last sound has been played.
TEST_F(FliteLibraryTest, TheEndOfSpeechComesOnlyOnceItsSoundIsPlayed) {
  ASSERT_TRUE(select("slt") || select("kal16") || select("kal"));
  engine->speak("Hello there.");
  std::this_thread::sleep_for(300ms);  // synthesis runs on meanwhile
  EXPECT_GT(written(), 0u) << "synthesis runs off the main thread";
  loopPump();
  EXPECT_TRUE(engine->speaking()) << "done only once its sound has been played";
  // Played as it comes, until the synthesis has long stopped making more.
  for (size_t seen = 0, i = 0; (seen != written() || seen == 0) && i < 100; ++i) {
    seen = written();
    sink->playAll();
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_TRUE(runUntil([&] { return !engine->speaking(); }));

  // The samples are speech: a second or so of them, far from silence.
  const auto s = sink->snapshot([](FakeAudioSink& f) { return f.played; });
  EXPECT_GT(s.size(), 8000u);
  EXPECT_LT(s.size(), 16000u * 4);
  int loudest = 0;
  for (int16_t v : s) loudest = std::max(loudest, std::abs(int(v)));
  EXPECT_GT(loudest, 3000);
}

TEST_F(FliteLibraryTest, TwoTextsAreOneStretchOfSpeech) {
  ASSERT_TRUE(select("kal16") || select("slt"));
  const size_t one = speakAll("One.").size();
  const size_t two = speakAll("Two.").size();
  const size_t before = played();
  engine->speak("One.");
  engine->speak("Two.");
  ASSERT_TRUE(runUntil([&] { return !engine->speaking(); }));
  // Not a word of the second is cut when the first ends (a pause between them may differ).
  EXPECT_GT(played() - before, std::max(one, two) + std::min(one, two) * 3 / 4);
}

TEST_F(FliteLibraryTest, SpeedAndPitchChangeTheSound) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  setRateAndPitch(-7, 0);
  size_t slow = speakAll(text).size();
  setRateAndPitch(7, 0);
  size_t fast = speakAll(text).size();
  EXPECT_GT(slow, fast * 2) << slow << " against " << fast;

  setRateAndPitch(0, -10);  // the lowest pitch
  double low = medianPitch(speakAll(text), lastRate());
  setRateAndPitch(0, 10);  // the highest
  double high = medianPitch(speakAll(text), lastRate());
  EXPECT_GT(high, low * 2) << low << " Hz against " << high << " Hz";
}

TEST_F(FliteLibraryTest, AStopDropsTheRestAndTheNextTextSpeaks) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  std::string text;
  for (int i = 0; i < 40; ++i) text += "This sentence is long enough to keep the synthesiser busy for a while. ";
  sink->setCapacity(16000);  // a second ahead of what is played, as a device would hold
  engine->speak(text);
  ASSERT_TRUE(runUntil([&] { return written() >= 8000; }, false));
  sink->play(4000);
  engine->stop();
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u) << "silent at once";
  EXPECT_FALSE(engine->speaking());
  std::this_thread::sleep_for(300ms);
  const size_t before = written();
  sink->playAll();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(written(), before) << "nothing of the dropped text comes after the stop";
  EXPECT_LT(played(), 16000u * 5);
  loopPump();
  EXPECT_FALSE(engine->speaking()) << "news of the dropped text does not count";

  std::vector<int16_t> after = speakAll("Still here.");
  EXPECT_GT(after.size(), 4000u);
}

TEST_F(FliteLibraryTest, CloseInTheMiddleOfSpeechEndsIt) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Another long sentence that the close has to cut short. ";
  engine->speak(text);
  ASSERT_TRUE(runUntil([&] { return written() >= 2000; }, false));
  engine->close();
  EXPECT_EQ(sink->queued(), 0u) << "its sound went with it";
}

TEST_F(FliteLibraryTest, AnyBytesAtAllAreReadWithoutHarm) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  const std::string texts[] = {every, ".", "...", "\x80 \xA3 \xE9", "caf\xE9 na\xEFve Jos\xE9", "12:30, 45% & 3/4"};
  for (const VoiceInfo& v : allVoices()) {
    ASSERT_TRUE(select(v.name));
    for (const std::string& text : texts) {
      engine->speak(text);
      ASSERT_TRUE(runUntil([&] { return !engine->speaking(); })) << v.name << ": " << text;
    }
  }
}

// Client lines that once corrupted Flite's memory (a long run of punctuation overran its buffer)
// or kept it busy for minutes: each is read, and the next text speaks.
TEST_F(FliteLibraryTest, LongRunsOfPunctuationAreReadAndTheNextTextSpeaks) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  const std::string texts[] = {
      std::string(1000, '!'),  std::string(50000, '!'),           std::string(60000, '.'),
      [] { std::string s; for (int i = 0; i < 25000; ++i) s += "?!"; return s; }(),
      "Wait" + std::string(5000, '?') + " what" + std::string(5000, ')'),
      std::string(2000, '(') + "x" + std::string(2000, '"'),
  };
  for (const std::string& text : texts) {
    engine->speak(text);
    ASSERT_TRUE(runUntil([&] { return !engine->speaking(); })) << text.substr(0, 20);
    EXPECT_GT(speakAll("Still here.").size(), 4000u) << "after " << text.substr(0, 20);
  }
}

TEST_F(FliteLibraryTest, ALongLineOfGarbageSoundsSoonAndAStopCutsItShort) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  // Letters and digits without a sentence end: Flite spells them one by one, and took minutes
  // over such a line before its first sound.
  std::string garbage;
  while (garbage.size() < 25000) garbage += "ab1ab1ab1ab1ab1ab1ab1ab1ab1ab1ab1 " + std::string(300, 'z') + " ";
  engine->speak(garbage);
  ASSERT_TRUE(runUntil([&] { return written() > 0; }, false)) << "no sound yet";
  engine->stop();
  ASSERT_TRUE(runUntil([&] { return !engine->speaking(); }));
  EXPECT_GT(speakAll("Still here.").size(), 4000u);
}

TEST_F(FliteLibraryTest, WithoutASoundDeviceTheTextStillEnds) {
  sink->noDevice = true;
  ASSERT_TRUE(select("kal") || select("slt"));
  engine->speak("Nobody hears this.");
  ASSERT_TRUE(runUntil([&] { return !engine->speaking(); }, false));
  EXPECT_EQ(written(), 0u);
}

TEST_F(FliteLibraryTest, TheEightKilohertzVoiceSpeaksAtItsRate) {
  if (!select("kal")) GTEST_SKIP() << "no kal voice";
  speakAll("Hello.");
  ASSERT_TRUE(select("slt") || select("kal16"));
  speakAll("Hello.");
  std::vector<uint32_t> rates = sink->snapshot([](FakeAudioSink& s) { return s.rates; });
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  EXPECT_EQ(rates, (std::vector<uint32_t>{8000, 16000}));
}

// slt begins every text with a fifth of a second of its own silence: speech starts sooner.
TEST_F(FliteLibraryTest, TheVoicesOwnLeadingSilenceIsCutShort) {
  for (const VoiceInfo& v : allVoices()) {
    ASSERT_TRUE(select(v.name));
    std::vector<int16_t> s = speakAll("Hello.");
    size_t quiet = 0;
    while (quiet < s.size() && std::abs(int(s[quiet])) <= TextSound::kQuietLevel) ++quiet;
    ASSERT_LT(quiet, s.size()) << v.name;
    EXPECT_LE(quiet, lastRate() / 20) << v.name << ": at most 50 ms before the speech";
  }
}

}  // namespace

namespace {

// The longest stretch quieter than `level` between the first and the last louder sample.
size_t longestInnerQuiet(const std::vector<int16_t>& s, int level = 200) {
  size_t longest = 0, run = 0;
  bool begun = false;
  for (int16_t v : s) {
    if (std::abs(v) > level) {
      if (begun) longest = std::max(longest, run);
      begun = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return longest;
}

// A text's first words are an utterance of their own, so that its first sound does not wait for
// the analysis of the whole sentence; the pause the voice puts before the rest is cut, so that the
// sentence does not stop where it was split.
TEST(FliteLibrary, ASentenceSplitAfterItsFirstWordsGoesOnWithoutALongPause) {
  auto library = systemFliteLibrary();
  ASSERT_TRUE(library);
  const std::function<bool()> never = [] { return false; };
  for (size_t voice = 0; voice < library->voices().size(); ++voice) {
    std::vector<int16_t> sound;
    uint32_t rate = 0;
    const FliteSampleSink sink = [&](uint32_t r, const int16_t* samples, size_t count) {
      rate = r;
      sound.insert(sound.end(), samples, samples + count);
      return true;
    };
    library->synthesize(voice, "the boy bought two oranges and a loaf of bread at the bakery", 175,
                        library->voices()[voice].pitch, sink, never);
    ASSERT_GT(rate, 0u);
    EXPECT_LT(longestInnerQuiet(sound), rate / 4) << library->voices()[voice].name << ": no pause of a quarter second";
  }
}

}  // namespace
