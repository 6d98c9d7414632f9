// Loading the five rule files as one voice: their order, where a load stops, and what it names.
#include "synth/voiceData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/synth/fixtureDir.h"
#include "tests/synth/fixtureVoice.h"

namespace {

class LoadVoiceDataTest : public ::testing::Test {
 protected:
  // Each test starts from a complete set of the five files, so it can remove or spoil one without
  // touching the next test.
  void SetUp() override { fixtureVoice::write(dir.path() + "/"); }

  // The base name gives the file names the tests use: "portug" in this folder becomes portug.nrl,
  // portug.exc, portug.abr, portug.pro and portug.dfn.
  RuleFilePaths paths() const { return ruleFiles({"br4", dir.path() + "/", "portug"}); }

  FixtureDir dir;
};

TEST_F(LoadVoiceDataTest, TheFixtureVoiceLoadsWhole) {
  VoiceData voice;
  EXPECT_EQ(loadVoiceData(paths(), voice), std::nullopt);
  EXPECT_FALSE(voice.rules.of('A').empty());
  EXPECT_FALSE(voice.exceptions.Entries.empty());
  EXPECT_FALSE(voice.abbreviations.Entries.empty());
  EXPECT_FALSE(voice.prosody.DurationTable.empty());
  EXPECT_TRUE(voice.diphones.List.has_value());
}

// The files load in the order rules, exceptions, abbreviations, prosody, diphones: a missing one
// is named, and none after it is read.
TEST_F(LoadVoiceDataTest, AMissingFileIsNamedAndTheFilesAfterItAreNotRead) {
  struct Case {
    const char* file;
    VoiceFile named;
  } cases[] = {
      {"portug.nrl", VoiceFile::Rules},         {"portug.exc", VoiceFile::Exceptions},
      {"portug.abr", VoiceFile::Abbreviations}, {"portug.pro", VoiceFile::Prosody},
      {"portug.dfn", VoiceFile::Diphones},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Puts back the file the previous case removed, so exactly one is missing in each round.
    fixtureVoice::write(dir.path() + "/");
    std::filesystem::remove(dir.path(c.file));
    // A new voice for each case: one filled earlier would make the emptiness checks below
    // meaningless.
    VoiceData voice;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::optional<VoiceFile> failed = loadVoiceData(paths(), voice);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    // Fatal on a mismatch, because the next line dereferences the result.
    ASSERT_EQ(failed, c.named);
    EXPECT_EQ(voiceFilePath(paths(), *failed), dir.path(c.file));
    // The enum values stand in load order, so "named > X" means X was read before the failure.
    // With portug.abr missing, rules and exceptions are filled while abbreviations and prosody
    // stay empty.
    EXPECT_EQ(!voice.rules.of('A').empty(), c.named > VoiceFile::Rules);
    EXPECT_EQ(!voice.exceptions.Entries.empty(), c.named > VoiceFile::Exceptions);
    EXPECT_EQ(!voice.abbreviations.Entries.empty(), c.named > VoiceFile::Abbreviations);
    EXPECT_EQ(!voice.prosody.DurationTable.empty(), c.named > VoiceFile::Prosody);
  }
}

TEST_F(LoadVoiceDataTest, OnlyTheFilesAskedForAreRead) {
  // Reading the prosody file would now fail, so a load without error shows that it was not tried.
  std::filesystem::remove(dir.path("portug.pro"));
  VoiceData voice;
  EXPECT_EQ(loadVoiceData(paths(), voice, {VoiceFile::Rules, VoiceFile::Exceptions}), std::nullopt);
  EXPECT_FALSE(voice.rules.of('A').empty());
  EXPECT_FALSE(voice.exceptions.Entries.empty());
  // These two files are present and valid; they stay empty only because they were not asked for.
  EXPECT_TRUE(voice.abbreviations.Entries.empty());
  EXPECT_FALSE(voice.diphones.List.has_value());
}

TEST_F(LoadVoiceDataTest, AMalformedNumberInTheProsodyFileNamesTheFile) {
  // The valid content comes first, so the appended line is the only fault.
  dir.write("portug.pro", std::string(fixtureVoice::kProsody) + "HERTZ=abc\n");
  VoiceData voice;
  try {
    // A malformed number is thrown, unlike a missing file, which is returned as a VoiceFile.
    loadVoiceData(paths(), voice);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    const std::string message = e.what();
    // Position 0 means the message begins with the path. The faulty line is quoted in upper case,
    // although the file has "abc".
    EXPECT_EQ(message.find(dir.path("portug.pro") + ": "), 0u) << message;
    EXPECT_NE(message.find("HERTZ=ABC"), std::string::npos) << message;
  }
}

}  // namespace
