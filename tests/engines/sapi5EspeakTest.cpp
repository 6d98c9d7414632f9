// The eSpeak NG voice object over the real library, playing into a device the test controls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "engines/espeakVoice.h"
#include "synth/waveDevice.h"

namespace {

using namespace std::chrono_literals;

// Sets environment variables for one scope and puts the old values back.
class Environment {
 public:
  // A null value removes the variable. Each name should be listed once: the old values are put
  // back in the order given, so for a repeated name the value set in between would be the one that
  // stays.
  Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied because setenv may invalidate the pointer from getenv. An empty
      // optional means the variable was not set, which differs from being set to an empty string.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
  }
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The other two variables are removed because either would win over LANG. The caller must keep the
// result in a named variable, since the old values return as soon as it is destroyed.
Environment locale(const char* lang) { return {{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", lang}}; }

// The device's side, shared with the test: blocks wait in the queue until the test plays them,
// or are played as soon as written when autoPlay is on.
struct DeviceState {
  // done is called with this mutex held, from playAll as well as from write and reset. The mutex
  // is not recursive, so the callback must not call back into the device.
  std::mutex mutex;
  std::atomic<bool> autoPlay = false;
  int openResult = MMSYSERR_NOERROR;
  // Counts attempts, including those that openResult makes fail.
  std::atomic<int> opens = 0;
  std::atomic<int> resets = 0;
  std::atomic<int> closes = 0;
  WaveFormat format;
  WaveDoneCallback done;
  // The headers belong to the voice; the queue only points at them until they are played or
  // dropped.
  std::deque<WaveHeader*> queue;
  std::vector<int16_t> played;
  std::atomic<size_t> dropped = 0;  // bytes

  // The caller must hold the mutex, as both playAll and write do. The in-queue flag is cleared
  // before done runs, because unprepare refuses a block that still carries it.
  void playOne(WaveHeader* h) {
    auto* samples = reinterpret_cast<const int16_t*>(h->data);
    played.insert(played.end(), samples, samples + h->length / 2);
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    done(h);
  }
  void playAll() {
    std::lock_guard lock(mutex);
    while (!queue.empty()) {
      WaveHeader* h = queue.front();
      queue.pop_front();
      playOne(h);
    }
  }
  size_t queuedBytes() {
    std::lock_guard lock(mutex);
    size_t bytes = 0;
    for (WaveHeader* h : queue) bytes += h->length;
    return bytes;
  }
  size_t playedCount() {
    std::lock_guard lock(mutex);
    return played.size();
  }
};

// Devices share the state instead of owning it, so the counters run on across several devices and
// can still be read after the voice and its device are gone.
class TestDevice final : public WaveDevice {
 public:
  explicit TestDevice(std::shared_ptr<DeviceState> state) : s_(std::move(state)) {}
  int open(const WaveFormat& format, WaveDoneCallback done) override {
    std::lock_guard lock(s_->mutex);
    ++s_->opens;
    if (s_->openResult != MMSYSERR_NOERROR) return s_->openResult;
    s_->format = format;
    s_->done = std::move(done);
    return MMSYSERR_NOERROR;
  }
  int prepare(WaveHeader* h) override {
    h->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  int write(WaveHeader* h) override {
    std::lock_guard lock(s_->mutex);
    EXPECT_TRUE(h->flags & WHDR_PREPARED);
    h->flags |= WHDR_INQUEUE;
    // With autoPlay on, the block is finished and done has been called before write returns, on
    // the thread that writes.
    if (s_->autoPlay) s_->playOne(h);
    else s_->queue.push_back(h);
    return MMSYSERR_NOERROR;
  }
  int unprepare(WaveHeader* h) override {
    std::lock_guard lock(s_->mutex);
    // This and the check in close hold the voice to the rules of the wave interface: a block still
    // in the queue cannot be unprepared, and a device cannot be closed before its blocks are back.
    if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  int reset() override {
    std::lock_guard lock(s_->mutex);
    ++s_->resets;
    while (!s_->queue.empty()) {
      WaveHeader* h = s_->queue.front();
      s_->queue.pop_front();
      // Only the byte count is kept and nothing is added to played, so sound thrown away can be
      // told from sound that was heard.
      s_->dropped += h->length;
      h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
      s_->done(h);
    }
    return MMSYSERR_NOERROR;
  }
  int close() override {
    std::lock_guard lock(s_->mutex);
    ++s_->closes;
    EXPECT_TRUE(s_->queue.empty()) << "closed while playing";
    return s_->queue.empty() ? MMSYSERR_NOERROR : WAVERR_STILLPLAYING;
  }

 private:
  std::shared_ptr<DeviceState> s_;
};

// Polls every 5 ms. The condition is tested first, so one that already holds succeeds without any
// waiting, and it runs on the calling thread.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

int16_t loudest(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return static_cast<int16_t>(peak);
}

std::string attribute(const Sapi5VoiceToken& token, const char* name) {
  std::string value;
  // The marker tells an attribute that is missing from one that is present but empty.
  return token.getAttribute(name, value) ? value : "(none)";
}

// The last literal is split because a hexadecimal escape takes in every hex digit after it, and
// the "d" of "dio" would become part of the character.
const char* const kSentence = "Bom dia. Este \xE9 um teste do servidor de fala, com uma frase de tamanho m\xE9" "dio.";
// Long enough that synthesis is still waiting for the device when a test purges the text or
// releases the voice.
const char* const kLongText =
    "Era uma vez um servidor de fala que lia em voz alta tudo o que lhe mandavam, linha por linha, "
    "sem nunca se cansar, de manh\xE3 \xE0 noite, enquanto houvesse texto para ler e algu\xE9m para ouvir.";
// speak returns at once with these flags, and the text is not parsed as markup.
constexpr uint32_t kAsync = SVSFlagsAsync | SVSFIsNotXML;

class EspeakVoiceTest : public testing::Test {
 protected:
  void SetUp() override {
    device = std::make_shared<DeviceState>();
    // The factory holds its own reference to the state, so a device made late still finds it
    // alive. TearDown removes the factory so that it does not reach into other tests.
    setWaveDeviceFactory([d = device] { return std::make_unique<TestDevice>(d); });
  }
  void TearDown() override { setWaveDeviceFactory({}); }

  std::unique_ptr<Sapi5VoiceObject> brazilianVoice() {
    // Under this locale Brazilian Portuguese is first in the list, so front() is the wanted voice.
    // The variables are restored on return, which is why the voice is chosen here and not by the
    // caller.
    Environment env = locale("pt_BR.UTF-8");
    auto voice = makeEspeakVoice();
    if (voice) voice->setVoice(voice->getVoices().front());
    return voice;
  }

  // Samples of one text spoken to the end at the given rate.
  size_t spokenLength(Sapi5VoiceObject& voice, const std::string& text, int32_t rate) {
    // autoPlay and the rate both stay as set after the call. A test that needs blocks to wait in
    // the queue has to do that part before it measures anything with this.
    device->autoPlay = true;
    EXPECT_TRUE(voice.setRate(rate));
    // played keeps growing over a test, so the length of one text is the difference between the
    // counts before and after it.
    size_t before = device->playedCount();
    voice.speak(text, SVSFIsNotXML);  // returns once spoken
    return device->playedCount() - before;
  }

  std::shared_ptr<DeviceState> device;
};

TEST(EspeakTables, LanguageIdentifiers) {
  // The tags of a voice are listed with the preferred one first. "en-gb-x-rp" still ends at
  // British English and "en-us-nyc" at American English, while "hyw" gets its identifier although
  // only the later "hy" names plain Armenian. A language without an identifier of its own, and an
  // empty list, give 0x1000.
  struct Case {
    std::vector<std::string> languages;
    int32_t id;
  } cases[] = {
      {{"pt-br", "pt"}, 0x0416},
      {{"pt", "pt-pt"}, 0x0816},
      {{"en-us", "en"}, 0x0409},
      {{"en-gb", "en"}, 0x0809},
      {{"en-gb-x-rp", "en-gb", "en"}, 0x0809},
      {{"en-us-nyc"}, 0x0409},
      {{"en-029", "en"}, 0x2409},
      {{"es-419", "es-mx", "es"}, 0x580A},
      {{"hyw", "hy-arevmda", "hy"}, 0x042B},
      {{"cmn-latn-pinyin", "zh-cmn", "zh"}, 0x0804},
      {{"de"}, 0x0407},
      {{"eo"}, 0x1000},
      {{}, 0x1000},
  };
  for (const Case& c : cases) EXPECT_EQ(espeakLanguageId(c.languages), c.id) << testing::PrintToString(c.languages);
}

TEST(EspeakTables, RateStepsAreOneFactorFromAThirdToThreeTimesWithinTheLimits) {
  // The speed is normal * 3^(rate / 10), rounded: for rate 5, 175 * 1.732 = 303, and for -1, 156.8
  // becomes 157. The result is kept between 80 and 450, so rate 10 gives 450 instead of 525. The
  // rate is limited to 10 either way before that: 20 with 120 gives 360, where an unlimited rate
  // would have reached 450.
  struct Case {
    int32_t rate, normal, wordsPerMinute;
  } cases[] = {
      {0, 175, 175},  {5, 175, 303},   {-5, 175, 101},  {1, 175, 195},  {-1, 175, 157}, {10, 175, 450},
      {-10, 175, 80}, {10, 120, 360},  {-10, 300, 100}, {20, 120, 360}, {-20, 300, 100}, {-10, 200, 80},
  };
  for (const Case& c : cases)
    EXPECT_EQ(espeakWordsPerMinute(c.rate, c.normal), c.wordsPerMinute) << c.rate << " " << c.normal;
}

TEST(EspeakTables, LocaleLanguageTag) {
  // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG,
  // as the last two cases show. The encoding after "." and the modifier after "@" are cut off, the
  // underscore becomes a hyphen and the letters become small. The C and POSIX locales name no
  // language and give an empty tag.
  struct Case {
    const char *all, *messages, *lang, *tag;
  } cases[] = {
      {nullptr, nullptr, "pt_BR.UTF-8", "pt-br"},
      {nullptr, nullptr, "en_US", "en-us"},
      {nullptr, nullptr, "de_AT@euro", "de-at"},
      {nullptr, nullptr, "pt", "pt"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, "POSIX", ""},
      {nullptr, nullptr, nullptr, ""},
      {"fr_CA.UTF-8", "es_ES", "pt_BR", "fr-ca"},
      {"", "es_ES", "pt_BR", "es-es"},
  };
  for (const Case& c : cases) {
    Environment env{{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
    // The message needs a substitute for null, since a null char pointer must not be written to a
    // stream.
    EXPECT_EQ(localeLanguageTag(), c.tag) << (c.lang ? c.lang : "(unset)");
  }
}

TEST_F(EspeakVoiceTest, VoicesOfTheLocaleComeFirstThenEspeakNgsOrder) {
  std::vector<std::string> plain;
  {
    // This locale names no language, so nothing is moved forward and the list shows the plain
    // order that the cases below are compared with.
    Environment env = locale("C.UTF-8");
    auto voice = makeEspeakVoice();
    ASSERT_TRUE(voice);
    for (auto& token : voice->getVoices()) plain.push_back(attribute(*token, "Name"));
    auto again = makeEspeakVoice();
    std::vector<std::string> second;
    for (auto& token : again->getVoices()) second.push_back(attribute(*token, "Name"));
    EXPECT_EQ(second, plain) << "the order is stable";
  }
  ASSERT_GT(plain.size(), 50u);
  EXPECT_EQ(plain.front(), "Afrikaans");

  struct Case {
    const char* lang;
    std::vector<std::string> first;
  } cases[] = {
      {"pt_BR.UTF-8", {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
      {"pt_PT.UTF-8", {"Portuguese (Portugal)", "Portuguese (Brazil)"}},
      {"en_US.UTF-8", {"English (America)", "English (Caribbean)", "English (Great Britain)"}},
      {"de_AT.UTF-8", {"German", "Afrikaans"}},
  };
  // For de_AT there is no Austrian voice, so German moves to the front and Afrikaans follows
  // simply because it leads the plain order.
  for (const Case& c : cases) {
    Environment env = locale(c.lang);
    auto voice = makeEspeakVoice();
    ASSERT_TRUE(voice);
    std::vector<std::string> names;
    for (auto& token : voice->getVoices()) names.push_back(attribute(*token, "Name"));
    ASSERT_EQ(names.size(), plain.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.first.size()), c.first) << c.lang;
    // The rest keeps eSpeak NG's order.
    std::vector<std::string> rest;
    for (const std::string& n : plain)
      if (std::find(c.first.begin(), c.first.end(), n) == c.first.end()) rest.push_back(n);
    std::vector<std::string> after(names.begin() + c.first.size(), names.end());
    // An English locale brings forward more English voices than the three listed. They are all
    // removed from both lists, so that only the order of the other languages is compared.
    if (std::string(c.lang).starts_with("en")) {
      std::erase_if(after, [](const std::string& n) { return n.starts_with("English"); });
      std::erase_if(rest, [](const std::string& n) { return n.starts_with("English"); });
    }
    EXPECT_EQ(after, rest) << c.lang;
  }
}

TEST_F(EspeakVoiceTest, TokensCarryNameLanguageGenderAndVendor) {
  Environment env = locale("pt_BR.UTF-8");
  auto voice = makeEspeakVoice();
  ASSERT_TRUE(voice);
  std::map<std::string, std::vector<std::string>> byName;
  for (auto& token : voice->getVoices())
    byName[attribute(*token, "Name")] = {attribute(*token, "Language"), attribute(*token, "Gender"),
                                         attribute(*token, "Vendor"), attribute(*token, "Age")};
  using V = std::vector<std::string>;
  // The language attribute is hexadecimal without a prefix or leading zero, so 0x0416 reads "416".
  // No voice here states an age, hence the marker for a missing attribute.
  EXPECT_EQ(byName["Portuguese (Brazil)"], (V{"416", "Male", "eSpeak NG", "(none)"}));
  EXPECT_EQ(byName["Portuguese (Portugal)"], (V{"816", "Male", "eSpeak NG", "(none)"}));
  EXPECT_EQ(byName["English (America)"], (V{"409", "Male", "eSpeak NG", "(none)"}));
  EXPECT_EQ(byName["Spanish (Spain)"][0], "40A");
  EXPECT_EQ(byName["Esperanto"][0], "1000");
  EXPECT_EQ(byName.count("Cherokee"), 1u) << "names are trimmed";
  EXPECT_EQ(byName.count("Norwegian Bokm\xE5l"), 1u) << "names are Windows-1252";
}

TEST_F(EspeakVoiceTest, RateIsRefusedOutsideTheRangeAndChangesTheSpeed) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  // A value that no voice would report, so the 0 below must have been written by getRate.
  int32_t rate = 99;
  ASSERT_TRUE(voice->getRate(rate));
  EXPECT_EQ(rate, 0);
  // A refused rate must also leave the old one alone, which the second getRate confirms.
  for (int32_t refused : {11, -11, 20}) EXPECT_FALSE(voice->setRate(refused));
  ASSERT_TRUE(voice->getRate(rate));
  EXPECT_EQ(rate, 0);

  size_t normal = spokenLength(*voice, kSentence, 0);
  size_t faster = spokenLength(*voice, kSentence, 5);
  size_t slower = spokenLength(*voice, kSentence, -5);
  EXPECT_GT(normal, 22050u) << "more than a second of speech";
  // Five steps are a factor of 1.73 in speed, so ideally the faster text has 0.58 of the samples
  // and the slower one 1.73 times as many. The limits of 3/4 and 4/3 leave room for pauses that
  // scale differently.
  EXPECT_LT(faster, normal * 3 / 4);
  EXPECT_GT(slower, normal * 4 / 3);
  EXPECT_EQ(device->format, (WaveFormat{22050, 16, 1}));
  EXPECT_GT(loudest(device->played), 3000);
}

TEST_F(EspeakVoiceTest, MarkupPhonemeBracketsAndControlCharactersAreReadAsPlainText) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  // As markup these would be silent; as phonemes the last would be a short [p] (about 0.1 s)
  // instead of the letter's name.
  struct Case {
    const char* text;
    size_t atLeast;
  } cases[] = {{"<break time=\"1s\"/>", 22050 / 2}, {"<speak></speak>", 22050 / 2}, {"[[p]]", 22050 / 4}};
  // At 22050 samples a second the limits are half a second for the two pieces of markup and a
  // quarter for the bracketed letter.
  for (const Case& c : cases) EXPECT_GT(spokenLength(*voice, c.text, 0), c.atLeast) << c.text;

  // Control characters carry no commands (here: speed 450) and a 0 byte does not end the text.
  // The same text spoken twice may differ by a few hundred samples.
  const double spaced = spokenLength(*voice, "Bom dia.  450S bom dia bom dia bom dia", 0);
  // The literal is split after the escape, which would otherwise take the digits of "450" as part
  // of the character.
  EXPECT_NEAR(spokenLength(*voice, "Bom dia. \x01" "450S bom dia bom dia bom dia", 0), spaced, spaced * 0.03);
  // The length is given because a plain literal would end at the 0 byte: 9 characters before it,
  // the byte itself and 28 after it make 38. The split keeps "\0" from reading the digits that
  // follow as octal.
  EXPECT_NEAR(spokenLength(*voice, std::string("Bom dia. \0" "450S bom dia bom dia bom dia", 38), 0), spaced,
              spaced * 0.03);
}

// Client lines that once crashed eSpeak NG (a long chain of initials overran a word buffer, a few
// pairs of foreign letters made it read freed memory) or that an engine library might choke on:
// each is read, and the next text speaks.
TEST_F(EspeakVoiceTest, ChainsOfInitialsAndLongRunsAreReadAndTheNextTextSpeaks) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto times = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string texts[] = {
      times("x.", 200),        times("X.x. ", 100),     times("\xE9.", 100),    times("a.b.; ", 60),
      std::string(1000, '!'),  std::string(50000, '!'), times("...", 20000), times("?!", 25000),
      std::string(3000, 'a'),  times("ab1", 1000),    "\xD0\xDF \xDE\xDF \xDF\xF0 \xFE\xDF \xDF\x83",
  };
  // What came before may shift the start of the next text by a few milliseconds, no more.
  const double fim = static_cast<double>(spokenLength(*voice, "Fim.", 0));
  for (const std::string& text : texts) {
    spokenLength(*voice, text, 0);
    // A quarter either way is far more than the normal shift, yet close enough to notice a voice
    // that went silent or still had part of the previous text to say.
    EXPECT_NEAR(static_cast<double>(spokenLength(*voice, "Fim.", 0)), fim, fim / 4) << "after " << text.substr(0, 20);
  }
}

TEST_F(EspeakVoiceTest, SpeakCompleteIsSignalledOnlyOnceTheLastSampleHasBeenPlayed) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto done = voice->speakCompleteEvent();
  // A wait of 0 only asks for the state and does not block.
  EXPECT_TRUE(done->wait(0)) << "idle before any speech";
  // Short enough to be synthesized whole without waiting for the device.
  ASSERT_TRUE(voice->speak("Oi.", kAsync));
  EXPECT_FALSE(done->wait(0));
  ASSERT_TRUE(eventually([&] { return device->queuedBytes() > 0; }));
  std::this_thread::sleep_for(300ms);  // synthesis is long over: the samples wait on the device
  EXPECT_FALSE(done->wait(50));
  device->playAll();
  EXPECT_TRUE(done->wait(2000));
  EXPECT_GT(loudest(device->played), 3000);
  // Without a reset, the event can only have come from blocks that were played to their end.
  EXPECT_EQ(device->resets, 0);
}

TEST_F(EspeakVoiceTest, PurgeDropsTheAudioAlreadyQueuedAndSpeechGoesOnAfterIt) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto done = voice->speakCompleteEvent();
  ASSERT_TRUE(voice->speak(kLongText, kAsync));
  // Synthesis stops about half a second ahead of the device.
  ASSERT_TRUE(eventually([&] { return device->queuedBytes() >= 22050; }));
  std::this_thread::sleep_for(100ms);
  size_t held = device->queuedBytes();
  // The limit is two seconds of sound, 88200 bytes.
  EXPECT_LT(held, 22050u * 2 * 2) << "synthesis must wait for the device";

  voice->speak(" ", SVSFPurgeBeforeSpeak);  // returns once everything is dropped
  EXPECT_TRUE(done->wait(0));
  EXPECT_EQ(device->resets, 1);
  EXPECT_EQ(device->queuedBytes(), 0u);
  // At least, not exactly: another block may have been queued between the measurement and the
  // purge.
  EXPECT_GE(device->dropped, held);
  EXPECT_TRUE(device->played.empty());

  // A purge that brings a text of its own drops the old one and speaks the new.
  ASSERT_TRUE(voice->speak(kLongText, kAsync));
  ASSERT_TRUE(eventually([&] { return device->queuedBytes() > 0; }));
  ASSERT_TRUE(voice->speak("Fim.", SVSFPurgeBeforeSpeak | kAsync));
  // The reset has to be over before anything is played, or playAll could still play blocks of the
  // old text.
  ASSERT_TRUE(eventually([&] { return device->resets == 2; }));
  // Gives the short text time to be synthesised whole, since a single playAll plays only what is
  // queued at that moment.
  std::this_thread::sleep_for(300ms);
  device->playAll();
  EXPECT_TRUE(done->wait(2000));
  size_t heard = device->played.size();
  // Cleared without the lock, which is possible because the event has just reported the end of
  // speech.
  device->played.clear();
  // The same text again may differ by a few samples.
  EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(spokenLength(*voice, "Fim.", 0)), 500)
      << "only the new text is heard";
}

TEST_F(EspeakVoiceTest, TheDeviceIsOpenedForSpeechAndClosedSoonAfterIt) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  EXPECT_EQ(device->opens, 0) << "no device before there is something to say";
  spokenLength(*voice, "Um.", 0);
  spokenLength(*voice, "Dois.", 0);
  EXPECT_EQ(device->opens, 1) << "a text right after another finds the device open";
  EXPECT_EQ(device->closes, 0);
  // Closing happens some time after the last sample and on its own, so it has to be waited for.
  EXPECT_TRUE(eventually([&] { return device->closes == 1; }, 2s)) << "played out, the device goes";
  spokenLength(*voice, "Tr\xEAs.", 0);
  EXPECT_EQ(device->opens, 2);
  voice.reset();
  // No waiting here: releasing the voice has to close the device before it returns.
  EXPECT_EQ(device->closes, 2);
}

TEST_F(EspeakVoiceTest, WithoutASoundDeviceSpeechEndsAndTheNextTextTriesAgain) {
  device->openResult = MMSYSERR_NODRIVER;
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto done = voice->speakCompleteEvent();
  ASSERT_TRUE(voice->speak(kSentence, kAsync));
  EXPECT_TRUE(done->wait(5000));
  ASSERT_TRUE(voice->speak("Outra.", kAsync));
  EXPECT_TRUE(done->wait(5000));
  // One attempt for each text: a failed open is neither repeated within a text nor remembered for
  // the next.
  EXPECT_EQ(device->opens, 2);
}

TEST_F(EspeakVoiceTest, ReleasingTheVoiceWhileSpeakingDropsItsAudio) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  ASSERT_TRUE(voice->speak(kLongText, kAsync));
  ASSERT_TRUE(eventually([&] { return device->queuedBytes() > 0; }));
  voice.reset();
  EXPECT_EQ(device->queuedBytes(), 0u);
  EXPECT_GE(device->resets, 1);
}

TEST_F(EspeakVoiceTest, ADataPathThatNamesNothingMeansNoEngine) {
  // Stays set to the end of the test, so the voice object and the engine are both tried with it.
  Environment env{{"ESPEAK_DATA_PATH", "/nonexistent"}};
  EXPECT_EQ(makeEspeakVoice(), nullptr);
  EXPECT_FALSE(makeSapi5Engine()->init(1, 0, 0, ""));
}

TEST_F(EspeakVoiceTest, TheEngineDescribesAndSpeaksWithEspeakNg) {
  Environment env = locale("pt_BR.UTF-8");
  auto engine = makeSapi5Engine();
  ASSERT_TRUE(engine->init(0, 0, 0, ""));
  EXPECT_GT(engine->voiceCount(), 50);
  TInfoSAPI info;
  // Voices are numbered from 1 here, so this is the one that the locale puts at the head of the
  // list.
  engine->voiceInfo(1, info);
  EXPECT_EQ(info.name, "Portuguese (Brazil)");
  EXPECT_EQ(info.language, 0x0416);
  EXPECT_EQ(info.gender, 2);
  EXPECT_EQ(info.vendor, "eSpeak NG");
  EXPECT_EQ(info.dialect, notAvailableText);

  engine->speak("Ol\xE1.");
  // Already true before any sample exists, so a caller that polls right after speak does not take
  // the pause for the end.
  EXPECT_TRUE(engine->isSpeaking(true));
  ASSERT_TRUE(eventually([&] { return device->queuedBytes() > 0; }));
  EXPECT_TRUE(engine->isSpeaking(true));
  device->playAll();
  EXPECT_TRUE(eventually([&] { return !engine->isSpeaking(true); }));

  // Needed before close: it blocks this thread until speech ends, and with the blocks held back
  // nobody would be left to play them.
  device->autoPlay = true;
  engine->speak(kSentence);
  engine->close();  // waits for the end
  EXPECT_GT(device->played.size(), 22050u);
  EXPECT_EQ(device->dropped, 0u) << "close lets speech end";
}

}  // namespace
