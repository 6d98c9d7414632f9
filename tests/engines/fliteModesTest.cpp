// The Flite voices as SAPI 4 modes, synthesising for real into a fake sound device that the test
// plays, with a message queue the test pumps: the order and the thread of the notifications,
// the clamped speed and pitch and their effect on the sound, a reset in the middle of speech.
#include "engines/fliteModes.h"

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

#include "console/OrCrt.h"
#include "console/consolePlatform.h"
#include "synth/waveDevice.h"

namespace {

using namespace std::chrono_literals;

// The sound card: keeps what it is given until the test plays it.
struct Card {
  // Held whenever the device or playAll touches queue, done, heard or rates. The counters below
  // are atomic instead, because the tests poll them without this lock while synthesis is running.
  std::mutex mutex;
  std::deque<WaveHeader*> queue;
  WaveDoneCallback done;
  std::vector<int16_t> heard;  // every sample played, in order
  // One entry for each open that succeeded, so back() is the rate of the latest device and the
  // whole list tells how often devices were opened.
  std::vector<uint32_t> rates;
  std::atomic<int> writes = 0, resets = 0;
  bool openFails = false;

  // Plays everything queued; false when there was nothing.
  bool playAll() {
    // The blocks are taken out under the lock, but their callbacks run after it is released. The
    // mutex is not recursive, so a callback that led back into write() on this thread would
    // otherwise deadlock.
    std::deque<WaveHeader*> taken;
    WaveDoneCallback callback;
    {
      std::lock_guard lock(mutex);
      taken.swap(queue);
      callback = done;
      for (WaveHeader* h : taken) {
        // The length is in bytes and the samples are 16 bits wide, so a block of 640 bytes adds
        // 320 samples.
        auto* s = reinterpret_cast<const int16_t*>(h->data);
        heard.insert(heard.end(), s, s + h->length / 2);
      }
    }
    for (WaveHeader* h : taken) {
      // The flags change before the callback runs, so whoever is told about the block already sees
      // it as done and out of the queue.
      h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
      callback(h);
    }
    return !taken.empty();
  }
};

class CardDevice final : public WaveDevice {
 public:
  explicit CardDevice(Card& card) : card_(card) {}
  // Blocks still queued go back through the callback before the device disappears, so Card's queue
  // keeps no pointer into buffers that their owner may free next.
  ~CardDevice() override { reset(); }
  int open(const WaveFormat& format, WaveDoneCallback done) override {
    std::lock_guard lock(card_.mutex);
    // A refused open leaves no rate and no callback behind and keeps open_ false, so a later
    // reset() is refused too and is not counted.
    if (card_.openFails) return MMSYSERR_NODRIVER;
    card_.rates.push_back(format.rate);
    card_.done = std::move(done);
    open_ = true;
    return MMSYSERR_NOERROR;
  }
  int prepare(WaveHeader* h) override {
    h->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  int write(WaveHeader* h) override {
    std::lock_guard lock(card_.mutex);
    h->flags |= WHDR_INQUEUE;
    card_.queue.push_back(h);
    // Counted after the block is in the queue and under the same lock, so a test that sees writes
    // reach 3 knows that three blocks were really handed over.
    ++card_.writes;
    return MMSYSERR_NOERROR;
  }
  int unprepare(WaveHeader*) override { return MMSYSERR_NOERROR; }
  int reset() override {
    // close() leaves open_ set, so the reset made by the destructor counts as well. Tests should
    // therefore compare resets with a lower bound, not an exact number.
    if (!open_) return MMSYSERR_INVALHANDLE;
    std::deque<WaveHeader*> dropped;
    WaveDoneCallback callback;
    {
      std::lock_guard lock(card_.mutex);
      ++card_.resets;
      dropped.swap(card_.queue);
      callback = card_.done;
    }
    // Dropped blocks return through the same callback as played ones but add nothing to heard,
    // which is how a test tells sound that was played from sound that was thrown away. As in
    // playAll, the lock is already released here.
    for (WaveHeader* h : dropped) callback(h);
    return MMSYSERR_NOERROR;
  }
  int close() override { return MMSYSERR_NOERROR; }

 private:
  Card& card_;
  bool open_ = false;
};

// The thread's message queue; any thread may post.
class Queue final : public ConsolePlatform {
 public:
  bool createWindow(const std::string&, int, int) override { return true; }
  void destroyWindow() override {}
  void* windowHandle() override { return this; }
  void showWindow(bool) override {}
  void setTitle(const std::string&) override {}
  bool peekMessage(ConsoleMessage& m) override {
    std::lock_guard lock(mutex_);
    // An empty queue answers false at once and leaves m as it was; there is no waiting for a
    // message. Messages leave from the front and enter at the back, so they arrive in the order in
    // which they were posted.
    if (queue_.empty()) return false;
    m = queue_.front();
    queue_.pop_front();
    return true;
  }
  bool postMessage(const ConsoleMessage& m) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(m);
    return true;
  }
  void sleep(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void beep() override {}

 private:
  std::mutex mutex_;
  std::deque<ConsoleMessage> queue_;
};

// Records the notifications, and the thread each came on.
struct Heard {
  // There is no lock here: this relies on the notifications arriving on the thread that reads
  // them, and the set of thread ids lets a test check exactly that.
  std::vector<std::string> events;
  std::set<std::thread::id> threads;
  void add(const char* e) {
    events.push_back(e);
    threads.insert(std::this_thread::get_id());
  }
  int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};

// One of these goes with each text, while NotifySink is registered once per selected mode. Both
// write into the same Heard, so events from the two interfaces form a single sequence whose order
// can be compared. Bookmarks and word positions are ignored to keep that sequence exact.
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

// The mode fields are arrays of fixed size. strnlen stops at the end of the array, so a name that
// fills it without a closing zero is still read correctly.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A rough pitch: the median over loud frames of the autocorrelation peak between 50 and 400 Hz.
double medianPitch(const std::vector<int16_t>& s, uint32_t rate) {
  // A frame lasts 40 ms, which is 640 samples at 16000 Hz and 320 at 8000 Hz. That holds two
  // periods of the lowest pitch looked for, 50 Hz.
  const size_t frame = rate / 25;
  std::vector<double> found;
  // Frames overlap by half. A recording no longer than one frame gives no frame at all, and the
  // result is then 0.
  for (size_t start = 0; start + frame < s.size(); start += frame / 2) {
    double energy = 0;
    for (size_t i = 0; i < frame; ++i) energy += double(s[start + i]) * s[start + i];
    // A mean square of 1e6 is an effective amplitude of 1000, so silence and faint sounds are left
    // out of the median.
    if (energy / frame < 1e6) continue;
    size_t best = 0;
    double bestValue = 0;
    // The lag is the length of a period in samples. At 16000 Hz it runs from 40 (400 Hz) to 320
    // (50 Hz), and a best lag of 80 means 200 Hz.
    for (size_t lag = rate / 400; lag <= rate / 50; ++lag) {
      double c = 0;
      // A longer lag adds up fewer products, which lowers its sum a little. This favours the true
      // period over its multiples, which would match almost as well and report half the pitch or
      // less.
      for (size_t i = 0; i + lag < frame; ++i) c += double(s[start + i]) * s[start + i + lag];
      if (c > bestValue) bestValue = c, best = lag;
    }
    // The peak must reach half the energy of the frame. Noisy sounds such as an "s" do not repeat
    // themselves well enough and are skipped.
    if (best && bestValue > 0.5 * energy) found.push_back(double(rate) / best);
  }
  if (found.empty()) return 0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

class FliteModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both fakes are installed before the platform is made, so nothing created through it can
    // reach a real window or sound card.
    setConsolePlatform(std::make_unique<Queue>());
    setWaveDeviceFactory([this] { return std::make_unique<CardDevice>(card); });
    platform = makeFlitePlatform();
    audio = platform->CreateAudioDest();
    modes = platform->CreateEnum();
    ASSERT_TRUE(modes) << "this machine has no Flite voice";
  }
  void TearDown() override {
    // The instance goes first, while the fake device factory and message queue are still in place,
    // because releasing it in the middle of speech still uses them. The factory has to be removed
    // here as well, since it captured this fixture.
    central.reset();
    audio.reset();
    setWaveDeviceFactory({});
    setConsolePlatform(makeSdlConsolePlatform());
  }

  std::vector<TTSMODEINFOA> allModes() {
    std::vector<TTSMODEINFOA> all;
    modes->Reset();
    TTSMODEINFOA m;
    // Next also succeeds past the end, so its result alone would keep the loop going for ever; a
    // fetched count other than 1 is what ends it.
    uint32_t fetched = 0;
    while (modes->Next(1, &m, &fetched) && fetched == 1) all.push_back(m);
    return all;
  }

  // Selects the mode whose speaker is `name`; false when the machine lacks that voice.
  bool select(const std::string& name) {
    for (const TTSMODEINFOA& m : allModes()) {
      if (fieldText(m.szSpeaker, TTSI_NAMELEN) == name) {
        // The old instance is released before the new one is made, so two are not alive at once.
        // When no voice has the name this is not reached, and an earlier selection stays in place.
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
    // The size counts the closing zero. A failed ASSERT leaves only this helper and not the test
    // that called it, so the test would go on to its own wait.
    ASSERT_TRUE(central->TextData(CHARSET_TEXT, 0, text.c_str(), text.size() + 1, std::make_shared<BufSink>(heard)));
  }

  // Pumps and plays until `done` holds; false after ten seconds.
  template <class Pred>
  bool runUntil(Pred done, bool play = true) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      consolePump();
      // The condition is checked after pumping and before playing, so once it holds no further
      // block is played. With play false the blocks pile up in the card, which holds speech in its
      // middle.
      if (done()) return true;
      if (play) card.playAll();
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Speaks the text and answers every sample heard.
  std::vector<int16_t> speakAll(const std::string& text) {
    // Starting from empty records is what makes the count of one AudioStop refer to this text.
    // Earlier speech must have ended first, since heard is cleared without the lock.
    card.heard.clear();
    heard.events.clear();
    say(text);
    EXPECT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; })) << text;
    return card.heard;
  }

  // Card and Heard are declared first and so destroyed last: the devices and sinks keep plain
  // references to them.
  Card card;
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
  // No two modes share a speaker. select() depends on this, as it takes the first mode whose name
  // matches.
  EXPECT_EQ(speakers.size(), all.size());
  if (speakers.count("slt")) {
    EXPECT_EQ(fieldText(all[0].szSpeaker, TTSI_NAMELEN), "slt") << "the clearest voice comes first";
    EXPECT_EQ(all[0].wGender, GENDER_FEMALE);
  }

  TTSMODEINFOA untouched;
  setModeText(untouched.szSpeaker, "untouched");
  // The enumerator is already at its end, since allModes() ran it out. Starting from 7 shows that
  // the call itself wrote the 0.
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
    // Speed and pitch are read before anything is set, so these are the voice's defaults, which
    // the clamped limits below have to enclose.
    a->SpeedGet(speed);
    a->PitchGet(pitch);
    EXPECT_GE(speed, kFliteSpeedMin) << speaker;
    EXPECT_LE(speed, kFliteSpeedMax) << speaker;
    a->SpeedSet(0);
    a->SpeedGet(probe);
    EXPECT_EQ(probe, kFliteSpeedMin) << speaker;
    a->SpeedSet(0xFFFFFFFF);
    a->SpeedGet(probe);
    EXPECT_EQ(probe, kFliteSpeedMax) << speaker;
    a->SpeedSet(150);
    a->SpeedGet(probe);
    EXPECT_EQ(probe, 150u) << speaker;
    a->PitchSet(0);
    a->PitchGet(low);
    a->PitchSet(0xFFFF);
    a->PitchGet(high);
    EXPECT_LE(low, pitch) << speaker;
    EXPECT_GE(high, pitch) << speaker;
    // Together with the two checks above, equal limits mean that both ends are the default pitch
    // itself. The other voices must have room on either side of it.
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
  EXPECT_GT(card.writes, 0) << "synthesis runs off the main thread";
  // One pump delivers what has gathered so far. No block has been played yet, so the text has
  // started but cannot be done.
  consolePump();
  ASSERT_GE(heard.events.size(), 2u);
  EXPECT_EQ(heard.events[0], "TextDataStarted");
  EXPECT_EQ(heard.events[1], "AudioStart");
  EXPECT_EQ(heard.count("TextDataDone"), 0) << "done only once its sound has been played";
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  EXPECT_EQ(heard.events,
            (std::vector<std::string>{"TextDataStarted", "AudioStart", "TextDataDone", "AudioStop"}));
  EXPECT_EQ(heard.threads, (std::set<std::thread::id>{std::this_thread::get_id()}));

  // The samples are speech: a second or so of them, far from silence.
  const auto& s = card.heard;
  // At 16000 Hz these bounds are half a second and four seconds; at 8000 Hz, one second and eight.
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
  // Two starts, one AudioStart, two ends and one AudioStop make six. The second start and
  // AudioStart may come in either order, so only the first event and the last three are fixed.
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
  // Three times the speed would ideally take a third of the samples. Asking for less than half
  // leaves room for parts that do not shrink evenly.
  EXPECT_GT(slow, fast * 2) << slow << " against " << fast;

  a->SpeedSet(200);
  a->PitchSet(0);
  // The compiler may read rates.back() before speakAll runs. That does no harm, because the same
  // voice has already spoken above and left its rate there.
  double low = medianPitch(speakAll(text), card.rates.back());
  a->PitchSet(0xFFFF);
  double high = medianPitch(speakAll(text), card.rates.back());
  EXPECT_GT(high, low * 2) << low << " Hz against " << high << " Hz";
}

TEST_F(FliteModes, AResetDropsTheRestAndTheNextTextSpeaks) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  std::string text;
  for (int i = 0; i < 40; ++i) text += "This sentence is long enough to keep the synthesiser busy for a while. ";
  say(text);
  // Nothing is played while waiting, so the reset comes when part of the text has been written and
  // much of it is still to be synthesised.
  ASSERT_TRUE(runUntil([&] { return card.writes >= 3; }, false));
  card.playAll();
  ASSERT_TRUE(central->AudioReset());
  EXPECT_GE(card.resets, 1);
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  EXPECT_EQ(heard.count("TextDataDone"), 1);
  std::this_thread::sleep_for(300ms);
  int writes = card.writes;
  // Playing whatever is left would give a synthesiser that was still running the room to write
  // more, so an unchanged count after another pause means that it really stopped.
  card.playAll();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(card.writes, writes) << "nothing of the dropped text comes after the reset";
  // Five seconds at 16000 Hz, far less than forty sentences would take.
  EXPECT_LT(card.heard.size(), 16000u * 5);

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
  ASSERT_TRUE(runUntil([&] { return card.writes >= 2; }, false));
  central.reset();
  // The lock lasts to the end of the test body and is gone before TearDown runs.
  std::lock_guard lock(card.mutex);
  EXPECT_TRUE(card.queue.empty()) << "its blocks came back before it went";
}

TEST_F(FliteModes, AnyBytesAtAllAreReadWithoutHarm) {
  std::string every;
  // Zero is left out because it would end the text.
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  const std::string texts[] = {every, ".", "...", "\x80 \xA3 \xE9", "caf\xE9 na\xEFve Jos\xE9", "12:30, 45% & 3/4"};
  // select() runs the shared enumerator again on every pass. The loop is not disturbed, since
  // allModes() returned a separate list.
  for (const TTSMODEINFOA& m : allModes()) {
    ASSERT_TRUE(select(fieldText(m.szSpeaker, TTSI_NAMELEN)));
    for (const std::string& text : texts) {
      heard.events.clear();
      say(text);
      ASSERT_TRUE(runUntil([&] { return heard.count("TextDataDone") == 1; })) << text;
    }
  }
}

// Client lines that once corrupted Flite's memory (a long run of punctuation overran its buffer)
// or kept it busy for minutes: each is read, and the next text speaks.
TEST_F(FliteModes, LongRunsOfPunctuationAreReadAndTheNextTextSpeaks) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  const std::string texts[] = {
      std::string(1000, '!'),  std::string(50000, '!'),           std::string(60000, '.'),
      [] { std::string s; for (int i = 0; i < 25000; ++i) s += "?!"; return s; }(),
      "Wait" + std::string(5000, '?') + " what" + std::string(5000, ')'),
      std::string(2000, '(') + "x" + std::string(2000, '"'),
  };
  for (const std::string& text : texts) {
    heard.events.clear();
    say(text);
    ASSERT_TRUE(runUntil([&] { return heard.count("TextDataDone") == 1; })) << text.substr(0, 20);
    // At 16000 Hz, 4000 samples are a quarter of a second: enough to show that the same instance
    // still speaks after the difficult text.
    EXPECT_GT(speakAll("Still here.").size(), 4000u) << "after " << text.substr(0, 20);
  }
}

TEST_F(FliteModes, ALongLineOfGarbageSoundsSoonAndAResetCutsItShort) {
  ASSERT_TRUE(select("slt") || select("kal16"));
  // Letters and digits without a sentence end: Flite spells them one by one, and took minutes
  // over such a line before its first sound.
  std::string garbage;
  while (garbage.size() < 25000) garbage += "ab1ab1ab1ab1ab1ab1ab1ab1ab1ab1ab1 " + std::string(300, 'z') + " ";
  say(garbage);
  // The ten seconds of runUntil are the measure of "soon" here. The block stays unplayed, so the
  // reset meets a device that still holds sound.
  ASSERT_TRUE(runUntil([&] { return card.writes >= 1; }, false)) << "no sound yet";
  ASSERT_TRUE(central->AudioReset());
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  EXPECT_GT(speakAll("Still here.").size(), 4000u);
}

TEST_F(FliteModes, WithoutASoundDeviceTheTextStillEnds) {
  // Notifications must not hang on the device: with every open refused, a client that waits for
  // AudioStop still gets it, although no block was ever written.
  card.openFails = true;
  ASSERT_TRUE(select("kal") || select("slt"));
  say("Nobody hears this.");
  ASSERT_TRUE(runUntil([&] { return heard.count("AudioStop") == 1; }));
  EXPECT_EQ(heard.count("TextDataDone"), 1);
  EXPECT_EQ(card.writes, 0);
}

TEST_F(FliteModes, TheEightKilohertzVoiceOpensTheDeviceAtItsRate) {
  if (!select("kal")) GTEST_SKIP() << "no kal voice";
  speakAll("Hello.");
  ASSERT_TRUE(select("slt") || select("kal16"));
  speakAll("Hello.");
  // The exact list also shows that each voice opened its device once, and that the second did not
  // go on with the rate of the first.
  EXPECT_EQ(card.rates, (std::vector<uint32_t>{8000, 16000}));
}

}  // namespace
