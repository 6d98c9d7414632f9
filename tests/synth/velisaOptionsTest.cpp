// velisa's options for people used to other speech tools: --stdout and -w -, -s, -p, -a, -f,
// -q, -x and --ipa, --punct, --voices, the help in the user's language. Run on the real rule files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/pitch.h"
#include "support/process.h"

namespace {

// Runs the built velisa through a shell and judges it from outside, by exit status, printed
// phonemes and the bytes of its WAV. Most tests append options to this prefix, whose trailing
// blank keeps them apart, and hand the output to small readers: samplesOf for the sound, rateOf
// for the header, meanPitch for --pho lines. Tests on VelisaOptions are skipped without mbrola and
// br4, while those on VelisaCommandLine run regardless. The variables stand directly before the
// program, so behind a pipe they still reach velisa and not the echo. Files in /tmp carry the
// process id, which keeps parallel runs apart.
const std::string kRun = "ORIVEL_WINDIR=/nonexistent SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" VOZUREDA_BINARY_DIR
                         "/velisa' --data '" VOZUREDA_SOURCE_DIR "/data' ";

bool voiceInstalled() { return access("/usr/bin/mbrola", X_OK) == 0 && access("/usr/share/mbrola/br4/br4", R_OK) == 0; }

// The samples of a WAV image (16-bit mono, 44-byte header).
std::vector<int16_t> samplesOf(const std::string& wav) {
  std::vector<int16_t> s;
  if (wav.size() < 44) return s;
  // Integer division drops an odd last byte: an image of 47 bytes gives one sample. The size is
  // taken after the check for 44, since a shorter image would wrap the unsigned subtraction round
  // to a huge count.
  s.resize((wav.size() - 44) / 2);
  std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
  return s;
}

int peak(const std::vector<int16_t>& s) {
  int p = 0;
  // Widening to int before abs lets -32768 count as 32768, which an int16_t cannot hold. No
  // samples give 0.
  for (int16_t v : s) p = std::max(p, std::abs(int(v)));
  return p;
}

// The mean of the pitch targets of --pho lines ("phoneme duration (position pitch)...").
double meanPitch(const std::string& pho) {
  std::istringstream lines(pho);
  std::string line;
  double sum = 0;
  int count = 0;
  while (std::getline(lines, line)) {
    // Comment lines such as ";casa" and blank ones carry no targets and must not reach the parser
    // below.
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    std::string phoneme;
    // A phoneme may have no pair or several; each pair weighs the same, whatever the duration. "k
    // 80 50 207" and "a 145 80 276" give (207 + 276) / 2 = 241.5, and "z 130" adds nothing.
    int duration, position, pitch;
    words >> phoneme >> duration;
    while (words >> position >> pitch) sum += pitch, ++count;
  }
  return count ? sum / count : 0;
}

// Fixture for the tests that need real speech. A skip in SetUp also keeps the test body from
// running, so a machine without the packages reports skipped tests rather than failures.
class VelisaOptions : public testing::Test {
 protected:
  void SetUp() override {
    if (!voiceInstalled()) GTEST_SKIP() << "needs /usr/bin/mbrola and /usr/share/mbrola/br4/br4 (packages mbrola, mbrola-br4)";
  }
};

TEST_F(VelisaOptions, TheWavOnStandardOutputIsTheFileWouldHold) {
  const std::string file = "/tmp/velisa-options-" + std::to_string(getpid()) + ".wav";
  ASSERT_EQ(runShell(kRun + "-w '" + file + "' 'bom dia'").status, 0);
  std::ifstream in(file, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  std::remove(file.c_str());
  // At least 1600 samples after the header, so that two equally empty outputs cannot pass as equal
  // below.
  ASSERT_GT(expected.size(), 44u + 3200);
  const std::string text = "/tmp/velisa-options-" + std::to_string(getpid()) + ".txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before velisa opens it.
  std::ofstream(text) << "bom dia\n";
  for (const std::string& way : {kRun + "--stdout 'bom dia'", kRun + "-w - 'bom dia'", "echo 'bom dia' | " + kRun + "--stdout",
                                 kRun + "-f '" + text + "' --stdout", "echo 'bom dia' | " + kRun + "-f - -w -"}) {
    ShellResult r = runShell("cd / && " + way);
    EXPECT_EQ(r.status, 0) << way;
    // Into a pipe the lengths are not known when the header goes out: "unknown" in both.
    std::string withUnknownLengths = expected;
    // Bytes 4 to 7 hold the RIFF length and 40 to 43 the data length. Each replacement is as long
    // as what it replaces, so the second offset still holds and the samples stay where they were.
    withUnknownLengths.replace(4, 4, "\xFF\xFF\xFF\xFF").replace(40, 4, "\xFF\xFF\xFF\xFF");
    EXPECT_TRUE(r.out == withUnknownLengths) << way << ": " << r.out.size() << " bytes against " << expected.size();
  }
  // Into a file the header is finished as -w finishes it.
  const std::string redirected = "/tmp/velisa-options-" + std::to_string(getpid()) + "-stdout.wav";
  // Here the shell makes standard output a regular file, which can be sought, so the result must
  // equal the -w file with its real lengths.
  EXPECT_EQ(runShell(kRun + "--stdout 'bom dia' > '" + redirected + "'").status, 0);
  std::ifstream back(redirected, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(back)), {}) == expected);
  std::remove(redirected.c_str());
  std::remove(text.c_str());
}

TEST_F(VelisaOptions, WordsPerMinutePitchAndVolumeChangeTheSound) {
  const std::string text = "'A casa amarela fica na esquina da rua das flores.'";
  const size_t slow = samplesOf(runShell(kRun + "-s 100 --stdout " + text).out).size();
  const size_t fast = samplesOf(runShell(kRun + "-s 300 --stdout " + text).out).size();
  // Three times the words a minute must at least halve the sound; the exact ratio is left open.
  EXPECT_LT(fast * 2, slow) << fast << " samples at 300 words a minute, " << slow << " at 100";
  // Beyond the range the nearest end is taken.
  EXPECT_EQ(samplesOf(runShell(kRun + "-s 2000 --stdout " + text).out).size(),
            samplesOf(runShell(kRun + "-s 450 --stdout " + text).out).size());

  const double low = meanPitch(runShell(kRun + "-p 10 --pho " + text).out);
  const double middle = meanPitch(runShell(kRun + "-p 50 --pho " + text).out);
  const double high = meanPitch(runShell(kRun + "-p 90 --pho " + text).out);
  EXPECT_LT(low, middle);
  EXPECT_LT(middle, high);
  EXPECT_NEAR(middle, meanPitch(runShell(kRun + "--pho " + text).out), 1.0) << "50 is the voice's own pitch";

  const int quiet = peak(samplesOf(runShell(kRun + "-a 20 --stdout " + text).out));
  const int normal = peak(samplesOf(runShell(kRun + "-a 100 --stdout " + text).out));
  // A run that made no sound has a peak of 0 and would pass the next check, so silence is ruled
  // out first.
  EXPECT_GT(quiet, 0);
  EXPECT_LT(quiet * 3, normal);
}

TEST_F(VelisaOptions, PhonemesWithoutSound) {
  struct Case {
    std::string command;
    std::string out;
  };
  // Phonemes are parted by blanks, words by "_", and ">" stands before the stressed vowel. With
  // --punct=';' the semicolon is spoken as words of its own while the comma, not listed, leaves
  // only the "_". A \x escape takes in every hex digit after it, so a literal is split where a
  // letter such as "a" follows one.
  const Case cases[] = {
      {kRun + "-x casa", "k >a z a\n"},
      {kRun + "-q casa", "k >a z a\n"},
      {kRun + "-q -x casa", "k >a z a\n"},
      {kRun + "-x 'A casa amarela, prato.'", "a _ k >a z a _ a m a r >ee l a _ p r >a t w\n"},
      {kRun + "--ipa 'A casa amarela, prato.'", "a \xCB\x88kaza ama\xCB\x88\xC9\xBE\xC9\x9Bla \xCB\x88p\xC9\xBE" "at\xCA\x8A\n"},
      {"printf 'sol\\nmar\\n' | " + kRun + "-x", "s >oo w\nm >a r2\n"},
      // each word as its sentence reads it: the verb open, the noun closed, the plural open
      {kRun + "-x 'Eu refor\xC3\xA7o o pedido. O refor\xC3\xA7o chegou.'",
       "e w _ rr e f >oo r2 s w _ u _ p e d >i d w _ u _ rr e f >o r2 s w _ x e g >o w\n"},
      {kRun + "-x 'Os caro\xC3\xA7os, o caro\xC3\xA7o.'", "u s2 _ k a r >oo s w s2 _ u _ k a r >o s w\n"},
      {kRun + "--punct=';' -x 'a;b,c'", "a _ p >on t w _ i _ v >i r2 g u l a _ b e _ s e\n"},
  };
  for (const Case& c : cases) {
    ShellResult r = runShell(c.command);
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(r.out, c.out) << c.command;
  }
}

TEST_F(VelisaOptions, VoicesListsTheInstalledDatabasesWithLanguageAndSex) {
  ShellResult r = runShell(kRun + "--voices");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("br4    pt-BR   F     /usr/share/mbrola/br4/br4\n"), std::string::npos) << r.out;
  if (access("/usr/share/mbrola/br3/br3", R_OK) == 0) {
    EXPECT_NE(r.out.find("br3    pt-BR   M"), std::string::npos) << r.out;
  }
}

uint32_t rateOf(const std::string& wav) {
  if (wav.size() < 44) return 0;
  // The inner cast matters where char is signed. 16000 is stored as 80 3E 00 00: 0x80 would widen
  // to 0xFFFFFF80 and swamp the other bytes, whereas as unsigned it gives 0x80 | 0x3E00 = 16000.
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(wav[24 + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// -v names the database as --voice does; -x (or --ipa) beside -w shows the phonemes of what is
// written, while on standard output the two would mix.
TEST_F(VelisaOptions, ShortVoiceOptionAndPhonemesBesideAWavFile) {
  const std::string file = "/tmp/velisa-options-" + std::to_string(getpid()) + ".wav";
  ShellResult both = runShell(kRun + "-x -w '" + file + "' casa");
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, "k >a z a\n");
  std::ifstream in(file, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(in)), {});
  EXPECT_GT(samplesOf(wav).size(), 1600u) << "the WAV is written too";
  EXPECT_EQ(runShell(kRun + "--ipa -w '" + file + "' casa").out, "\xCB\x88kaza\n");
  if (access("/usr/share/mbrola/br3/br3", R_OK) == 0) {
    for (const char* option : {"-v", "--voice"}) {
      EXPECT_EQ(runShell(kRun + option + " br3 -w '" + file + "' casa").status, 0) << option;
      std::ifstream br3(file, std::ios::binary);
      // The rate shows which database spoke: br4 writes 16000, so 22050 cannot come from a -v that
      // was ignored.
      EXPECT_EQ(rateOf(std::string((std::istreambuf_iterator<char>(br3)), {})), 22050u) << option << ": br3's own rate";
    }
  }
  std::remove(file.c_str());
  // Status 2 marks a usage error: phonemes and sound both bound for standard output, two phoneme
  // formats at once, or -v with no name after it.
  for (const std::string& refused : {kRun + "-x --stdout casa", kRun + "-x -w - casa", kRun + "-x --pho casa", kRun + "-v"})
    EXPECT_EQ(runShell(refused + " 2>/dev/null").status, 2) << refused;
}

// The tunes are written for br4's female voice; the male databases say them in a man's register.
// Measured on the sound.
TEST_F(VelisaOptions, EachDatabaseSpeaksAtItsOwnPitch) {
  struct Case {
    const char* database;
    // Bounds in Hz. The female and male bands do not overlap, so a male database left at br4's
    // pitch fails.
    double low, high;
  } cases[] = {{"br4", 170, 260}, {"br1", 95, 135}, {"br3", 95, 135}};
  const std::string text = "'A casa amarela fica na esquina da rua das flores, perto da escola.'";
  for (const Case& c : cases) {
    // The fixture vouches only for br4; the others are measured where they are installed.
    if (access(("/usr/share/mbrola/" + std::string(c.database) + "/" + c.database).c_str(), R_OK) != 0) continue;
    const std::string wav = runShell(kRun + "-v " + c.database + " --stdout " + text).out;
    // The rate comes from the header because the databases differ in it; a fixed one would scale
    // the measured pitch wrongly.
    const double hz = medianPitch(samplesOf(wav), static_cast<int>(rateOf(wav)));
    EXPECT_GT(hz, c.low) << c.database;
    EXPECT_LT(hz, c.high) << c.database;
    std::cout << c.database << ": median pitch " << hz << " Hz\n";
  }
}

TEST(VelisaCommandLine, HelpSpeaksTheLanguageOfTheLocale) {
  struct Case {
    std::string env;
    std::string start;
  };
  // LC_ALL wins over LC_MESSAGES, and that over LANG. An empty value counts as unset, which also
  // shields the cases from the locale of whoever runs the tests.
  const Case cases[] = {
      {"LC_ALL= LC_MESSAGES= LANG=pt_BR.UTF-8", "uso: velisa"},
      {"LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8", "usage: velisa"},
      {"LC_ALL= LC_MESSAGES= LANG=C", "usage: velisa"},
      {"LC_ALL=pt_PT.UTF-8 LANG=en_US.UTF-8", "uso: velisa"},
      {"LC_ALL= LC_MESSAGES=en_GB.UTF-8 LANG=pt_BR.UTF-8", "usage: velisa"},
  };
  for (const Case& c : cases) {
    ShellResult r = runShell(c.env + " '" VOZUREDA_BINARY_DIR "/velisa' --help");
    EXPECT_EQ(r.status, 0) << c.env;
    EXPECT_TRUE(r.out.starts_with(c.start)) << c.env << ": " << r.out.substr(0, 40);
  }
}

// The messages speak the language of the help: Portuguese where the locale is, English elsewhere.
TEST(VelisaCommandLine, MessagesSpeakTheLanguageOfTheHelp) {
  struct Case {
    std::string env, args, message, usage;
  } cases[] = {
      {"LC_ALL=C.UTF-8", "--bogus", "velisa: unknown option: --bogus", "usage: velisa"},
      {"LC_ALL=pt_BR.UTF-8", "--bogus", "velisa: op\xC3\xA7\xC3\xA3o desconhecida: --bogus", "uso: velisa"},
      {"LC_ALL= LC_MESSAGES= LANG=C", "-s", "velisa: a number must follow -s", "usage: velisa"},
      {"LC_ALL= LC_MESSAGES= LANG=pt_BR.UTF-8", "-s", "velisa: falta o n\xC3\xBAmero depois de -s", "uso: velisa"},
      {"LC_ALL=C.UTF-8", "-x -f /nonexistent/t.txt", "velisa: cannot open the text: /nonexistent/t.txt", ""},
      {"LC_ALL=pt_BR.UTF-8", "-x -f /nonexistent/t.txt", "velisa: n\xC3\xA3o foi poss\xC3\xADvel abrir o texto: ", ""},
      {"LC_ALL=C.UTF-8 ORIVEL_WINDIR=/nonexistent", "--data /nonexistent -x casa",
       "velisa: cannot open the rules file: /nonexistent/portug.nrl", ""},
      {"LC_ALL=C.UTF-8", "-v br9 -w /dev/null casa", "velisa: MBROLA database not found or refused: br9", ""},
      {"LC_ALL=pt_BR.UTF-8", "-v br9 -w /dev/null casa",
       "velisa: Banco de dados MBROLA n\xC3\xA3o encontrado ou recusado: br9", ""},
  };
  for (const Case& c : cases) {
    // The order of the redirections counts: standard error first takes over the captured output,
    // then standard output is discarded. Swapped, both would be lost.
    ShellResult r = runShell(c.env + " '" VOZUREDA_BINARY_DIR "/velisa' " + c.args + " 2>&1 >/dev/null");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.env << " " << c.args << ": " << r.out;
    // Where usage is empty the search matches at position 0, so those cases check the message
    // alone.
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << c.env << " " << c.args << ": " << r.out;
  }
}

// The velisa of a build folder reads the rule files of the tree it was built from, wherever it is
// started and with no setting.
TEST(VelisaCommandLine, TheBuildFolderProgramFindsTheSourceTreeRuleFiles) {
  // kRun is not used because its --data would hide what is tested. Starting in / keeps a relative
  // path from finding the rules by luck.
  ShellResult r = runShell("cd / && ORIVEL_WINDIR=/nonexistent '" VOZUREDA_BINARY_DIR "/velisa' -x casa");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "k >a z a\n");
}

TEST(VelisaCommandLine, TextFileProblemsAreNamed) {
  ShellResult missing = runShell(kRun + "-x -f /nonexistent/texto.txt 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("/nonexistent/texto.txt"), std::string::npos) << missing.out;
  // Status 2 here against 1 above: a text file together with words is a wrong command line, while
  // a file that cannot be opened is a failure at work.
  ShellResult both = runShell(kRun + "-x -f /etc/hostname casa 2>&1");
  EXPECT_EQ(both.status, 2) << both.out;
}

}  // namespace
