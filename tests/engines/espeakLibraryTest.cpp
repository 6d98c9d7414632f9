// The kind-5 engine over the real eSpeak NG, playing into an audio sink the test controls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "engines/espeakLibrary.h"
#include "support/environment.h"
#include "support/fakeAudioSink.h"

namespace {

using namespace std::chrono_literals;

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

const char* const kSentence = "Bom dia. Este \xE9 um teste do servidor de fala, com uma frase de tamanho m\xE9" "dio.";
const char* const kLongText =
    "Era uma vez um servidor de fala que lia em voz alta tudo o que lhe mandavam, linha por linha, "
    "sem nunca se cansar, de manh\xE3 \xE0 noite, enquanto houvesse texto para ler e algu\xE9m para ouvir.";

// An engine started with voice 1 under the given locale.
std::unique_ptr<Engine> startedEngine(const char* lang) {
  Environment env = locale(lang);
  auto engine = makeEspeakEngine({});
  if (!engine->start()) return nullptr;
  engine->select(1, 0, 0);
  return engine;
}

std::vector<std::string> names(Engine& engine) {
  std::vector<std::string> all;
  for (const VoiceInfo& info : engine.voices()) all.push_back(info.name);
  return all;
}

class EspeakLibraryTest : public testing::Test {
 protected:
  // The Brazilian voice: the first under a Brazilian locale.
  std::unique_ptr<Engine> brazilianEngine() { return startedEngine("pt_BR.UTF-8"); }

  // Samples of one text spoken to the end at the given rate.
  size_t spokenLength(Engine& engine, const std::string& text, int32_t rate) {
    sink->setAutoPlay(true);
    engine.setRate(rate);
    size_t before = played();
    engine.speak(text);
    EXPECT_TRUE(eventually([&] { return !engine.speaking(); }, 20s)) << text;
    return played() - before;
  }

  size_t played() { return sink->snapshot([](FakeAudioSink& s) { return s.played.size(); }); }
  size_t written() { return sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }); }
  std::vector<int16_t> playedSamples() { return sink->snapshot([](FakeAudioSink& s) { return s.played; }); }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
};

TEST(EspeakTables, RateStepsAreOneFactorFromAThirdToThreeTimesWithinTheLimits) {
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
    EXPECT_EQ(localeLanguageTag(), c.tag) << (c.lang ? c.lang : "(unset)");
  }
}

TEST_F(EspeakLibraryTest, VoicesOfTheLocaleComeFirstThenEspeakNgsOrder) {
  std::vector<std::string> plain;
  {
    // A language no voice has: eSpeak NG's own order.
    auto engine = startedEngine("xx_XX.UTF-8");
    ASSERT_TRUE(engine);
    plain = names(*engine);
    auto again = startedEngine("xx_XX.UTF-8");
    EXPECT_EQ(names(*again), plain) << "the order is stable";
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
      // A locale without a language: Brazilian Portuguese, what the server is for.
      {"C.UTF-8", {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
      {"POSIX", {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
      {nullptr, {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
  };
  for (const Case& c : cases) {
    auto engine = startedEngine(c.lang);
    ASSERT_TRUE(engine);
    std::vector<std::string> ordered = names(*engine);
    ASSERT_EQ(ordered.size(), plain.size());
    const char* lang = c.lang ? c.lang : "(unset)";
    EXPECT_EQ(std::vector<std::string>(ordered.begin(), ordered.begin() + c.first.size()), c.first) << lang;
    // The rest keeps eSpeak NG's order.
    std::vector<std::string> rest;
    for (const std::string& n : plain)
      if (std::find(c.first.begin(), c.first.end(), n) == c.first.end()) rest.push_back(n);
    std::vector<std::string> after(ordered.begin() + c.first.size(), ordered.end());
    if (std::string(lang).starts_with("en")) {
      std::erase_if(after, [](const std::string& n) { return n.starts_with("English"); });
      std::erase_if(rest, [](const std::string& n) { return n.starts_with("English"); });
    }
    EXPECT_EQ(after, rest) << lang;
  }
}

TEST_F(EspeakLibraryTest, VoicesAreDescribedWithNameLanguageGenderAndVendor) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  std::map<std::string, VoiceInfo> byName;
  for (const VoiceInfo& info : engine->voices()) byName[info.name] = info;
  // The languages travel as eSpeak NG names them, the most fitting first.
  struct Case {
    const char* name;
    const char* tag;
  } cases[] = {
      {"Portuguese (Brazil)", "pt-br"}, {"Portuguese (Portugal)", "pt"},
      {"English (America)", "en-us"},   {"Spanish (Spain)", "es"},
      {"Esperanto", "eo"},              {"Spanish (Latin America)", "es-419"},
      {"Amharic", "am"},                {"English (Caribbean)", "en-029"},
      {"Chinese (Mandarin, latin as English)", "cmn"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(byName.count(c.name), 1u) << c.name;
    const VoiceInfo& info = byName[c.name];
    ASSERT_FALSE(info.languages.empty()) << c.name;
    EXPECT_EQ(info.languages.front(), c.tag) << c.name;
    EXPECT_EQ(info.gender, 2) << c.name << ": eSpeak NG's voices are male";
    EXPECT_EQ(info.vendor, "eSpeak NG") << c.name;
    EXPECT_EQ(info.age, 21) << c.name;
  }
  EXPECT_EQ(byName.count("Cherokee"), 1u) << "names are trimmed";
  EXPECT_EQ(byName.count("Norwegian Bokm\xE5l"), 1u) << "names are Windows-1252";
}

TEST_F(EspeakLibraryTest, RateIsRefusedOutsideTheRangeAndChangesTheSpeed) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->settings().rate, 0);
  for (int32_t refused : {11, -11, 20}) {
    engine->setRate(refused);
    EXPECT_EQ(engine->settings().rate, 0) << refused;
  }

  size_t normal = spokenLength(*engine, kSentence, 0);
  size_t faster = spokenLength(*engine, kSentence, 5);
  size_t slower = spokenLength(*engine, kSentence, -5);
  EXPECT_GT(normal, 22050u) << "more than a second of speech";
  EXPECT_LT(faster, normal * 3 / 4);
  EXPECT_GT(slower, normal * 4 / 3);
  EXPECT_EQ(sink->snapshot([](FakeAudioSink& f) { return f.rates.back(); }), 22050u);
  EXPECT_GT(loudest(playedSamples()), 3000);
}

TEST_F(EspeakLibraryTest, MarkupPhonemeBracketsAndControlCharactersAreReadAsPlainText) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  // As markup these would be silent; as phonemes the last would be a short [p] (about 0.1 s)
  // instead of the letter's name.
  struct Case {
    const char* text;
    size_t atLeast;
  } cases[] = {{"<break time=\"1s\"/>", 22050 / 2}, {"<speak></speak>", 22050 / 2}, {"[[p]]", 22050 / 5}};
  for (const Case& c : cases) EXPECT_GT(spokenLength(*engine, c.text, 0), c.atLeast) << c.text;

  // Control characters carry no commands (here: speed 450) and a 0 byte does not end the text.
  // The same text spoken twice may differ by a few hundred samples.
  const double spaced = spokenLength(*engine, "Bom dia.  450S bom dia bom dia bom dia", 0);
  EXPECT_NEAR(spokenLength(*engine, "Bom dia. \x01" "450S bom dia bom dia bom dia", 0), spaced, spaced * 0.03);
  EXPECT_NEAR(spokenLength(*engine, std::string("Bom dia. \0" "450S bom dia bom dia bom dia", 38), 0), spaced,
              spaced * 0.03);
}

// Client lines that once crashed eSpeak NG (a long chain of initials overran a word buffer, a few
// pairs of foreign letters made it read freed memory) or that an engine library might choke on:
// each is read, and the next text speaks.
TEST_F(EspeakLibraryTest, ChainsOfInitialsAndLongRunsAreReadAndTheNextTextSpeaks) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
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
  const double fim = static_cast<double>(spokenLength(*engine, "Fim.", 0));
  for (const std::string& text : texts) {
    spokenLength(*engine, text, 0);
    EXPECT_NEAR(static_cast<double>(spokenLength(*engine, "Fim.", 0)), fim, fim / 4) << "after " << text.substr(0, 20);
  }
}

TEST_F(EspeakLibraryTest, SpeechEndsOnlyOnceTheLastSampleHasBeenPlayed) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  EXPECT_FALSE(engine->speaking()) << "idle before any speech";
  engine->speak("Oi.");
  EXPECT_TRUE(engine->speaking());
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  std::this_thread::sleep_for(300ms);  // synthesis is long over: the samples wait in the sink
  EXPECT_TRUE(engine->speaking());
  EXPECT_TRUE(eventually([&] {
    sink->playAll();
    return !engine->speaking();
  }));
  EXPECT_GT(loudest(playedSamples()), 3000);
  EXPECT_EQ(sink->purges, 0);
}

TEST_F(EspeakLibraryTest, StopDropsTheAudioAlreadyQueuedAndSpeechGoesOnAfterIt) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  sink->setCapacity(22050);  // synthesis waits for the sound to play, as with a device
  engine->speak(kLongText);
  ASSERT_TRUE(eventually([&] { return sink->queued() >= 22050; }));

  engine->stop();  // returns once everything is dropped
  EXPECT_FALSE(engine->speaking());
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_EQ(played(), 0u);
  std::this_thread::sleep_for(200ms);
  const size_t cut = written();
  EXPECT_LT(cut, 22050u * 2 + 4096) << "synthesis stopped at the stop";

  // A text right after a stop is heard, and nothing of the old one.
  engine->speak(kLongText);
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  engine->stop();
  engine->speak("Fim.");
  EXPECT_EQ(sink->purges, 2);
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  EXPECT_TRUE(eventually([&] {
    sink->playAll();
    return !engine->speaking();
  }));
  const size_t heard = played();
  // The same text again may differ by a few samples.
  EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(spokenLength(*engine, "Fim.", 0)), 500)
      << "only the new text is heard";
}

TEST_F(EspeakLibraryTest, WithoutASoundDeviceSpeechStillEnds) {
  sink->noDevice = true;
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  engine->speak(kSentence);
  EXPECT_TRUE(eventually([&] { return !engine->speaking(); }));
  engine->speak("Outra.");
  EXPECT_TRUE(eventually([&] { return !engine->speaking(); }));
}

TEST_F(EspeakLibraryTest, ReleasingTheEngineWhileSpeakingDropsItsAudio) {
  auto engine = brazilianEngine();
  ASSERT_TRUE(engine);
  engine->speak(kLongText);
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  engine.reset();
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_GE(sink->purges, 1);
}

TEST_F(EspeakLibraryTest, ADataPathThatNamesNothingMeansNoEngine) {
  Environment env{{"ESPEAK_DATA_PATH", "/nonexistent"}};
  EXPECT_EQ(systemEspeakLibrary(), nullptr);
  EXPECT_FALSE(makeEspeakEngine({})->start());
}

TEST_F(EspeakLibraryTest, TheEngineDescribesAndSpeaksWithEspeakNg) {
  Environment env = locale("pt_BR.UTF-8");
  auto engine = makeEspeakEngine({});
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(engine->select(0, 0, 0), 1) << "no voice named Raquel: the first";
  EXPECT_GT(engine->voices().size(), 50u);
  VoiceInfo info = engine->describe(1);
  EXPECT_EQ(info.name, "Portuguese (Brazil)");
  EXPECT_EQ(info.languages.front(), "pt-br");
  EXPECT_EQ(info.gender, 2);
  EXPECT_EQ(info.vendor, "eSpeak NG");
  EXPECT_EQ(info.dialect, notAvailableText);

  engine->speak("Ol\xE1.");
  EXPECT_TRUE(engine->speaking());
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  EXPECT_TRUE(engine->speaking());
  // Played as it comes: on a slow machine the synthesis may still be going on.
  EXPECT_TRUE(eventually([&] {
    sink->playAll();
    return !engine->speaking();
  }));

}

}  // namespace
