#include "server/voiceCatalogue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fakeEngine.h"

namespace {

const char* const kVelisa = "Velisa;VelisaTTS;pt-br;Female";

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    currentEngine = ekFlite;
    FakeEngineConfig builtin;
    builtin.voices = {fakeVoice("Velisa", 1, 0x0416, "VelisaTTS", "Quintar Brasil", notAvailableText)};
    builtin.params = {ekBuiltin, 1, 0, 0, -10, 10, -10, 10};
    install(ekBuiltin, builtin);
    FakeEngineConfig flite;
    flite.initOk = false;
    install(ekFlite, flite);
    FakeEngineConfig espeak;
    espeak.voices = {fakeVoice("Microsoft Sam", 2, 0x0409, "Speech"), fakeVoice("Raquel", 1, 0x0416, notAvailableText, "Acme")};
    espeak.params = {ekEspeak, 1, 0, 0, -10, 10, 0, 0};
    install(ekEspeak, espeak);
  }
  void TearDown() override {
    for (int kind : {ekBuiltin, ekFlite, ekEspeak}) sapiInstallEngine(kind, nullptr);
  }
  void install(int kind, FakeEngineConfig config) {
    sapiInstallEngine(kind, std::make_unique<FakeEngine>(kind, std::move(config),
                                                         [this](const std::string& c) { calls.push_back(c); }));
  }
  std::string describeOne(VoiceInfo voice) {
    FakeEngineConfig config;
    config.voices = {std::move(voice)};
    install(ekEspeak, config);
    sapiInit(1, 0, 0, ekEspeak, "");
    return voiceDescription(1);
  }
  std::vector<std::string> calls;
};

TEST_F(Catalogue, DescriptionLines) {
  struct Case {
    VoiceInfo voice;
    std::string line;
  } cases[] = {
      {fakeVoice("Microsoft Sam", 2, 0x0409, "Speech"), "Sam;Speech;en-us;Male"},
      {fakeVoice("ScanSoft Ana_Full_16kHz", 1, 0x0816, "RealSpeak"), "Ana;RealSpeak;pt;Female"},
      {fakeVoice("ScanSoft Ana", 1, 0x0816, "RealSpeak"), "Ana;RealSpeak;pt;Female"},
      {fakeVoice("Nice Female voice", 1, 0x0416, "P", "V", "Luciana"), "Luciana;P;pt-br;Female"},
      {fakeVoice("Juliana", 0, 0x0416, "P"), "Juliana;P;pt-br;Female"},
      {fakeVoice("Juliana", 2, 0x0416, "P"), "Juliana;P;pt-br;Female"},
      {fakeVoice("X", 0, 0x0C0A, notAvailableText, "Acme"), "X;Acme;pt-br;Neutral"},
      {fakeVoice("X", 7, 0x0435, "P"), "X;P;zu;"},
      {fakeVoice("X", 1, 0x0004, "P"), "X;P;zh;Female"},
  };
  for (auto& c : cases) EXPECT_EQ(describeOne(c.voice), c.line);
}

// An engine that knows its voice's language tag has it shown when the LANGID table does not name
// the language; the table still names the languages it knows, and "pt-br" stays the last resort.
TEST_F(Catalogue, TheEnginesOwnTagStandsForALanguageTheTableDoesNotKnow) {
  auto tagged = [](int32_t language, const char* tag) {
    VoiceInfo v = fakeVoice("V", 2, language, "eSpeak NG");
    v.languageTag = tag;
    return v;
  };
  struct Case {
    VoiceInfo voice;
    std::string line;
  } cases[] = {
      {tagged(0x580A, "es-419"), "V;eSpeak NG;es-419;Male"},
      {tagged(0x045E, "am"), "V;eSpeak NG;am;Male"},
      {tagged(0x1000, "eo"), "V;eSpeak NG;eo;Male"},
      {tagged(0x2409, "en-029"), "V;eSpeak NG;en-029;Male"},
      {tagged(0x0416, "pt-br"), "V;eSpeak NG;pt-br;Male"},
      {tagged(0x0809, "en-gb-x-rp"), "V;eSpeak NG;en-gb;Male"},
      {tagged(0x0804, "cmn"), "V;eSpeak NG;zh-cn;Male"},
      {tagged(0x1000, ""), "V;eSpeak NG;pt-br;Male"},
  };
  for (auto& c : cases) EXPECT_EQ(describeOne(c.voice), c.line) << c.voice.languageTag;
}

TEST_F(Catalogue, EveryLanguageTagOfTheTableIsFound) {
  EXPECT_EQ(languageTag(0x0436), "af");
  EXPECT_EQ(languageTag(0x500A), "es-pr");
  EXPECT_EQ(languageTag(0x0C1A), "sr");
  EXPECT_EQ(languageTag(0x0435), "zu");
  EXPECT_EQ(languageTag(0x0416), "pt-br");
  EXPECT_EQ(languageTag(0x0816), "pt");
  EXPECT_EQ(languageTag(0x7777), "pt-br");
  EXPECT_EQ(languageTag(0x7777, "xx-yy"), "xx-yy");
  EXPECT_EQ(languageTag(0x0416, "xx-yy"), "pt-br");
}

TEST_F(Catalogue, ListingGoesThroughEveryEngineAndRestoresTheCurrentOne) {
  ASSERT_TRUE(sapiInit(2, 3, 0, ekEspeak, ""));
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  calls.clear();
  listAllVoices(fds[0]);
  char buffer[512];
  ssize_t n = read(fds[1], buffer, sizeof buffer);
  close(fds[0]);
  close(fds[1]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, n), std::string(kVelisa) + "\r\nSam;Speech;en-us;Male\r\nRaquel;Acme;pt-br;Female\r\n.\r\n");
  EXPECT_EQ(currentEngine, ekEspeak);
  EXPECT_EQ(calls.back(), "5:isSpeaking");
  EXPECT_EQ(calls[calls.size() - 2], "5:init(2,3,0,)");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "4:close"), 0);  // a kind that failed is not closed
}

TEST_F(Catalogue, SearchFindsTheFirstVoiceInEngineOrder5_4_3) {
  ASSERT_TRUE(sapiInit(1, 0, 0, ekBuiltin, ""));
  struct Case {
    std::string text;
    bool found;
    int engine, voice;
  } cases[] = {
      {"raquel", true, ekEspeak, 2}, {"FEMALE", true, ekEspeak, 2}, {"male", true, ekEspeak, 1},
      {"velisa", true, ekBuiltin, 1}, {"pt-BR", true, ekEspeak, 2}, {"nobody", false, -9, -9},
      {"", false, -9, -9},
  };
  for (auto& c : cases) {
    int32_t engine = -9, voice = -9;
    EXPECT_EQ(searchVoice(c.text, engine, voice), c.found) << c.text;
    EXPECT_EQ(engine, c.engine) << c.text;
    EXPECT_EQ(voice, c.voice) << c.text;
    EXPECT_EQ(currentEngine, ekBuiltin) << "restored after " << c.text;
  }
}

// A voice whose name begins with the text comes before one that only contains it, whatever the
// engine order; without such a name the first voice containing it is taken, as before.
TEST_F(Catalogue, ANameThatBeginsWithTheTextComesFirst) {
  FakeEngineConfig espeak;
  espeak.voices = {fakeVoice("Chinese (Mandarin, latin as English)", 2, 0x0804, "eSpeak NG"),
                  fakeVoice("English (Caribbean)", 2, 0x2409, "eSpeak NG"),
                  fakeVoice("Portuguese (Brazil)", 2, 0x0416, "eSpeak NG")};
  espeak.voices[1].languageTag = "en-029";
  espeak.params = {ekEspeak, 1, 0, 0, -10, 10, 0, 0};
  install(ekEspeak, espeak);
  FakeEngineConfig flite;
  flite.voices = {fakeVoice("kal", 2, 0x0409, "Flite")};
  flite.params = {ekFlite, 1, 200, 100, 60, 320, 50, 150};
  install(ekFlite, flite);
  ASSERT_TRUE(sapiInit(1, 0, 0, ekBuiltin, ""));
  struct Case {
    std::string text;
    int engine, voice;
  } cases[] = {
      {"english", ekEspeak, 2}, {"\"English (Caribbean)\"", ekEspeak, 2}, {"latin", ekEspeak, 1},
      {"pt-br", ekEspeak, 3},   {"portuguese", ekEspeak, 3},            {"kal", ekFlite, 1},
      {"velisa", ekBuiltin, 1}, {"flite", ekFlite, 1},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    if (text.front() == '"') text = text.substr(1, text.size() - 2);
    int32_t engine = -9, voice = -9;
    EXPECT_TRUE(searchVoice(text, engine, voice)) << c.text;
    EXPECT_EQ(engine, c.engine) << c.text;
    EXPECT_EQ(voice, c.voice) << c.text;
    EXPECT_EQ(currentEngine, ekBuiltin) << "restored after " << c.text;
  }
}

}  // namespace
