// The Flite voices as SAPI 4 modes, synthesising for real into a fake audio sink that the test
// plays, with the main thread's loop pumped by the test: the order and the thread of the
// notifications, the clamped speed and pitch and their effect on the sound, a reset in the middle
// of speech.
#include "engines/fliteLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/eventLoop.h"
#include "support/fakeAudioSink.h"

namespace {

using namespace std::chrono_literals;

// Records the notifications, and the thread each came on.
struct Heard {
  std::vector<std::string> events;
  std::set<std::thread::id> threads;
  void add(const char* e) {
    events.push_back(e);
    threads.insert(std::this_thread::get_id());
  }
  int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};

class BufSink final : public ITTSBufNotifySink {
 public:
  explicit BufSink(Heard& heard) : heard_(heard) {}
  void TextDataDone(uint64_t, uint32_t) override { heard_.add("TextDataDone"); }
  void TextDataStarted(uint64_t) override { heard_.add("TextDataStarted"); }
  void BookMark(uint64_t, uint32_t) override {}
  void WordPosition(uint64_t, uint32_t) override {}

 private:
  Heard& heard_;
};

class NotifySink final : public ITTSNotifySinkA {
 public:
  explicit NotifySink(Heard& heard) : heard_(heard) {}
  void AttribChanged(uint32_t) override {}
  void AudioStart(uint64_t) override { heard_.add("AudioStart"); }
  void AudioStop(uint64_t) override { heard_.add("AudioStop"); }
  void Visual(uint64_t, char, char, uint32_t) override {}

 private:
  Heard& heard_;
};

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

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

class FliteModes : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = makeFlitePlatform();
    audio = platform->CreateAudioDest();
    modes = platform->CreateEnum();
    ASSERT_TRUE(modes) << "this machine has no Flite voice";
  }
  void TearDown() override {
    central.reset();
    audio.reset();
  }

  std::vector<TTSMODEINFOA> allModes() {
    std::vector<TTSMODEINFOA> all;
    modes->Reset();
    TTSMODEINFOA m;
    uint32_t fetched = 0;
    while (modes->Next(1, &m, &fetched) && fetched == 1) all.push_back(m);
    return all;
  }

  // Selects the mode whose speaker is `name`; false when the machine lacks that voice.
  bool select(const std::string& name) {
    for (const TTSMODEINFOA& m : allModes()) {
      if (fieldText(m.szSpeaker, TTSI_NAMELEN) == name) {
        central.reset();
        if (!modes->Select(m.gModeID, central, audio) || !central) return false;
        uint32_t key = 0;
        central->Register(std::make_shared<NotifySink>(heard), key);
        return true;
      }
    }
    return false;
  }

  void say(const std::string& text) {
    ASSERT_TRUE(central->TextData(CHARSET_TEXT, 0, text.c_str(), text.size() + 1, std::make_shared<BufSink>(heard)));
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

  // Speaks the text and answers every sample heard.
  std::vector<int16_t> speakAll(const std::string& text) {
    const size_t before = played();
    heard.events.clear();
    say(text);
    EXPECT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; })) << text;
    return sink->snapshot([&](FakeAudioSink& s) { return std::vector<int16_t>(s.played.begin() + before, s.played.end()); });
  }

  size_t written() { return sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }); }
  size_t played() { return sink->snapshot([](FakeAudioSink& s) { return s.played.size(); }); }
  uint32_t lastRate() { return sink->snapshot([](FakeAudioSink& s) { return s.rates.empty() ? 0u : s.rates.back(); }); }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
  Heard heard;
  std::shared_ptr<Sapi4Platform> platform;
  std::shared_ptr<IAudioMultiMediaDevice> audio;
  std::unique_ptr<ITTSEnumA> modes;
  std::unique_ptr<ITTSCentralA> central;
};

TEST_F(FliteModes, EveryVoiceIsAnEnglishModeWithItsOwnIdentifier) {
  std::vector<TTSMODEINFOA> all = allModes();
  ASSERT_FALSE(all.empty());
  std::set<std::string> speakers;
  for (const TTSMODEINFOA& m : all) {
    std::string speaker = fieldText(m.szSpeaker, TTSI_NAMELEN);
    speakers.insert(speaker);
    EXPECT_EQ(m.language.LanguageID, 0x0409) << speaker;
    EXPECT_EQ(fieldText(m.szProductName, TTSI_NAMELEN), "Flite");
    EXPECT_EQ(fieldText(m.szMfgName, TTSI_NAMELEN), "Carnegie Mellon University");
    EXPECT_NE(fieldText(m.szModeName, TTSI_NAMELEN).find(speaker), std::string::npos);
    EXPECT_TRUE(m.wGender == GENDER_FEMALE || m.wGender == GENDER_MALE) << speaker;
    EXPECT_EQ(m.wAge, TTSAGE_ADULT);
    for (const TTSMODEINFOA& other : all) {
      if (&other != &m) {
        EXPECT_FALSE(other.gModeID == m.gModeID) << speaker;
      }
    }
  }
  EXPECT_EQ(speakers.size(), all.size());
  if (speakers.count("slt")) {
    EXPECT_EQ(fieldText(all[0].szSpeaker, TTSI_NAMELEN), "slt") << "the clearest voice comes first";
    EXPECT_EQ(all[0].wGender, GENDER_FEMALE);
  }

  TTSMODEINFOA untouched;
  setModeText(untouched.szSpeaker, "untouched");
  uint32_t fetched = 7;
  EXPECT_TRUE(modes->Next(1, &untouched, &fetched)) << "past the end succeeds";
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(fieldText(untouched.szSpeaker, TTSI_NAMELEN), "untouched");

  GUID unknown;
  unknown.Data1 = 12345;
  EXPECT_FALSE(modes->Select(unknown, central, audio));
  EXPECT_FALSE(modes->Select(all[0].gModeID, central, nullptr)) << "no audio destination";
}

TEST_F(FliteModes, SpeedAndPitchAreClampedToTheModesLimits) {
  for (const TTSMODEINFOA& m : allModes()) {
    std::string speaker = fieldText(m.szSpeaker, TTSI_NAMELEN);
    central.reset();
    ASSERT_TRUE(modes->Select(m.gModeID, central, audio));
    ITTSAttributesA* a = central->QueryAttributes();
    ASSERT_TRUE(a);
    uint32_t speed = 0, probe = 0;
    uint16_t pitch = 0, low = 0, high = 0;
    a->SpeedGet(speed);
    a->PitchGet(pitch);
    uint32_t lowest = 0, highest = 0;
    a->SpeedSet(0);
    a->SpeedGet(lowest);
    a->SpeedSet(0xFFFFFFFF);
    a->SpeedGet(highest);
    // The voice's own speed is the middle of its range: the server's rate 0.
    EXPECT_EQ(lowest, fliteSpeedMin(speed)) << speaker;
    EXPECT_EQ(highest, fliteSpeedMax(speed)) << speaker;
    EXPECT_EQ(lowest + highest, 2 * speed) << speaker;
    EXPECT_GE(lowest, 40u) << speaker;
    EXPECT_LE(lowest, 70u) << speaker;
    EXPECT_GE(highest, 280u) << speaker;
    a->SpeedSet(150);
    a->SpeedGet(probe);
    EXPECT_EQ(probe, 150u) << speaker;
    a->PitchSet(0);
    a->PitchGet(low);
    a->PitchSet(0xFFFF);
    a->PitchGet(high);
    EXPECT_LE(low, pitch) << speaker;
    EXPECT_GE(high, pitch) << speaker;
    if (speaker == "rms") {
      EXPECT_EQ(low, high) << "rms cannot change its pitch";
    } else {
      EXPECT_GT(low, 30) << speaker;
      EXPECT_LT(low, pitch) << speaker;
      EXPECT_GT(high, pitch) << speaker;
      EXPECT_LT(high, 400) << speaker;
    }
  }
}

TEST_F(FliteModes, NotificationsComeInOrderOnTheMainThreadOnlyWhenItPumps) {
  ASSERT_TRUE(select("slt") || select("kal16") || select("kal"));
  say("Hello there.");
  std::this_thread::sleep_for(300ms);  // synthesis runs on meanwhile
  EXPECT_TRUE(heard.events.empty()) << "nothing reaches the sinks before the main thread pumps";
  EXPECT_GT(written(), 0u) << "synthesis runs off the main thread";
  loopPump();
  ASSERT_GE(heard.events.size(), 2u);
  EXPECT_EQ(heard.events[0], "TextDataStarted");
  EXPECT_EQ(heard.events[1], "AudioStart");
  EXPECT_EQ(heard.count("TextDataDone"), 0) << "done only once its sound has been played";
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{"TextDataStarted", "AudioStart", "TextDataDone", "AudioStop"}));
  EXPECT_EQ(heard.threads, (std::set<std::thread::id>{std::this_thread::get_id()}));

  // The samples are speech: a second or so of them, far from silence.
  const auto s = sink->snapshot([](FakeAudioSink& f) { return f.played; });
  EXPECT_GT(s.size(), 8000u);
  EXPECT_LT(s.size(), 16000u * 4);
  int loudest = 0;
  for (int16_t v : s) loudest = std::max(loudest, std::abs(int(v)));
  EXPECT_GT(loudest, 3000);
}

TEST_F(FliteModes, TwoTextsSoundAsOneStretchOfAudio) {
  ASSERT_TRUE(select("kal16") || select("slt"));
  say("One.");
  say("Two.");
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  // The audio may start before the second text is handed over; it does not stop in between.
  EXPECT_EQ(heard.events.front(), "TextDataStarted");
  EXPECT_EQ(heard.count("TextDataStarted"), 2);
  EXPECT_EQ(heard.count("AudioStart"), 1);
  ASSERT_EQ(heard.events.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(heard.events.end() - 3, heard.events.end()),
            (std::vector<std::string>{"TextDataDone", "TextDataDone", "AudioStop"}));
}

TEST_F(FliteModes, SpeedAndPitchChangeTheSound) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  ITTSAttributesA* a = central->QueryAttributes();
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  a->SpeedSet(100);
  size_t slow = speakAll(text).size();
  a->SpeedSet(300);
  size_t fast = speakAll(text).size();
  EXPECT_GT(slow, fast * 2) << slow << " against " << fast;

  a->SpeedSet(200);
  a->PitchSet(0);
  double low = medianPitch(speakAll(text), lastRate());
  a->PitchSet(0xFFFF);
  double high = medianPitch(speakAll(text), lastRate());
  EXPECT_GT(high, low * 2) << low << " Hz against " << high << " Hz";
}

TEST_F(FliteModes, AResetDropsTheRestAndTheNextTextSpeaks) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  std::string text;
  for (int i = 0; i < 40; ++i) text += "This sentence is long enough to keep the synthesiser busy for a while. ";
  sink->setCapacity(16000);  // a second ahead of what is played, as a device would hold
  say(text);
  ASSERT_TRUE(runUntil([&] { return written() >= 8000; }, false));
  sink->play(4000);
  ASSERT_TRUE(central->AudioReset());
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u) << "silent at once";
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  EXPECT_EQ(heard.count("TextDataDone"), 1);
  std::this_thread::sleep_for(300ms);
  const size_t before = written();
  sink->playAll();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(written(), before) << "nothing of the dropped text comes after the reset";
  EXPECT_LT(played(), 16000u * 5);

  std::vector<int16_t> after = speakAll("Still here.");
  EXPECT_GT(after.size(), 4000u);
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{"TextDataStarted", "AudioStart", "TextDataDone", "AudioStop"}));
}

TEST_F(FliteModes, ReleasingAnInstanceInTheMiddleOfSpeechEndsIt) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Another long sentence that the release has to cut short. ";
  say(text);
  ASSERT_TRUE(runUntil([&] { return written() >= 2000; }, false));
  central.reset();
  EXPECT_EQ(sink->queued(), 0u) << "its sound went with it";
}

TEST_F(FliteModes, AnyBytesAtAllAreReadWithoutHarm) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  const std::string texts[] = {every, ".", "...", "\x80 \xA3 \xE9", "caf\xE9 na\xEFve Jos\xE9", "12:30, 45% & 3/4"};
  for (const TTSMODEINFOA& m : allModes()) {
    ASSERT_TRUE(select(fieldText(m.szSpeaker, TTSI_NAMELEN)));
    for (const std::string& text : texts) {
      heard.events.clear();
      say(text);
      ASSERT_TRUE(runUntil([&] { return heard.count("TextDataDone") == 1; })) << text;
    }
  }
}

TEST_F(FliteModes, WithoutASoundDeviceTheTextStillEnds) {
  sink->noDevice = true;
  ASSERT_TRUE(select("kal") || select("slt"));
  say("Nobody hears this.");
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }, false));
  EXPECT_EQ(heard.count("TextDataDone"), 1);
  EXPECT_EQ(written(), 0u);
}

TEST_F(FliteModes, TheEightKilohertzVoiceSpeaksAtItsRate) {
  if (!select("kal")) GTEST_SKIP() << "no kal voice";
  speakAll("Hello.");
  ASSERT_TRUE(select("slt") || select("kal16"));
  speakAll("Hello.");
  std::vector<uint32_t> rates = sink->snapshot([](FakeAudioSink& s) { return s.rates; });
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  EXPECT_EQ(rates, (std::vector<uint32_t>{8000, 16000}));
}

// slt begins every text with a fifth of a second of its own silence: speech starts sooner.
TEST_F(FliteModes, TheVoicesOwnLeadingSilenceIsCutShort) {
  for (const TTSMODEINFOA& m : allModes()) {
    const std::string speaker = fieldText(m.szSpeaker, TTSI_NAMELEN);
    ASSERT_TRUE(select(speaker));
    std::vector<int16_t> s = speakAll("Hello.");
    size_t quiet = 0;
    while (quiet < s.size() && std::abs(int(s[quiet])) <= TextSound::kQuietLevel) ++quiet;
    ASSERT_LT(quiet, s.size()) << speaker;
    EXPECT_LE(quiet, lastRate() / 20) << speaker << ": at most 50 ms before the speech";
  }
}

}  // namespace
