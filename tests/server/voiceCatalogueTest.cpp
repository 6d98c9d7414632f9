/*
 * Checks how voices are described, listed and searched, using fake engines instead of real ones.
 * The fixture holds three engine configurations and builds a table from them; the fakes report
 * their calls into a shared log, which shows whether listing disturbed an engine. The description
 * line matters beyond listing, since searches also match its language, product and gender.
 * Language tests cover both the tag shown to clients and the Windows number behind it.
 */
#include "server/voiceCatalogue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fakeEngine.h"

namespace {

const char* const kVelisa = "Velisa;VelisaTTS;pt-br;Female";

class Catalogue : public ::testing::Test {
 protected:
  // The default set has one built-in voice, an engine that refuses to start and an engine with two
  // voices. Raquel has no product name, so her description must fall back to the vendor, "Acme".
  Catalogue() {
    builtin.voices = {fakeVoice("Velisa", 1, "pt-br", "VelisaTTS", "Quintar Brasil", notAvailableText)};
    flite.startOk = false;
    espeak.voices = {fakeVoice("Microsoft Sam", 2, "en-us", "Speech"), fakeVoice("Raquel", 1, "pt-br", notAvailableText, "Acme")};
  }
  // Tests adjust the configurations before calling this. The callback captures the fixture, so the
  // table must not outlive it.
  EngineTable table() {
    return EngineTable(fakeEngineRows(builtin, flite, espeak, [this](const std::string& c) { calls.push_back(c); }), {});
  }
  std::string describeOne(VoiceInfo voice) { return voiceDescription(voice); }
  FakeEngineConfig builtin, flite, espeak;
  std::vector<std::string> calls;
};

TEST_F(Catalogue, DescriptionLines) {
  // The number after the name is the gender: 1 gives Female, 2 Male, 0 Neutral, and an unknown 7
  // an empty field. Juliana is Female even when the engine reports 0 or 2. A separate speaker
  // name, such as Luciana, replaces the voice's own name.
  struct Case {
    VoiceInfo voice;
    std::string line;
  } cases[] = {
      {fakeVoice("Microsoft Sam", 2, "en-us", "Speech"), "Sam;Speech;en-us;Male"},
      {fakeVoice("ScanSoft Ana_Full_16kHz", 1, "pt", "RealSpeak"), "Ana;RealSpeak;pt;Female"},
      {fakeVoice("ScanSoft Ana", 1, "pt", "RealSpeak"), "Ana;RealSpeak;pt;Female"},
      {fakeVoice("Nice Female voice", 1, "pt-br", "P", "V", "Luciana"), "Luciana;P;pt-br;Female"},
      {fakeVoice("Juliana", 0, "pt-br", "P"), "Juliana;P;pt-br;Female"},
      {fakeVoice("Juliana", 2, "pt-br", "P"), "Juliana;P;pt-br;Female"},
      {fakeVoice("X", 0, "es-es", notAvailableText, "Acme"), "X;Acme;es;Neutral"},
      {fakeVoice("X", 0, "", notAvailableText, "Acme"), "X;Acme;pt-br;Neutral"},
      {fakeVoice("X", 0, "es-cu", notAvailableText, "Acme"), "X;Acme;es;Neutral"},
      {fakeVoice("X", 7, "zu", "P"), "X;P;zu;"},
      {fakeVoice("X", 1, "zh", "P"), "X;P;zh-cn;Female"},
  };
  for (auto& c : cases) EXPECT_EQ(describeOne(c.voice), c.line);
}

// Voices carry the engines' own tags; the description shows the protocol's tag of the language's
// Windows number where the protocol's table names it, else the engine's tag, else "pt-br".
TEST_F(Catalogue, TheEnginesOwnTagStandsForALanguageTheTableDoesNotKnow) {
  struct Case {
    std::vector<std::string> languages;
    std::string tag;
  } cases[] = {
      {{"es-419"}, "es-419"}, {{"am"}, "am"},       {{"eo"}, "eo"},           {{"en-029"}, "en-029"},
      {{"pt-br"}, "pt-br"},   {{"en-gb-x-rp"}, "en-gb"}, {{"cmn"}, "zh-cn"},   {{}, "pt-br"},
      {{"en"}, "en-us"},      {{"pt"}, "pt"},       {{"eo", "pt-br"}, "pt-br"}, {{"sr"}, "sr"},
  };
  // In {"eo", "pt-br"} the first tag has no Windows number, so the second decides. A tag can have
  // a number and still be shown as the engine wrote it: "en-029" has 0x2409, but the protocol's
  // table does not name it.
  for (auto& c : cases) EXPECT_EQ(languageTag(c.languages), c.tag) << testing::PrintToString(c.languages);
  EXPECT_EQ(languageIdOfTags({"pt-br"}), 0x0416);
  EXPECT_EQ(languageIdOfTags({"en-gb-scotland"}), 0x0809);
  EXPECT_EQ(languageIdOfTags({"eo"}), 0x1000);
}

// The Windows number of a voice's languages: the first tag that has one, a tag without one tried
// without its last subtag; 0x1000 when none has.
TEST(LanguageIdOfTags, FirstTagWithANumber) {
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
  // "en-us-nyc" stands alone in its row, so its 0x0409 can come only from shortening it to
  // "en-us".
  for (const Case& c : cases) EXPECT_EQ(languageIdOfTags(c.languages), c.id) << testing::PrintToString(c.languages);
}

// Listing goes through every engine that starts, by number, and leaves the speaking one alone:
// no engine is closed or started again for it.
TEST_F(Catalogue, ListingGoesThroughEveryEngineWithoutRestartingAny) {
  EngineTable engines = table();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  for (int round = 0; round < 2; ++round) {
    listAllVoices(engines, fds[0]);
    char buffer[512];
    // The listing is complete before this read, and its 83 bytes fit both the socket's queue and
    // the buffer, so no second thread is needed. Reading also empties the socket for the next
    // round.
    ssize_t n = read(fds[1], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, n), std::string(kVelisa) + "\r\nSam;Speech;en-us;Male\r\nRaquel;Acme;pt-br;Female\r\n.\r\n");
  }
  close(fds[0]);
  close(fds[1]);
  // The log covers both rounds together, so the expected count is for two listings, not one.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "5:start"), 2);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("close") != std::string::npos || c.find("select") != std::string::npos || c.find("stop") != std::string::npos; }), 0)
      << testing::PrintToString(calls);
}

TEST_F(Catalogue, SearchFindsTheFirstVoiceInEngineOrder5_4_3) {
  EngineTable engines = table();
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
    // Matching ignores case and looks beyond the name: "FEMALE" finds Raquel by her gender before
    // Velisa, whose engine comes later. "male" stops at voice 1, whose gender is Male. Empty text
    // must find nothing, although every string contains it. The -9 values show that a failed
    // search leaves both outputs untouched.
    EXPECT_EQ(searchVoice(engines, c.text, engine, voice), c.found) << c.text;
    EXPECT_EQ(engine, c.engine) << c.text;
    EXPECT_EQ(voice, c.voice) << c.text;
  }
}

// A voice whose name begins with the text comes before one that only contains it, whatever the
// engine order; without such a name the first voice containing it is taken, as before.
TEST_F(Catalogue, ANameThatBeginsWithTheTextComesFirst) {
  // The first voice has "English" inside its name and the second begins with it, so "english" must
  // skip voice 1 and return voice 2. "latin" begins no name and falls back to voice 1.
  espeak.voices = {fakeVoice("Chinese (Mandarin, latin as English)", 2, "cmn", "eSpeak NG"),
                   fakeVoice("English (Caribbean)", 2, "en-029", "eSpeak NG"),
                   fakeVoice("Portuguese (Brazil)", 2, "pt-br", "eSpeak NG")};
  // The fixture turns this engine off; without starting it, "kal" and "flite" could not be found.
  flite.startOk = true;
  flite.voices = {fakeVoice("kal", 2, "en-us", "Flite")};
  EngineTable engines = table();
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
    // The quotes only mark a full name in the table and are removed before the search. Rows must
    // not be empty, as front() needs a character.
    if (text.front() == '"') text = text.substr(1, text.size() - 2);
    int32_t engine = -9, voice = -9;
    EXPECT_TRUE(searchVoice(engines, text, engine, voice)) << c.text;
    EXPECT_EQ(engine, c.engine) << c.text;
    EXPECT_EQ(voice, c.voice) << c.text;
  }
}

}  // namespace
