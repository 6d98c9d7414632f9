// The eSpeak NG voice object over the real library, playing into an audio sink the test controls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "engines/espeakLibrary.h"
#include "support/fakeAudioSink.h"

namespace {

using namespace std::chrono_literals;

// Sets environment variables for one scope and puts the old values back.
class Environment {
 public:
  Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      const char* old = std::getenv(name);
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

Environment locale(const char* lang) { return {{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", lang}}; }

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
  return token.getAttribute(name, value) ? value : "(none)";
}

const char* const kSentence = "Bom dia. Este \xE9 um teste do servidor de fala, com uma frase de tamanho m\xE9" "dio.";
const char* const kLongText =
    "Era uma vez um servidor de fala que lia em voz alta tudo o que lhe mandavam, linha por linha, "
    "sem nunca se cansar, de manh\xE3 \xE0 noite, enquanto houvesse texto para ler e algu\xE9m para ouvir.";
constexpr uint32_t kAsync = SVSFlagsAsync | SVSFIsNotXML;

class EspeakVoiceTest : public testing::Test {
 protected:
  std::unique_ptr<Sapi5VoiceObject> brazilianVoice() {
    Environment env = locale("pt_BR.UTF-8");
    auto voice = makeEspeakVoice();
    if (voice) voice->setVoice(voice->getVoices().front());
    return voice;
  }

  // Samples of one text spoken to the end at the given rate.
  size_t spokenLength(Sapi5VoiceObject& voice, const std::string& text, int32_t rate) {
    sink->setAutoPlay(true);
    EXPECT_TRUE(voice.setRate(rate));
    size_t before = played();
    voice.speak(text, SVSFIsNotXML);  // returns once spoken
    return played() - before;
  }

  size_t played() { return sink->snapshot([](FakeAudioSink& s) { return s.played.size(); }); }
  size_t written() { return sink->snapshot([](FakeAudioSink& s) { return s.written.size(); }); }
  std::vector<int16_t> playedSamples() { return sink->snapshot([](FakeAudioSink& s) { return s.played; }); }

  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  ScopedAudioSink installed{sink};
};

TEST(EspeakTables, LanguageIdentifiers) {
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

TEST_F(EspeakVoiceTest, VoicesOfTheLocaleComeFirstThenEspeakNgsOrder) {
  std::vector<std::string> plain;
  {
    Environment env = locale("xx_XX.UTF-8");  // a language no voice has: eSpeak NG's own order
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
      // A locale without a language: Brazilian Portuguese, what the server is for.
      {"C.UTF-8", {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
      {"POSIX", {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
      {nullptr, {"Portuguese (Brazil)", "Portuguese (Portugal)"}},
  };
  for (const Case& c : cases) {
    Environment env = locale(c.lang);
    auto voice = makeEspeakVoice();
    ASSERT_TRUE(voice);
    std::vector<std::string> names;
    for (auto& token : voice->getVoices()) names.push_back(attribute(*token, "Name"));
    ASSERT_EQ(names.size(), plain.size());
    const char* lang = c.lang ? c.lang : "(unset)";
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.first.size()), c.first) << lang;
    // The rest keeps eSpeak NG's order.
    std::vector<std::string> rest;
    for (const std::string& n : plain)
      if (std::find(c.first.begin(), c.first.end(), n) == c.first.end()) rest.push_back(n);
    std::vector<std::string> after(names.begin() + c.first.size(), names.end());
    if (std::string(lang).starts_with("en")) {
      std::erase_if(after, [](const std::string& n) { return n.starts_with("English"); });
      std::erase_if(rest, [](const std::string& n) { return n.starts_with("English"); });
    }
    EXPECT_EQ(after, rest) << lang;
  }
}

TEST_F(EspeakVoiceTest, TokensCarryNameLanguageGenderAndVendor) {
  Environment env = locale("pt_BR.UTF-8");
  auto voice = makeEspeakVoice();
  ASSERT_TRUE(voice);
  std::map<std::string, std::vector<std::string>> byName;
  for (auto& token : voice->getVoices())
    byName[attribute(*token, "Name")] = {attribute(*token, "Language"), attribute(*token, "Gender"),
                                         attribute(*token, "Vendor"), attribute(*token, "Age"),
                                         attribute(*token, "LanguageTag")};
  using V = std::vector<std::string>;
  EXPECT_EQ(byName["Portuguese (Brazil)"], (V{"416", "Male", "eSpeak NG", "(none)", "pt-br"}));
  EXPECT_EQ(byName["Portuguese (Portugal)"], (V{"816", "Male", "eSpeak NG", "(none)", "pt"}));
  EXPECT_EQ(byName["English (America)"], (V{"409", "Male", "eSpeak NG", "(none)", "en-us"}));
  EXPECT_EQ(byName["Spanish (Spain)"][0], "40A");
  EXPECT_EQ(byName["Esperanto"][0], "1000");
  // The language's own tag travels with every voice, also where no identifier exists.
  struct TagCase {
    const char* name;
    const char* tag;
  } tags[] = {{"Spanish (Latin America)", "es-419"}, {"Amharic", "am"}, {"Esperanto", "eo"},
              {"English (Caribbean)", "en-029"}, {"Chinese (Mandarin, latin as English)", "cmn"}};
  for (const TagCase& t : tags) EXPECT_EQ(byName[t.name].at(4), t.tag) << t.name;
  EXPECT_EQ(byName.count("Cherokee"), 1u) << "names are trimmed";
  EXPECT_EQ(byName.count("Norwegian Bokm\xE5l"), 1u) << "names are Windows-1252";
}

TEST_F(EspeakVoiceTest, RateIsRefusedOutsideTheRangeAndChangesTheSpeed) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  int32_t rate = 99;
  ASSERT_TRUE(voice->getRate(rate));
  EXPECT_EQ(rate, 0);
  for (int32_t refused : {11, -11, 20}) EXPECT_FALSE(voice->setRate(refused));
  ASSERT_TRUE(voice->getRate(rate));
  EXPECT_EQ(rate, 0);

  size_t normal = spokenLength(*voice, kSentence, 0);
  size_t faster = spokenLength(*voice, kSentence, 5);
  size_t slower = spokenLength(*voice, kSentence, -5);
  EXPECT_GT(normal, 22050u) << "more than a second of speech";
  EXPECT_LT(faster, normal * 3 / 4);
  EXPECT_GT(slower, normal * 4 / 3);
  EXPECT_EQ(sink->snapshot([](FakeAudioSink& f) { return f.rates.back(); }), 22050u);
  EXPECT_GT(loudest(playedSamples()), 3000);
}

TEST_F(EspeakVoiceTest, MarkupPhonemeBracketsAndControlCharactersAreReadAsPlainText) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  // As markup these would be silent; as phonemes the last would be a short [p] (about 0.1 s)
  // instead of the letter's name.
  struct Case {
    const char* text;
    size_t atLeast;
  } cases[] = {{"<break time=\"1s\"/>", 22050 / 2}, {"<speak></speak>", 22050 / 2}, {"[[p]]", 22050 / 5}};
  for (const Case& c : cases) EXPECT_GT(spokenLength(*voice, c.text, 0), c.atLeast) << c.text;

  // Control characters carry no commands (here: speed 450) and a 0 byte does not end the text.
  // The same text spoken twice may differ by a few hundred samples.
  const double spaced = spokenLength(*voice, "Bom dia.  450S bom dia bom dia bom dia", 0);
  EXPECT_NEAR(spokenLength(*voice, "Bom dia. \x01" "450S bom dia bom dia bom dia", 0), spaced, spaced * 0.03);
  EXPECT_NEAR(spokenLength(*voice, std::string("Bom dia. \0" "450S bom dia bom dia bom dia", 38), 0), spaced,
              spaced * 0.03);
}

TEST_F(EspeakVoiceTest, SpeakCompleteIsSignalledOnlyOnceTheLastSampleHasBeenPlayed) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto done = voice->speakCompleteEvent();
  EXPECT_TRUE(done->wait(0)) << "idle before any speech";
  ASSERT_TRUE(voice->speak("Oi.", kAsync));
  EXPECT_FALSE(done->wait(0));
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  std::this_thread::sleep_for(300ms);  // synthesis is long over: the samples wait in the sink
  EXPECT_FALSE(done->wait(50));
  sink->playAll();
  EXPECT_TRUE(done->wait(2000));
  EXPECT_GT(loudest(playedSamples()), 3000);
  EXPECT_EQ(sink->purges, 0);
}

TEST_F(EspeakVoiceTest, PurgeDropsTheAudioAlreadyQueuedAndSpeechGoesOnAfterIt) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto done = voice->speakCompleteEvent();
  sink->setCapacity(22050);  // synthesis waits for the sound to play, as with a device
  ASSERT_TRUE(voice->speak(kLongText, kAsync));
  ASSERT_TRUE(eventually([&] { return sink->queued() >= 22050; }));

  voice->speak(" ", SVSFPurgeBeforeSpeak);  // returns once everything is dropped
  EXPECT_TRUE(done->wait(0));
  EXPECT_EQ(sink->purges, 1);
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_EQ(played(), 0u);
  std::this_thread::sleep_for(200ms);
  const size_t cut = written();
  EXPECT_LT(cut, 22050u * 2 + 4096) << "synthesis stopped at the purge";

  // A purge that brings a text of its own drops the old one and speaks the new.
  ASSERT_TRUE(voice->speak(kLongText, kAsync));
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  ASSERT_TRUE(voice->speak("Fim.", SVSFPurgeBeforeSpeak | kAsync));
  EXPECT_EQ(sink->purges, 2);
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  std::this_thread::sleep_for(300ms);
  sink->playAll();
  EXPECT_TRUE(done->wait(2000));
  const size_t heard = played();
  // The same text again may differ by a few samples.
  EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(spokenLength(*voice, "Fim.", 0)), 500)
      << "only the new text is heard";
}

TEST_F(EspeakVoiceTest, WithoutASoundDeviceSpeechStillEnds) {
  sink->noDevice = true;
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  auto done = voice->speakCompleteEvent();
  ASSERT_TRUE(voice->speak(kSentence, kAsync));
  EXPECT_TRUE(done->wait(5000));
  ASSERT_TRUE(voice->speak("Outra.", kAsync));
  EXPECT_TRUE(done->wait(5000));
}

TEST_F(EspeakVoiceTest, ReleasingTheVoiceWhileSpeakingDropsItsAudio) {
  auto voice = brazilianVoice();
  ASSERT_TRUE(voice);
  ASSERT_TRUE(voice->speak(kLongText, kAsync));
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  voice.reset();
  EXPECT_EQ(sink->queued(), 0u);
  EXPECT_GE(sink->purges, 1);
}

TEST_F(EspeakVoiceTest, ADataPathThatNamesNothingMeansNoEngine) {
  Environment env{{"ESPEAK_DATA_PATH", "/nonexistent"}};
  EXPECT_EQ(makeEspeakVoice(), nullptr);
  EXPECT_FALSE(makeSapi5Engine()->init(1, 0, 0, ""));
}

TEST_F(EspeakVoiceTest, TheEngineDescribesAndSpeaksWithEspeakNg) {
  Environment env = locale("pt_BR.UTF-8");
  auto engine = makeSapi5Engine();
  ASSERT_TRUE(engine->init(0, 0, 0, ""));
  EXPECT_GT(engine->voiceCount(), 50);
  VoiceInfo info;
  engine->voiceInfo(1, info);
  EXPECT_EQ(info.name, "Portuguese (Brazil)");
  EXPECT_EQ(info.language, 0x0416);
  EXPECT_EQ(info.gender, 2);
  EXPECT_EQ(info.vendor, "eSpeak NG");
  EXPECT_EQ(info.dialect, notAvailableText);

  engine->speak("Ol\xE1.");
  EXPECT_TRUE(engine->isSpeaking(true));
  ASSERT_TRUE(eventually([&] { return sink->queued() > 0; }));
  EXPECT_TRUE(engine->isSpeaking(true));
  sink->playAll();
  EXPECT_TRUE(eventually([&] { return !engine->isSpeaking(true); }));

  sink->setAutoPlay(true);
  const size_t before = played();
  engine->speak(kSentence);
  engine->close();  // waits for the end
  EXPECT_GT(played() - before, 22050u) << "close lets speech end";
}

}  // namespace
