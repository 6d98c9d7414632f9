// The built-in voice over a fake diphone library and a fake audio sink: how samples reach the
// sink, a WAV file as a sink, loading and its failures, and the errors of the library on the way.
#include "synth/voice.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/fakeAudioSink.h"
#include "support/synthFakes.h"
#include "synth/mbrolaDatabases.h"
#include "synth/textPipeline.h"
#include "synth/voiceData.h"
#include "audio/wavStream.h"
#include "tests/synth/fixtureVoice.h"
#include "tests/synth/fixtureDir.h"

namespace {

// One WAV image as the player received it.
struct Block {
  std::vector<uint8_t> image;
  // Little-endian, as WAV stores its numbers: the bytes 80 3E 00 00 give 16000. The image must
  // reach at least to at + 3.
  uint32_t u32(size_t at) const { return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | image[at + 3] << 24; }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(image[at] | image[at + 1] << 8); }
  // The length field of the data chunk is the last four bytes of the 44-byte header.
  uint32_t dataLength() const { return u32(40); }
  std::vector<uint8_t> data() const { return {image.begin() + kWavHeaderSize, image.end()}; }
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VoiceTest : public testing::Test {
 protected:
  void SetUp() override {
    fixtureVoice::write(dir.path() + "/");
    // The database roots are global to the process. They are saved here and put back in TearDown,
    // so the tests look only in their own folder and leave no trace for others.
    savedRoots = mbrolaDatabaseRoots();
    setMbrolaDatabaseRoots({dir.path("mbrola")});
  }
  void TearDown() override {
    voice.reset();
    setMbrolaDatabaseRoots(savedRoots);
  }

  std::string file(const char* name) { return dir.path(name); }
  // The lines the text stages make of the text with the fixture voice, as the voice sends them.
  StringList phonemeLines(const std::string& text, double durationFactor, double pitchFactor) {
    // This local voice hides the fixture's member and holds only the rule data.
    VoiceData voice;
    EXPECT_EQ(loadVoiceData(ruleFiles({"br4", dir.path() + "/", "portug"}), voice), std::nullopt);
    // A new carry, so the lines match what the voice sends only for the first text spoken with the
    // member carry.
    PhoneLineCarry carry;
    return formatPhoneLines(textToPhonemeLines(voice, carry, text, durationFactor, pitchFactor));
  }
  // Loads the voice from the fixture files and returns whether it started; on failure the reason
  // is in error. Without a factory of its own, a test gets the fake library scripted by lib.
  bool init(const std::string& database = "br4", const DiphoneLibraryFactory& makeLibrary = {}) {
    // The old voice is released before the new one is made, so two voices never use the same
    // script at once.
    voice.reset();
    voice = Voice::load(database,
                        {file("portug.nrl"), file("portug.exc"), file("portug.abr"), file("portug.pro"), file("portug.dfn")},
                        error, makeLibrary ? makeLibrary : fakeLibraryFactory(lib));
    return voice != nullptr;
  }
  bool speak(const std::string& text, const SpeechFactors& factors = {}) {
    // The epoch is read as the text starts. A purge after that moment ends the text, which the
    // purge test relies on.
    return voice->speak(text, factors, carry, *sink, sink->epoch());
  }
  // Looks at the last call only, so anything the library is asked after "close" makes this false.
  bool libraryClosed() const { return !lib.calls.empty() && lib.calls.back() == "close"; }
  // Keeps the calls that begin with the prefix, in order and in full: "write" also brings the line
  // that was written.
  std::vector<std::string> callsOf(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& c : lib.calls)
      if (c.rfind(prefix, 0) == 0) found.push_back(c);
    return found;
  }

  // The last call the library saw.
  std::string lastLibraryCall() const { return lib.calls.empty() ? "" : lib.calls.back(); }

  // The bytes of every sample the sink was given.
  std::vector<uint8_t> sinkBytes() const {
    // Views the 16-bit samples as bytes in memory order, to compare them with the bytes the fake
    // library delivered.
    auto* p = reinterpret_cast<const uint8_t*>(sink->written.data());
    return {p, p + 2 * sink->written.size()};
  }

  FixtureDir dir;
  // Declared before the voice, so it is destroyed after it: the fake library records its calls
  // here.
  LibraryScript lib;
  std::shared_ptr<FakeAudioSink> sink = std::make_shared<FakeAudioSink>();
  std::vector<std::string> savedRoots;
  std::shared_ptr<Voice> voice;
  std::string error;
  // Shared by all texts a test speaks through speak(), so what one text leaves over reaches the
  // next.
  PhoneLineCarry carry;
};

TEST(WavHeader, FieldsFollowTheFormat) {
  // The byte rate is rate * channels * bits / 8 and the alignment is channels * bits / 8: 44100
  // Hz, 16 bits and 2 channels give 176400 and 4. The last length is the largest whose RIFF size,
  // length + 36, still fits in 32 bits.
  struct Case {
    uint32_t rate;
    uint16_t bits, channels;
    uint32_t length;
    uint32_t byteRate;
    uint16_t align;
  } cases[] = {
      {16000, 16, 1, 256, 32000, 2},
      {22050, 16, 1, 0, 44100, 2},
      {44100, 16, 2, 1000, 176400, 4},
      {8000, 8, 1, 0xFFFFFFFFu - 36, 8000, 1},
  };
  for (const Case& c : cases) {
    uint8_t h[kWavHeaderSize];
    makeWavHeader(h, c.rate, c.bits, c.channels, c.length);
    Block b{std::vector<uint8_t>(h, h + sizeof h)};
    std::string tags(reinterpret_cast<char*>(h), sizeof h);
    EXPECT_EQ(tags.substr(0, 4), "RIFF");
    EXPECT_EQ(tags.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(tags.substr(36, 4), "data");
    // The RIFF size leaves out its own tag and field: 44 - 8 = 36 header bytes plus the data.
    EXPECT_EQ(b.u32(4), c.length + 36);
    // The format chunk is 16 bytes long and its format tag is 1, which is plain PCM.
    EXPECT_EQ(b.u32(16), 16u);
    EXPECT_EQ(b.u16(20), 1);
    EXPECT_EQ(b.u16(22), c.channels);
    EXPECT_EQ(b.u32(24), c.rate);
    EXPECT_EQ(b.u32(28), c.byteRate);
    EXPECT_EQ(b.u16(32), c.align);
    EXPECT_EQ(b.u16(34), c.bits);
    EXPECT_EQ(b.dataLength(), c.length);
  }
}

TEST_F(VoiceTest, EverySampleReachesTheSinkInOrderAsItIsRead) {
  // Each list gives the byte counts of successive reads, so 15998 and 2 make 8000 samples with a
  // very small last piece. The empty list is an utterance without samples, which must still
  // succeed.
  const std::vector<std::vector<size_t>> cases = {
      {100}, {10000, 10000}, {20000}, {6000, 6000, 6000}, {15998, 2}, {32000, 32000}, {},
  };
  ASSERT_TRUE(init());
  for (const auto& reads : cases) {
    SCOPED_TRACE(testing::PrintToString(reads));
    // One voice serves all cases, so the script, its counters and the sink's records are set back
    // by hand before each.
    lib.chunks.assign(reads.begin(), reads.end());
    lib.delivered.clear();
    lib.writes = 0;
    sink->written.clear();
    sink->rates.clear();
    EXPECT_TRUE(speak("a casa"));
    EXPECT_EQ(sinkBytes(), lib.delivered) << "nothing added, nothing lost";
    EXPECT_TRUE(std::all_of(sink->rates.begin(), sink->rates.end(), [](uint32_t r) { return r == 16000; }));
  }
}

TEST_F(VoiceTest, TheFirstSamplesReachTheSinkWhileLinesAreStillBeingWritten) {
  ASSERT_TRUE(init());
  lib.chunks = {10000, 10000};  // ready after the first line
  size_t atFlush = 0;
  // The flush comes after the last line, so samples already in the sink at this point were passed
  // on during the writing.
  lib.onFlush = [&] { atFlush = sink->written.size(); };
  // The literal is split because a hex escape takes every hex digit after it: "\xE7a" would be
  // read as one number.
  ASSERT_TRUE(speak("a casa da mo\xE7" "a"));
  EXPECT_GT(atFlush, 0u) << "samples went on before the last line";
  // With a single line the check above would say nothing about streaming.
  EXPECT_GT(callsOf("write").size(), 1u);
}

TEST_F(VoiceTest, LinesReachTheLibraryAsThePipelineMadeThemWithLineEnds) {
  ASSERT_TRUE(init());
  const std::string text = "o Dr. Silva, com 2 casas.";
  // The factors are duration, pitch and gain. The first two change the lines, so the expected ones
  // are made with the same 1.5 and 0.8.
  ASSERT_TRUE(speak(text, {1.5, 0.8, 1.0}));
  StringList expected;
  for (const std::string& l : phonemeLines(text, 1.5, 0.8))
    if (!l.empty()) expected.push_back("write " + l + "\r\n");
  EXPECT_EQ(callsOf("write"), expected);
  // Guards the index below. Call 0 is the "init" from loading, so the utterance itself begins at
  // call 1.
  ASSERT_GE(lib.calls.size(), 3u);
  EXPECT_EQ(lib.calls[1], "reset") << "every utterance starts clean";
  EXPECT_EQ(lastLibraryCall(), "flush");
}

TEST_F(VoiceTest, AnEmptyLineIsSkippedUnlessItIsTheLast) {
  ASSERT_TRUE(init());
  // A word end becomes an empty line. The one in the middle is dropped, while the last is sent as
  // a bare line end before the flush.
  ASSERT_TRUE(voice->speakPhoneLines({PhoneLine::phone("_", 50), PhoneLine::wordEnd(), PhoneLine::phone("a", 100),
                                       PhoneLine::wordEnd()},
                                      1.0, *sink, sink->epoch()));
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"init br4", "reset", "write _ 50\r\n", "write a 100\r\n",
                                                 "write \r\n", "flush"}));
}

TEST_F(VoiceTest, BlankTextsTouchNothing) {
  ASSERT_TRUE(init());
  // Drops the "init" call, so that even a lone reset for a blank text would show.
  lib.calls.clear();
  // Control characters such as \x01 count as blank too. A blank text is a success, not an error.
  for (const char* text : {"", "   ", " \t\r\n\x01 "}) EXPECT_TRUE(speak(text)) << testing::PrintToString(text);
  EXPECT_TRUE(lib.calls.empty());
  EXPECT_TRUE(sink->written.empty());
}

TEST_F(VoiceTest, SamplesCarryTheDatabasesOwnRate) {
  lib.sampleRate = 22050;
  ASSERT_TRUE(init("br3"));
  EXPECT_EQ(voice->sampleRate(), 22050u);
  lib.chunks = {4410};
  ASSERT_TRUE(speak("a casa"));
  // The sink notes a rate for each block it is given: 4410 bytes arrive as one block of 2205
  // samples, so there is one entry.
  EXPECT_EQ(sink->rates, (std::vector<uint32_t>{22050}));
}

TEST_F(VoiceTest, AnErrorAfterAWriteResetsTheLibraryAndSpeechGoesOn) {
  ASSERT_TRUE(init());
  // The script counts writes from 0, so the error follows the second one.
  lib.errorAfterWrite = 1;
  lib.chunks = {3000};
  // The result is false although the rest of the text is still spoken: it reports that something
  // failed, not that speech stopped.
  EXPECT_FALSE(speak("a casa"));
  // The second write is followed by a reset, and the lines after it are still sent.
  std::vector<std::string> afterInit(lib.calls.begin() + 1, lib.calls.end());
  // The calls are reset, write, write, reset and then at least one more, which is why index 3 is
  // the recovery.
  ASSERT_GE(afterInit.size(), 5u);
  EXPECT_EQ(afterInit[0], "reset");
  EXPECT_EQ(afterInit[3], "reset");
  EXPECT_GT(callsOf("write").size(), 2u);
  EXPECT_EQ(lastLibraryCall(), "flush");
  // The 3000 bytes of the one read are 1500 samples, and the error costs none of them.
  EXPECT_EQ(sink->written.size(), 1500u);
}

TEST_F(VoiceTest, AReadThatRaisesLosesOnlyItsOwnSamples) {
  ASSERT_TRUE(init());
  lib.chunks = {2000, 2000, 2000};
  lib.throwAtRead = 1;  // the second read: mbrola died
  EXPECT_FALSE(speak("a casa"));
  // One reset opens the utterance and the other follows the failed read.
  EXPECT_EQ(std::count(lib.calls.begin(), lib.calls.end(), "reset"), 2);
  // What came before the failure and what the next lines bring are both played.
  EXPECT_EQ(sink->written.size(), 3000u);
  EXPECT_EQ(lastLibraryCall(), "flush");

  // Turns the fault off; the same voice then speaks again without being loaded anew.
  lib.throwAtRead = -1;
  lib.chunks = {2000};
  EXPECT_TRUE(speak("a casa")) << "the next utterance is clean";
}

// Every failure says why, naming the program, the database or the file.
TEST_F(VoiceTest, InitialisationFailures) {
  // The factory itself fails, so there is no library to call and the list of calls stays empty.
  lib.makeFails = true;
  EXPECT_FALSE(init());
  EXPECT_TRUE(lib.calls.empty());
  EXPECT_EQ(error, "Programa mbrola n\xE3o encontrado (pacote mbrola)");

  lib.makeFails = false;
  // Now the library exists but refuses the database, and it must be closed again.
  lib.initResult = -1;
  EXPECT_FALSE(init("br9"));
  EXPECT_TRUE(libraryClosed()) << "a database the library refuses closes it";
  EXPECT_EQ(error, "Banco de dados MBROLA n\xE3o encontrado ou recusado: br9 (br9)");

  // The library accepts the database from here on, so the missing file is the only cause of
  // failure.
  lib.initResult = 0;
  const std::string cannotOpen = ": n\xE3o foi poss\xEDvel abrir ";
  // Rules and exceptions share one message, and so do prosody and diphones; only the path at the
  // end tells them apart.
  struct Case {
    const char* missing;
    const char* error;
  } cases[] = {
      {"portug.nrl", "Erro na base de dados de portugu\xEAs"},
      {"portug.exc", "Erro na base de dados de portugu\xEAs"},
      {"portug.abr", "Erro no arquivo de abreviaturas"},
      {"portug.pro", "Erro no arquivo de pros\xF3" "dia"},
      {"portug.dfn", "Erro no arquivo de pros\xF3" "dia"},
  };
  testing::internal::CaptureStderr();  // the prosody loader says what it misses
  for (const Case& c : cases) {
    // Restores the file removed in the round before, so each failure has a single cause.
    fixtureVoice::write(dir.path() + "/");
    std::filesystem::remove(file(c.missing));
    EXPECT_FALSE(init()) << c.missing;
    EXPECT_EQ(error, c.error + cannotOpen + file(c.missing));
    EXPECT_TRUE(libraryClosed()) << c.missing;
  }
  // A file that opens but is faulty is named without the "cannot open".
  fixtureVoice::write(dir.path() + "/");
  // The file can be opened and read but holds nothing the loader accepts, so the message has the
  // path alone.
  dir.write("portug.pro", "nothing of a prosody file\n");
  EXPECT_FALSE(init());
  EXPECT_EQ(error, "Erro no arquivo de pros\xF3" "dia: " + file("portug.pro"));
  testing::internal::GetCapturedStderr();

  fixtureVoice::write(dir.path() + "/");
  EXPECT_TRUE(init());
  EXPECT_EQ(error, "") << "a reason does not outlive a good start";
}

// A rules file or diphone list that yields nothing would start a voice that says nothing (or
// nothing right): the start-up fails, and the file is named on standard error.
TEST_F(VoiceTest, RuleFilesThatYieldNothingFailTheStartUpNamingTheFile) {
  // The length is given because the text holds null bytes, which would end a plain literal early.
  // A valid rule and a valid diphone follow them, so the refusal comes from the null byte and not
  // from an empty result. "ELF" stands apart because E is a hex digit and would join the escape.
  const std::string binary("\x7F" "ELF\x02\x01\x01\0\0\0\n(A)=a\na b\n", 21);
  // The rule "(A)=a" in UTF-16, little-endian and without a byte order mark: every second byte is
  // null.
  const std::string utf16("(\0A\0)\0=\0a\0\n\0", 12);
  struct Case {
    const char* file;
    std::string content;
    const char* error;
    // Expected on standard error only; the error string names just the file.
    const char* reason;
  } cases[] = {
      {"portug.nrl", "", "Erro na base de dados de portugu\xEAs", "nenhuma regra"},
      {"portug.nrl", ";(A)=a\n; only comments\n\n   \n", "Erro na base de dados de portugu\xEAs", "nenhuma regra"},
      {"portug.nrl", binary, "Erro na base de dados de portugu\xEAs", ":1: byte nulo"},
      {"portug.nrl", utf16, "Erro na base de dados de portugu\xEAs", ":1: byte nulo"},
      {"portug.dfn", "", "Erro no arquivo de pros\xF3" "dia", "nenhum difone"},
      {"portug.dfn", "; comment\n! another\n* and another\n", "Erro no arquivo de pros\xF3" "dia", "nenhum difone"},
      {"portug.dfn", binary, "Erro no arquivo de pros\xF3" "dia", ":1: byte nulo"},
  };
  for (const Case& c : cases) {
    fixtureVoice::write(dir.path() + "/");
    // The temporary stream replaces the content and closes at the end of the statement, so
    // everything is on disk before init() reads it.
    std::ofstream(file(c.file), std::ios::binary) << c.content;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(init()) << c.file << " " << c.reason;
    const std::string err = testing::internal::GetCapturedStderr();
    // The brackets are needed: without them two character pointers would be added, which does not
    // compile.
    EXPECT_EQ(error, c.error + (": " + file(c.file))) << c.file;
    EXPECT_NE(err.find(file(c.file)), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }

  // Exceptions and abbreviations may be empty: the rules alone speak every word.
  fixtureVoice::write(dir.path() + "/");
  // Opening for output already truncates the file, so it exists with no content.
  std::ofstream(file("portug.exc"), std::ios::binary) << "";
  std::ofstream(file("portug.abr"), std::ios::binary) << "; none yet\n";
  EXPECT_TRUE(init());
  EXPECT_TRUE(speak("a casa"));
}

// A rule file that opens but cannot be read (a folder in its place) or holds a malformed number
// fails the start-up as a missing one does, naming the file: nothing is raised to the caller.
TEST_F(VoiceTest, RuleFilesThatCannotBeReadFailTheStartUpAsMissingOnesDo) {
  const std::string cannotOpen = ": n\xE3o foi poss\xEDvel abrir ";
  for (const char* name : {"portug.nrl", "portug.exc", "portug.abr", "portug.pro", "portug.dfn"}) {
    fixtureVoice::write(dir.path() + "/");
    std::filesystem::remove(file(name));
    // On Linux a folder can be opened for reading like a file, and only the read itself fails, so
    // checking the open alone would miss this.
    std::filesystem::create_directories(file(name));
    testing::internal::CaptureStderr();
    // Starts as true, so an exception that skips the assignment also fails the check below.
    bool ok = true;
    EXPECT_NO_THROW(ok = init()) << name;
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok) << name;
    EXPECT_NE(error.find(cannotOpen + file(name)), std::string::npos) << error;
    // The folder must go before the next round, or the fixture could not write a file of the same
    // name.
    std::filesystem::remove_all(file(name));
  }
  fixtureVoice::write(dir.path() + "/");
  // The loader throws for this line; Voice::load has to turn that into a null result and a reason.
  dir.write("portug.pro", std::string(fixtureVoice::kProsody) + "HERTZ=abc\n");
  testing::internal::CaptureStderr();
  bool ok = true;
  EXPECT_NO_THROW(ok = init());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  // The message begins with the usual text and path, and the loader's detail follows, quoting the
  // line in upper case.
  EXPECT_EQ(error.find("Erro no arquivo de pros\xF3" "dia: " + file("portug.pro")), 0u) << error;
  EXPECT_NE(error.find("HERTZ=ABC"), std::string::npos) << error;
  fixtureVoice::write(dir.path() + "/");
  // With the files restored, the earlier failures have left nothing behind that stops a start.
  EXPECT_TRUE(init());
}

TEST_F(VoiceTest, TheDatabaseIsFoundAsTheInstallationRegisteredIt) {
  // A registered database lies at root/name/name, here under the root that SetUp installed.
  std::filesystem::create_directories(dir.path("mbrola/br4"));
  dir.write("mbrola/br4/br4", "database");
  // Four ways to name a database: BR4 is found despite its case, br9 is not registered and passes
  // unchanged, a path only has its backslashes turned into slashes, and an empty name means br4.
  ASSERT_TRUE(init("BR4"));
  ASSERT_TRUE(init("br9"));
  ASSERT_TRUE(init("d:\\voices\\br4"));
  ASSERT_TRUE(init(""));
  EXPECT_EQ(callsOf("init"),
            (std::vector<std::string>{"init " + dir.path("mbrola/br4/br4"), "init br9", "init d:/voices/br4",
                                      "init " + dir.path("mbrola/br4/br4")}));
}

// A WAV file is one more sink: every sample as the synthesizer made it, the header finished at the
// end with the database's rate.
TEST_F(VoiceTest, AWavFileHoldsEverySampleAsMade) {
  const std::string wav = dir.path("out.wav");
  lib.sampleRate = 22050;
  ASSERT_TRUE(init());
  const int fd = ::open(wav.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  // This local hides the fixture's file() method, so paths in this test come from dir. The
  // descriptor stays with the test, which closes it after finish().
  WavStream file(fd, wav);

  lib.chunks = {20000, 100};
  EXPECT_TRUE(voice->speak("a casa", {}, carry, file, file.epoch(), Voice::Lead::AsMade));
  // A second text goes into the same file, right after the first and without a header of its own.
  lib.chunks = {6};
  lib.writes = 0;
  EXPECT_TRUE(voice->speak("a casa", {}, carry, file, file.epoch(), Voice::Lead::AsMade));
  EXPECT_TRUE(sink->written.empty()) << "nothing is played";
  // The header can only be completed once both texts are in, because it holds the total length.
  ASSERT_TRUE(file.finish(voice->sampleRate()));
  ::close(fd);

  std::string bytes = slurp(wav);
  // The two texts bring 20000 + 100 + 6 = 20106 bytes of samples.
  ASSERT_EQ(bytes.size(), kWavHeaderSize + 20106);
  Block header{std::vector<uint8_t>(bytes.begin(), bytes.begin() + kWavHeaderSize)};
  EXPECT_EQ(header.dataLength(), bytes.size() - 44);
  EXPECT_EQ(header.u32(4), bytes.size() - 8);
  EXPECT_EQ(header.u32(24), 22050u);
  std::vector<uint8_t> samples(bytes.begin() + kWavHeaderSize, bytes.end());
  // The delivered bytes were not cleared between the texts, so they cover both.
  EXPECT_EQ(samples, lib.delivered);
}

// The factors are the caller's, text by text: two callers of one voice do not meet.
TEST_F(VoiceTest, GainIsTheCallersAndHeldAtTheLimits) {
  ASSERT_TRUE(init());
  lib.chunks = {4};
  ASSERT_TRUE(speak("a casa", {1.0, 1.0, 0.5}));
  ASSERT_EQ(sink->written.size(), 2u);
  // The fake library delivers bytes that count up from 1, so the first sample is 0x0201 = 513.
  // Half of that is 256.5, which lround takes to 257.
  EXPECT_EQ(sink->written[0], static_cast<int16_t>(std::lround(0x0201 * 0.5)));
  lib.chunks = {4};
  sink->written.clear();
  ASSERT_TRUE(speak("a casa", {1.0, 1.0, 200.0}));
  ASSERT_EQ(sink->written.size(), 2u);
  // The bytes count on: this sample is 0x0605 = 1541, and 200 times that is far above the 16-bit
  // limit, so it is held at 32767 instead of wrapping round.
  EXPECT_EQ(sink->written[0], 32767);
  lib.chunks = {4};
  sink->written.clear();
  ASSERT_TRUE(speak("a casa"));
  // Bytes 9 and 10 make 0x0A09, unscaled: the gain of 200 did not stay in the voice.
  EXPECT_EQ(sink->written[0], 0x0A09) << "the next text at the voice's own level";
}

// ---- With the real mbrola program ----

TEST_F(VoiceTest, TheFileHoldsWhatMbrolaAloneMakesOfTheSameLines) {
  const std::string program = "/usr/bin/mbrola", database = "/usr/share/mbrola/br4/br4";
  // Skipped and not failed where the program or the database is not installed.
  if (!std::filesystem::exists(program) || !std::filesystem::exists(database))
    GTEST_SKIP() << "needs " << program << " and " << database << " (packages mbrola, mbrola-br4)";
  const std::string text = "a casa da mo\xE7" "a, o Dr. Silva e 25 exames.";
  const std::string wav = dir.path("voice.wav");
  // Uses the real process in place of the fake library and gives the database by its full path.
  ASSERT_TRUE(init(database, [] { return makeMbrolaProcess(); })) << error;
  const int fd = ::open(wav.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  WavStream file(fd, wav);
  ASSERT_TRUE(voice->speak(text, {}, carry, file, file.epoch(), Voice::Lead::AsMade));
  ASSERT_TRUE(file.finish(voice->sampleRate()));
  ::close(fd);
  std::string pho;
  // The same lines the voice sent. This is the first text spoken with the member carry, so the new
  // carry in phonemeLines() gives the same result.
  for (const std::string& l : phonemeLines(text, 1.0, 1.0)) pho += l + "\n";
  dir.write("alone.pho", pho);
  voice.reset();

  ChildProcess mbrola;
  ASSERT_TRUE(mbrola.start(program, {"-e", database, dir.path("alone.pho"), dir.path("alone.raw")}));
  ASSERT_EQ(mbrola.wait(), 0) << mbrola.err();

  std::string driverBytes = slurp(wav), alone = slurp(dir.path("alone.raw"));
  ASSERT_GT(alone.size(), 16000u) << "a second of speech at least";
  // The raw output has no header, so the WAV file must be longer by exactly the header size.
  ASSERT_EQ(driverBytes.size(), kWavHeaderSize + alone.size());
  // Compares from the first sample on. A plain true or false keeps the binary data out of a
  // failure message.
  EXPECT_TRUE(driverBytes.compare(kWavHeaderSize, std::string::npos, alone) == 0);
  Block header{std::vector<uint8_t>(driverBytes.begin(), driverBytes.begin() + kWavHeaderSize)};
  EXPECT_EQ(header.u32(24), 16000u);
  EXPECT_EQ(header.dataLength(), alone.size());
}

// A purge while a text is being spoken ends it: the rest of the text never reaches the sink, and
// the diphone synthesizer's unfinished work is dropped.
TEST_F(VoiceTest, APurgeStopsTheTextBeingSpoken) {
  ASSERT_TRUE(init());
  lib.chunks = {2000, 2000, 2000, 2000};
  // A read of 2000 bytes is 1000 samples, so the first one fills the sink completely.
  sink->capacity = 1000;  // the second read must wait for room
  // The purge has to come from another thread, because this one is inside speak(), waiting for
  // room. Waiting for 1000 samples first makes sure the text is under way.
  std::thread stopper([&] {
    sink->waitWritten(1000);
    sink->purge();
  });
  // Being purged is not an error, so the result is still true.
  EXPECT_TRUE(speak("a casa. o gato."));
  stopper.join();
  // The sink's record keeps what it took before the purge, which is the first read and nothing of
  // the other three.
  EXPECT_EQ(sink->written.size(), 1000u);
  EXPECT_EQ(std::count(lib.calls.begin(), lib.calls.end(), "flush"), 0) << "the text was given up";
}

}  // namespace
