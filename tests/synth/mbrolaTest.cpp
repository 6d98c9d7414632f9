// The binding over the real mbrola program and the br4 database.
#include "synth/mbrola.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/fakeMbrola.h"
#include "synth/mbrolaDatabases.h"
#include "tests/synth/fixtureDir.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "/usr/bin/mbrola";
const char* const kBr4 = "/usr/share/mbrola/br4/br4";

// "olá, mundo" roughly as the voice's lines will be.
const std::vector<std::string> kHello = {"_ 100", "o 90 50 210", "l 60", "a 160 50 240", "_ 150", "m 70",
                                         "un 120 50 200", "d 60", "w 110 80 170", "_ 200"};
const std::vector<std::string> kOther = {"_ 80", "k 80", "a 140 50 220", "z 90", "a 120 80 180", "_ 120"};

// The library under test.
std::unique_ptr<DiphoneLibrary> library;

void unload() {
  if (!library) return;
  library->close();
  library.reset();
}

struct Spoken {
  std::vector<int16_t> samples;
  bool error = false;  // what the voice learns: lastError after a write, or a read that raised
};

// Reads as the voice does, until the binding has nothing more.
void readAll(Spoken& out) {
  int16_t buffer[16000];
  for (;;) {
    int got = 0;
    try {
      got = library->read(buffer, 16000);
    } catch (const MbrolaError&) {
      out.error = out.error || library->lastError() != 0;
      return;
    }
    if (got <= 0) return;
    out.samples.insert(out.samples.end(), buffer, buffer + got);
  }
}

// One utterance through the voice's loop of write, check, read; flush after the last line.
Spoken speak(const std::vector<std::string>& lines) {
  Spoken out;
  library->reset();
  for (size_t i = 0; i < lines.size(); ++i) {
    library->write(lines[i] + "\r\n");
    if (library->lastError() != 0) out.error = true;
    if (i + 1 == lines.size()) library->flush();
    readAll(out);
  }
  return out;
}

fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("mbrolaTest-" + std::to_string(::getpid()) + "-" + name);
}

// What the program gives for the same lines run on its own, from file to file.
std::vector<int16_t> reference(const std::vector<std::string>& lines) {
  fs::path pho = scratch("in.pho"), raw = scratch("out.raw");
  {
    std::ofstream f(pho);
    for (auto& l : lines) f << l << "\n";
  }
  std::string command = std::string(kProgram) + " -e " + kBr4 + " " + pho.string() + " " + raw.string() + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(pho);
  fs::remove(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The mbrola processes this test process has started.
std::vector<pid_t> mbrolaChildren() {
  std::vector<pid_t> pids;
  for (auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(mbrola)") == std::string::npos) continue;
    char state;
    int parent;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() && state != 'Z')
      pids.push_back(std::stoi(entry.path().filename().string()));
  }
  return pids;
}

// Kills them by their ids and waits until they are gone.
void killChildren() {
  auto pids = mbrolaChildren();
  ASSERT_FALSE(pids.empty());
  for (pid_t p : pids) ::kill(p, SIGKILL);
  for (int i = 0; i < 500 && !mbrolaChildren().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

class MbrolaTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram) || !fs::exists(kBr4))
      GTEST_SKIP() << "needs " << kProgram << " and the br4 database " << kBr4 << " (packages mbrola, mbrola-br4)";
    library = makeMbrolaProcess();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->init(kBr4), 0) << library->lastErrorText();
    library->setNoError(1);
  }
  void TearDown() override { unload(); }
};

TEST_F(MbrolaTest, EveryUtteranceGivesExactlyTheProgramsSamples) {
  auto hello = reference(kHello), other = reference(kOther);
  ASSERT_GT(hello.size(), 8000u);
  EXPECT_EQ(library->sampleRate(), 16000);
  // One after the other and again: nothing lost, nothing carried into the next utterance.
  for (auto* lines : {&kHello, &kOther, &kHello, &kHello, &kOther}) {
    Spoken s = speak(*lines);
    EXPECT_FALSE(s.error) << library->lastErrorText();
    EXPECT_EQ(s.samples, lines == &kHello ? hello : other);
  }
}

TEST_F(MbrolaTest, SamplesComeOutBeforeTheLastLineIsWritten) {
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) {
    lines.push_back("a 150 50 200");
    lines.push_back("l 70");
  }
  library->reset();
  Spoken s;
  for (auto& l : lines) {
    library->write(l + "\r\n");
    readAll(s);
  }
  // mbrola writes whole 4096-byte blocks as it goes; give it the moment it needs to catch up.
  for (int i = 0; i < 1000 && s.samples.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    readAll(s);
  }
  EXPECT_FALSE(s.samples.empty()) << "nothing readable before the flush";
  size_t early = s.samples.size();
  library->flush();
  readAll(s);
  EXPECT_GT(s.samples.size(), early);
  EXPECT_EQ(s.samples, reference(lines));
}

TEST_F(MbrolaTest, ResetDropsWhatTheProgramStillHolds) {
  library->reset();
  for (size_t i = 0; i < 5; ++i) library->write(kOther[i] + "\r\n");
  library->reset();
  EXPECT_EQ(speak(kHello).samples, reference(kHello));
}

TEST_F(MbrolaTest, TheVoiceKeepsWorkingWhenTheProgramIsKilled) {
  auto hello = reference(kHello);
  ASSERT_EQ(speak(kHello).samples, hello);

  // Between utterances: the waiting process is replaced unnoticed.
  killChildren();
  Spoken next = speak(kHello);
  EXPECT_FALSE(next.error);
  EXPECT_EQ(next.samples, hello);

  // In the middle of one: the voice learns of it, and the next utterance is whole again.
  library->reset();
  library->write("_ 100\r\n");
  library->write("a 200 50 200\r\n");
  killChildren();
  Spoken broken;
  library->write("l 60\r\n");
  broken.error = library->lastError() != 0;
  library->flush();
  readAll(broken);
  EXPECT_TRUE(broken.error);
  EXPECT_NE(library->lastErrorText(), "");
  Spoken after = speak(kHello);
  EXPECT_FALSE(after.error) << library->lastErrorText();
  EXPECT_EQ(after.samples, hello);
}

TEST_F(MbrolaTest, AnUnknownPhonemeIsSilenceAndReportedAsAnErrorOnlyWithoutNoError) {
  std::vector<std::string> lines = {"_ 100", "a 150 50 200", "Q 100", "a 150", "_ 100"};
  auto expected = reference(lines);  // mbrola -e puts silence in its place
  for (int noError : {1, 0}) {
    library->setNoError(noError);
    Spoken s = speak(lines);
    EXPECT_EQ(s.samples, expected) << "noError " << noError;
    EXPECT_EQ(library->lastError(), noError ? 0 : kMbrUnknownDiphone);
    EXPECT_NE(library->lastErrorText().find("unknown"), std::string::npos) << library->lastErrorText();
  }
  library->setNoError(1);
  Spoken after = speak(kHello);
  EXPECT_FALSE(after.error);
  EXPECT_EQ(after.samples, reference(kHello));
}

TEST_F(MbrolaTest, AMalformedLineEndsTheProgramAndTheNextUtteranceStartsANewOne) {
  // A duration that is not a number, an odd pitch pair: fatal for mbrola even with -e.
  for (auto bad : {"a xx", "a 100 50"}) {
    Spoken s = speak({"_ 100", "a 150 50 200", bad, "_ 100"});
    EXPECT_TRUE(s.error) << bad;
    EXPECT_NE(library->lastErrorText().find("Fatal error"), std::string::npos) << library->lastErrorText();
    Spoken after = speak(kHello);
    EXPECT_FALSE(after.error) << bad << ": " << library->lastErrorText();
    EXPECT_EQ(after.samples, reference(kHello)) << bad;
  }
}

TEST_F(MbrolaTest, ADatabaseThatIsMissingOrRejectedFailsInit) {
  fs::path notADatabase = scratch("notdb");
  std::ofstream(notADatabase) << "this is not a diphone database\n";
  for (std::string path : {std::string("/no/such/database"), notADatabase.string(), std::string("-h"),
                           std::string()}) {
    EXPECT_LT(library->init(path), 0) << path;
    EXPECT_NE(library->lastErrorText(), "") << path;
  }
  fs::remove(notADatabase);
  // A failed init leaves nothing to speak with until a good one.
  library->write("_ 100\r\n");
  EXPECT_NE(library->lastError(), 0);
  ASSERT_EQ(library->init(kBr4), 0);
  EXPECT_EQ(speak(kHello).samples, reference(kHello));
}

TEST_F(MbrolaTest, TheOtherBrazilianDatabaseTellsItsOwnRate) {
  const char* br3 = "/usr/share/mbrola/br3/br3";
  if (!fs::exists(br3)) GTEST_SKIP() << "needs the br3 database (package mbrola-br3)";
  ASSERT_EQ(library->init(br3), 0);
  EXPECT_EQ(library->sampleRate(), 22050);
}

TEST_F(MbrolaTest, Br4IsFoundAsTheInstalledDatabase) {
  EXPECT_EQ(findMbrolaDatabase("BR4"), std::optional<std::string>(kBr4));
}

// A program that misbehaves: what is read from it stays bounded, a wait for it ends when it stops
// answering (with an error that says so) or at once when interrupted from another thread (with no
// error), and the next utterance starts afresh.
class MisbehavingMbrola : public testing::Test {
 protected:
  void load(FakeMbrolaKind kind) {
    const std::string program = writeFakeMbrola(dir.path(), kind);
    library = makeMbrolaProcess(program);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->init("/any/database"), 0) << library->lastErrorText();
    library->setNoError(1);
  }
  void TearDown() override { unload(); }
  // Writes an utterance and flushes it.
  void begin() {
    library->reset();
    for (const std::string& line : kHello) library->write(line + "\r\n");
  }
  static double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  FixtureDir dir;
};

TEST_F(MisbehavingMbrola, OneThatStopsAnsweringIsEndedWithAnErrorThatSaysSo) {
  for (FakeMbrolaKind kind : {FakeMbrolaKind::Hang, FakeMbrolaKind::Flood}) {
    SCOPED_TRACE(static_cast<int>(kind));
    load(kind);
    begin();
    library->flush();
    const auto start = std::chrono::steady_clock::now();
    Spoken s;
    readAll(s);
    EXPECT_LT(secondsSince(start), 10.0) << "a wait without end";
    EXPECT_TRUE(s.error);
    EXPECT_TRUE(s.samples.empty());
    EXPECT_NE(library->lastErrorText().find("stopped answering"), std::string::npos) << library->lastErrorText();
    unload();
  }
}

TEST_F(MisbehavingMbrola, AnInterruptEndsAnyWaitAtOnceWithoutAnError) {
  for (FakeMbrolaKind kind : {FakeMbrolaKind::Hang, FakeMbrolaKind::Flood, FakeMbrolaKind::Endless}) {
    SCOPED_TRACE(static_cast<int>(kind));
    load(kind);
    begin();
    library->flush();
    std::atomic<bool> interrupted = false;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      interrupted = true;
      library->interrupt();
    });
    // As the voice reads: what comes, until nothing more does.
    Spoken s;
    int16_t buffer[16000];
    auto start = std::chrono::steady_clock::now();
    double afterInterrupt = 0;
    for (int got; (got = library->read(buffer, 16000)) > 0;) {
      if (interrupted && afterInterrupt == 0) afterInterrupt = secondsSince(start);
      s.samples.insert(s.samples.end(), buffer, buffer + got);
      if (s.samples.size() > 16000000) break;  // never ending: the interrupt was not heard
    }
    const double ended = secondsSince(start);
    stopper.join();
    EXPECT_LT(ended, 2.0) << "the interrupt did not end the wait";
    EXPECT_EQ(library->lastError(), 0) << library->lastErrorText();
    if (kind == FakeMbrolaKind::Endless) {
      EXPECT_FALSE(s.samples.empty()) << "its samples came meanwhile";
    }
    unload();
  }
}

TEST_F(MisbehavingMbrola, OneThatDiesOnEveryUtteranceFailsEachWithWhatItSaid) {
  load(FakeMbrolaKind::Die);
  for (int i = 0; i < 3; ++i) {
    Spoken s;
    begin();
    s.error = library->lastError() != 0;
    library->flush();
    readAll(s);
    EXPECT_TRUE(s.error) << i;
    EXPECT_NE(library->lastErrorText().find("Fatal error in line: _ 100"), std::string::npos) << library->lastErrorText();
  }
}

TEST(MbrolaLoad, OnlyAProgramThatRunsAsMbrolaLoads) {
  for (const char* program : {"/no/such/mbrola", "/bin/true", "/bin/false", "/etc/passwd", "no-such-program-here"})
    EXPECT_EQ(makeMbrolaProcess(program), nullptr) << program;

  // A program of that name in the current folder is not taken for it through PATH.
  fs::path dir = scratch("path");
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "mbrola");
    script << "#!/bin/sh\necho mbrola\n";
  }
  fs::permissions(dir / "mbrola", fs::perms::owner_all);
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::path savedDir = fs::current_path();
  fs::current_path(dir);
  setenv("PATH", ".::relative", 1);
  EXPECT_EQ(makeMbrolaProcess("mbrola"), nullptr);
  setenv("PATH", savedPath.c_str(), 1);
  fs::current_path(savedDir);
  fs::remove_all(dir);

  if (!fs::exists(kProgram)) GTEST_SKIP() << "needs " << kProgram << " (package mbrola)";
  EXPECT_NE(makeMbrolaProcess(), nullptr);
}

}  // namespace
