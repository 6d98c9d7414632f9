// velisa's audio modes end to end: -w FILE.wav and the sound device (SDL's disk driver here),
// with the real mbrola program and the fixture voice.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "support/process.h"
#include "tests/synth/fixtureVoice.h"
#include "tests/synth/fixtureDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kVelisa = VOZUREDA_BINARY_DIR "/velisa";
// UTF-8 text. The literal is split after \xA7 because a hex escape takes in every hex digit that
// follows, and the "a" would become part of it.
const char* const kText = "A casa da mo\xC3\xA7" "a tem duas janelas.";

// A file that can't be opened gives an empty string and no error, so callers have to notice the
// missing content themselves.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads four bytes, lowest first, as WAV headers store them: 80 3E 00 00 gives 0x3E80 = 16000. The
// cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the higher ones. The
// caller makes sure that at + 3 lies inside b.
uint32_t u32(const std::string& b, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

class VelisaAudio : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here returns from SetUp and also keeps the test body from running, so the tests can
    // rely on the fixture voice being there.
    if (!fs::exists("/usr/bin/mbrola") || !fs::exists("/usr/share/mbrola/br4/br4"))
      GTEST_SKIP() << "needs /usr/bin/mbrola and /usr/share/mbrola/br4/br4 (packages mbrola, mbrola-br4)";
    fs::create_directories(dir.path("data"));
    fs::create_directories(dir.path("windows"));
    fixtureVoice::write(dir.path("data") + "/");
  }

  // Runs velisa on the fixture voice; the exit status.
  int velisa(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // The fixture's --data goes in front of the test's own arguments. The rate test passes a
    // second --data after it and counts on the later one taking effect.
    args.insert(args.begin(), {"--data", dir.path("data")});
    std::vector<std::string> environment{"ORIVEL_WINDIR=" + dir.path("windows")};
    environment.insert(environment.end(), env.begin(), env.end());
    ChildProcess p;
    EXPECT_TRUE(p.start(kVelisa, args, environment, dir.path()));
    int status = p.wait(std::chrono::seconds(30));
    // Overwritten by each run, so a test that wants a run's messages reads them before starting
    // the next.
    err = p.err();
    return status;
  }

  // The WAV that -w writes, checked for a consistent header; its samples.
  std::string wavSamples(const std::vector<std::string>& options, uint32_t rate = 16000) {
    const std::string wav = dir.path("out.wav");
    // The options come between the output file and the text, which stays the last argument.
    std::vector<std::string> args{"-w", wav};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(kText);
    EXPECT_EQ(velisa(args), 0) << err;
    std::string bytes = slurp(wav);
    // The header fields below are read at fixed offsets up to byte 43, so a shorter file has to
    // stop here. ASSERT_ macros need a void function, hence the explicit failure and return.
    if (bytes.size() < 44) {
      ADD_FAILURE() << "no WAV header";
      return "";
    }
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, the data size at 40 the whole 44-byte
    // header: a file of 32044 bytes holds 32036 here and 32000 there.
    EXPECT_EQ(u32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32(bytes, 24), rate);
    EXPECT_EQ(u32(bytes, 40), bytes.size() - 44);
    return bytes.substr(44);
  }

  FixtureDir dir;
  std::string err;
};

TEST_F(VelisaAudio, WritesTheSpeechIntoAWavFileAtTheVoicesRate) {
  std::string normal = wavSamples({});
  // At 16000 samples a second and two bytes a sample, 32000 bytes are one second of sound.
  EXPECT_GT(normal.size(), 32000u);
  EXPECT_NE(normal.find_first_not_of('\0'), std::string::npos);
  EXPECT_LT(wavSamples({"--rate", "10"}).size(), normal.size() / 2);
  EXPECT_GT(wavSamples({"--rate", "-10"}).size(), normal.size());
  // Both calls write the same out.wav, but each returns its own copy of the samples, so their
  // order doesn't matter. Only the lengths are compared.
  EXPECT_EQ(wavSamples({"--pitch", "0", "--rate", "0"}).size(), wavSamples({"--rate", "0"}).size());
  if (fs::exists("/usr/share/mbrola/br3/br3")) {
    EXPECT_FALSE(wavSamples({"--voice", "br3"}, 22050).empty());
  }
}

// Without text, every line of standard input is spoken, in the audio modes as in the others.
TEST_F(VelisaAudio, SpeaksTheLinesOfStandardInput) {
  const std::string expected = fromFirstSound(wavSamples({}));
  const std::string capture = dir.path("capture.raw"), input = dir.path("input.txt");
  std::ofstream(input) << kText << "\n" << kText << "\n";
  // Goes through the shell for the sake of the input redirection. The disk driver writes the raw
  // samples it is given to the capture file, without a header.
  const std::string command = "cd " + dir.path() + " && ORIVEL_WINDIR=" + dir.path("windows") +
                              " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + capture + " " + kVelisa + " --data " +
                              dir.path("data") + " < " + input + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string played = slurp(capture);
  size_t first = played.find(expected);
  ASSERT_NE(first, std::string::npos);
  // The search resumes after the end of the first match, so one spoken line can't count as two.
  EXPECT_NE(played.find(expected, first + expected.size()), std::string::npos) << "both lines are heard";

  const std::string wav = dir.path("lines.wav");
  ASSERT_EQ(std::system(("cd " + dir.path() + " && ORIVEL_WINDIR=" + dir.path("windows") + " " + kVelisa + " --data " +
                         dir.path("data") + " -w " + wav + " < " + input)
                            .c_str()),
            0);
  // One header and the samples of both lines: the second line must neither replace the first nor
  // add a header of its own.
  EXPECT_EQ(slurp(wav).size(), 44 + 2 * wavSamples({}).size());
}

// With the voice's own rule files: rate 10 about three to four times as fast as rate 0, -10
// slower, and beyond the range the nearest end.
TEST_F(VelisaAudio, TheRateRangeIsSpeechFromSlowToAboutFourTimesAsFast) {
  const std::string data = VOZUREDA_SOURCE_DIR "/data";
  auto seconds = [&](int rate) {
    const std::string wav = dir.path("rate.wav");
    EXPECT_EQ(velisa({"--data", data, "-w", wav, "--rate", std::to_string(rate),
                      "Bom dia. Este \xC3\xA9 um teste do servidor de fala, que l\xC3\xAA esta frase em voz alta."}),
              0)
        << err;
    // Drops the header and divides by the bytes per second at 16000 Hz: 96044 bytes are 3.0
    // seconds.
    return (slurp(wav).size() - 44) / 32000.0;
  };
  // The four runs share rate.wav; each is measured before the next one overwrites it. 25 lies
  // beyond the range and has to sound as long as 10.
  const double slow = seconds(-10), normal = seconds(0), fast = seconds(10), beyond = seconds(25);
  RecordProperty("seconds", std::to_string(slow) + " " + std::to_string(normal) + " " + std::to_string(fast));
  EXPECT_GT(slow, normal * 1.5);
  EXPECT_GT(normal / fast, 3.0);
  EXPECT_LT(normal / fast, 4.5);
  // A hundredth of a second is 160 samples.
  EXPECT_NEAR(beyond, fast, 0.01);
}

TEST_F(VelisaAudio, PlaysOnTheSoundDeviceTheSamplesItWouldWrite) {
  // The voice's leading pause is cut short on the way to the speaker; the rest is the same.
  const std::string expected = fromFirstSound(wavSamples({}));
  const std::string capture = dir.path("capture.raw");
  ASSERT_EQ(velisa({kText}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture}), 0) << err;
  std::string played = slurp(capture);
  size_t at = played.find(expected);
  ASSERT_NE(at, std::string::npos) << "captured " << played.size() << " bytes, -w wrote " << expected.size();
  // Whatever precedes the match must be silent; what follows it isn't checked.
  EXPECT_EQ(fromFirstSound(played.substr(0, at)), "") << "silence before, nothing else";
}

TEST_F(VelisaAudio, ProblemsAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // 1 where the run itself fails on a voice, file or device, 2 where the command line is
    // refused, as with -w lacking its file or combined with --pho.
    int status;
    std::string inMessage;
  } cases[] = {
      {{"-w", dir.path("x.wav"), "--voice", "br9", "ol\xC3\xA1"}, {}, 1, "br9"},
      {{"-w", dir.path("no/folder/x.wav"), "ol\xC3\xA1"}, {}, 1, dir.path("no/folder/x.wav")},
      {{"ol\xC3\xA1"}, {"SDL_AUDIODRIVER=nosuchdriver", "LC_ALL=pt_BR.UTF-8"}, 1, "dispositivo de som"},
      {{"ol\xC3\xA1"}, {"SDL_AUDIODRIVER=nosuchdriver", "LC_ALL=C.UTF-8"}, 1, "no sound device"},
      {{"-w"}, {}, 2, "-w"},
      {{"-w", dir.path("x.wav"), "--pho", "ol\xC3\xA1"}, {}, 2, "-w"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velisa(c.args, c.env), c.status) << testing::PrintToString(c.args);
    EXPECT_NE(err.find(c.inMessage), std::string::npos) << err;
  }
}

// The mbrola processes velisa has started.
std::vector<pid_t> childrenOf(pid_t pid) {
  // Linux lists here the children started by the process's main thread, separated by spaces. If
  // the process is gone the list comes out empty.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> pids;
  for (pid_t child; in >> child;) pids.push_back(child);
  return pids;
}

// Gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The state letter follows the program name in parentheses, and the name may itself contain
  // spaces or parentheses, so the last one is sought. In "812 (mbrola) Z 1" it is at 11 and the
  // state at 13. An empty read means the process no longer exists.
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

// Ctrl+C and SIGTERM end velisa in the middle of speech at once, with the shell's codes for them
// (128 + the signal), and its mbrola processes end with it. The disk driver plays in real time.
TEST_F(VelisaAudio, SignalsEndSpeechAtOnceWithNoMbrolaLeft) {
  // Long enough that speech is still going on when the signal arrives.
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(kText) + " ";
  for (const auto& [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    const std::string capture = dir.path("signal.raw");
    // The capture of the first round would otherwise satisfy the wait below before the second
    // process has played anything.
    std::remove(capture.c_str());
    ChildProcess p;
    ASSERT_TRUE(p.start(kVelisa, {"--data", dir.path("data"), text},
                        {"ORIVEL_WINDIR=" + dir.path("windows"), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture},
                        dir.path()));
    // Half a second of sound played: speech is under way.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // file_size throws on a missing file, so a capture not yet created just means waiting on.
    while (fs::exists(capture) ? fs::file_size(capture) < 16000 : true) {
      ASSERT_LT(std::chrono::steady_clock::now(), patience) << "no sound came";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Collected before the signal, since the list disappears with velisa. An empty one would let
    // the loop over the children pass without checking anything.
    const std::vector<pid_t> mbrola = childrenOf(p.pid());
    EXPECT_FALSE(mbrola.empty());
    const auto sent = std::chrono::steady_clock::now();
    p.signal(sig);
    EXPECT_EQ(p.wait(std::chrono::seconds(10)), code) << strsignal(sig);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, std::chrono::seconds(2)) << "a generous bound: it ends at once";
    for (pid_t child : mbrola) {
      // The children may end slightly later than velisa, so each gets up to two seconds, polled
      // every 10 ms.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!ended(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(ended(child)) << "mbrola " << child << " left after " << strsignal(sig);
    }
    std::cout << strsignal(sig) << ": ended in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  }
}

}  // namespace
