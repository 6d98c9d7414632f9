// The velisa tool end to end, on rule files the tests write, and the configuration it resolves.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "synth/builtinConfig.h"
#include "synth/mbrolaDatabases.h"
#include "tests/synth/fixtureDir.h"

extern char** environ;

namespace {

// Rules for the few words the tests speak. A final S is the coda s2 and turns into z before a
// vowel in the next word; "Q" writes a pause with an unreadable duration.
const char* const kRules =
    "; fixture\n"
    "(C)=k\n(A)=a\n(S)#=z\n(S)%=s2\n(S)=s\n(M)=m\n(\xC3O)=@&w\n(O)%=w\n(O)=o\n(U)=u\n(L)=l\n(Z)=z\n(E)=e\n"
    "(Q)=_ x\n(X)=i\n";
const char* const kExceptions = "kasa=casa\n";
const char* const kAbbreviations = "; fixture\nDr=doutor\n";
const char* const kProsody =
    "[DURA\xC7\xC3O]\n_=100\n__=200\n_,=250\nk=80\na=100\nz=90\nm=70\n@=120\nw=60\ns2=90\n"
    "[CHAVES]\ne=cj\n"
    "[PROS\xD3" "DIA]\nHERTZ=230\nTABHERTZ=100,100,100,100,90,100,120,100,80,100\n||=468\n";
// Every pair the tests meet except @-w, so that m a o shows the bridge.
const char* const kDiphones = "_ _\n_ k\nk a\na z\nz a\na _\n_ m\nm @\nw _\nw y\n@ y\na s2\ns2 _\nz u\nu l\nl _\n";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class Velisa : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir.path("data");
    std::filesystem::create_directories(data);
    writeData("portug.nrl", kRules);
    writeData("portug.exc", kExceptions);
    writeData("portug.abr", kAbbreviations);
    writeData("portug.pro", kProsody);
    writeData("portug.dfn", kDiphones);
    // The system folder holds the only ORIVEL.INI the tool may see.
    dir.write("ORIVEL.INI", "[VELISATTS]\nDIR=" + data + "\n");
  }

  void writeData(const std::string& name, const std::string& bytes) {
    std::ofstream(data + "/" + name, std::ios::binary) << bytes;
  }

  // Runs velisa in the fixture folder with `input` on standard input.
  Result velisa(std::vector<std::string> args, const std::string& input = "") {
    std::string inPath = dir.write("stdin", input);
    std::string outPath = dir.path("stdout"), errPath = dir.path("stderr");
    std::string program = std::string(VOZUREDA_BINARY_DIR) + "/velisa";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string cwd = dir.path();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // The messages checked here are the Portuguese ones.
    std::vector<std::string> env = {"ORIVEL_WINDIR=" + dir.path(), "SDL_VIDEODRIVER=dummy",
                                    "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin", "LANG=pt_BR.UTF-8"};
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Result r;
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << program;
      return r;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  FixtureDir dir;
  std::string data;
};

TEST_F(Velisa, TranscribeWritesOneLinePerInputLine) {
  Result r = velisa({"--transcribe"}, "casa\n\nkasas\r\nm\xC3\xA3o\nzzz\ncasa casa\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "k >a z a\n"
            "\n"
            "k >a z a s2\n"    // exception KASA=CASA with the S set aside
            "m >@ w\n"         // UTF-8 input, ã as one byte; the & output gives two phonemes
            "z z z\n"          // no vowel: no stress mark
            "k >a z a k >a z a\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Velisa, TranscribeTakesLatin1BytesAndWordsFromTheCommandLine) {
  Result r = velisa({"--transcribe", "--latin1"}, "m\xE3o\n");
  EXPECT_EQ(r.out, "m >@ w\n");
  r = velisa({"--transcribe", "casa", "m\xC3\xA3o"});
  EXPECT_EQ(r.out, "k >a z a\nm >@ w\n");
}

// The 0xA8 byte a rule writes before a phoneme ends the stress lengthening; it is no phoneme.
TEST_F(Velisa, TranscribeLeavesOutTheMarkThatEndsTheStressLengthening) {
  writeData("portug.nrl", "(C)=\xA8k\n(A)=\xA8" "a\n(S)=\xA8z\n");
  Result r = velisa({"--transcribe", "--latin1", "casa"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "k >a z a\n");
}

TEST_F(Velisa, TranscribeNeedsOnlyTheRulesAndTheExceptions) {
  std::filesystem::remove(data + "/portug.pro");
  std::filesystem::remove(data + "/portug.dfn");
  std::filesystem::remove(data + "/portug.abr");
  Result r = velisa({"--transcribe"}, "casa\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "k >a z a\n");
}

TEST_F(Velisa, PhoWritesTheMbrolaLinesOfTheWholePipeline) {
  Result r = velisa({"--pho", "casa"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 468 on every segment: digit 4 is 90 % of 230, 6 is 120 %, 8 is 80 %.
  EXPECT_EQ(r.out,
            ";\n"
            "_ 200 50 207\n"
            "\n"
            ";casa\n"
            "k 80 50 207\n"
            "a 145 80 276\n"
            "z 130\n"
            "a 145 50 184\n"
            "\n"
            "_ 200 50 184\n");
}

TEST_F(Velisa, PhoBridgesMissingDiphonesAndLinksWords) {
  Result r = velisa({"--pho"}, "m\xC3\xA3o\n\n   \ncasas azul\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // @-w is missing and @-y exists: the short y bridges them. Blank lines give nothing.
  EXPECT_NE(r.out.find("@ 174 80 276\ny 50\nw 87 50 184\n"), std::string::npos) << r.out;
  // the s2 of casas meets the a of azul: z
  EXPECT_NE(r.out.find(";casas\nk 80 50 207\na 145 80 276\nz 130\na 145\nz 130 50 184\n"), std::string::npos)
      << r.out;
}

TEST_F(Velisa, RateAndPitchUseTheProtocolScale) {
  // rate 5: duration factor 0.8 - 5/15; pitch 10: pitch factor 2
  Result r = velisa({"--pho", "--rate", "5", "--pitch", "10", "casa"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("k 37 50 414\n"), std::string::npos) << r.out;
  r = velisa({"--pho", "--rate", "x", "casa"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'x'"), std::string::npos) << r.err;
}

// Over the whole -10..10 range, with the voice's own rule files, rate and pitch go one way and stay
// speech: no phoneme shorter than 20 ms, rate 10 about three to four times as fast as rate 0, the
// lowest pitch about half the normal one; beyond the range, the nearest end.
TEST_F(Velisa, EveryRateAndPitchOfTheRangeIsSpeech) {
  const std::string text = "Bom dia. Este \xC3\xA9 um teste do servidor de fala, que l\xC3\xAA esta frase em voz alta.";
  struct Measure {
    long total = 0;         // ms, pauses included
    long shortest = 10000;  // ms, of a phoneme that is no pause
    std::vector<int> hertz;
    int median() {
      std::sort(hertz.begin(), hertz.end());
      return hertz.empty() ? 0 : hertz[hertz.size() / 2];
    }
  };
  auto measure = [&](const char* option, int value) {
    Result r = velisa({"--data", VOZUREDA_SOURCE_DIR "/data", "--pho", option, std::to_string(value), text});
    EXPECT_EQ(r.status, 0) << r.err;
    Measure m;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string name;
      long duration;
      if (!(fields >> name >> duration) || name[0] == ';') continue;
      m.total += duration;
      if (name[0] != '_') m.shortest = std::min(m.shortest, duration);
      for (int position, hz; fields >> position >> hz;) m.hertz.push_back(hz);
    }
    return m;
  };
  std::map<int, Measure> rates, pitches;
  for (int v : {-50, -10, -5, 0, 5, 8, 9, 10, 50}) {
    rates[v] = measure("--rate", v);
    pitches[v] = measure("--pitch", v);
  }
  const int steps[] = {-10, -5, 0, 5, 8, 9, 10};
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_GE(rates[steps[i]].shortest, 20) << "rate " << steps[i];
    if (i > 0) {
      EXPECT_LT(rates[steps[i]].total, rates[steps[i - 1]].total) << "rate " << steps[i];
    }
  }
  const double fastest = static_cast<double>(rates[0].total) / rates[10].total;
  EXPECT_GT(fastest, 3.0);
  EXPECT_LT(fastest, 4.5);
  EXPECT_EQ(rates[50].total, rates[10].total);
  EXPECT_EQ(rates[-50].total, rates[-10].total);

  int previous = 0;
  for (int v : {-10, -5, 0, 5, 10}) {
    EXPECT_GT(pitches[v].median(), previous) << "pitch " << v;
    previous = pitches[v].median();
  }
  EXPECT_GE(pitches[-10].median(), pitches[0].median() * 4 / 10) << "about half the normal pitch";
  EXPECT_LE(pitches[-10].median(), pitches[0].median() / 2);
  EXPECT_EQ(pitches[-50].median(), pitches[-10].median());
  EXPECT_EQ(pitches[50].median(), pitches[10].median());
}

TEST_F(Velisa, NormaliseExpandsAndWritesUtf8) {
  Result r = velisa({"--normalise"}, "Dr. Silva\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "doutor Silva\n");
  r = velisa({"--normalise", "--", "-5"});  // "--" ends the options
  EXPECT_EQ(r.out, "menos cinco \n");
  r = velisa({"--normalise", "--latin1", "3"});
  EXPECT_EQ(r.out, "tr\xEAs\n");
  r = velisa({"--normalise", "3"});
  EXPECT_EQ(r.out, "tr\xC3\xAAs\n");
}

TEST_F(Velisa, TheDataOptionNamesTheFolder) {
  dir.write("ORIVEL.INI", "[VELISATTS]\nDIR=/nonexistent\n");
  EXPECT_EQ(velisa({"--transcribe", "casa"}).status, 1);
  Result r = velisa({"--transcribe", "--data", data, "casa"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "k >a z a\n");
}

TEST_F(Velisa, MissingOrFaultyFilesAreNamedAndEndWithStatus1) {
  struct Case {
    const char* file;
    const char* content;  // nullptr: the file is removed
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"portug.nrl", nullptr, {"--transcribe", "casa"}, "arquivo de regras: "},
      {"portug.exc", nullptr, {"--transcribe", "casa"}, "exce\xC3\xA7\xC3\xB5" "es: "},
      {"portug.abr", nullptr, {"--normalise", "casa"}, "abreviaturas: "},
      {"portug.pro", nullptr, {"--pho", "casa"}, "pros\xC3\xB3" "dia: "},
      {"portug.pro", "[CHAVES]\n", {"--pho", "casa"}, "Dura\xC3\xA7\xC3\xA3o dos difones errada ou ausente"},
      {"portug.pro", "[DURA\xC7\xC3O]\n[CHAVES]\n[PROS\xD3" "DIA]\nHERTZ=abc\n", {"--pho", "casa"}, "pros"},
      {"portug.dfn", nullptr, {"--pho", "casa"}, "difones: "},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string path = data + "/" + c.file;
    if (c.content) writeData(c.file, c.content);
    else std::filesystem::remove(path);
    Result r = velisa(c.args);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << c.file << ": " << r.err;
  }
}

// The tool refuses a rules file or diphone list that yields nothing, naming it and the reason,
// in the modes that read it and before the voice would start.
TEST_F(Velisa, RuleFilesThatYieldNothingAreNamedAndEndWithStatus1) {
  const std::string binary("\x7F" "ELF\x02\x01\x01\0\0\0\n(A)=a\nk a\n", 21);
  const std::string wav = dir.path("out.wav");
  struct Case {
    const char* file;
    std::string content;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"portug.nrl", "", {"--transcribe", "casa"}, ": nenhuma regra no arquivo"},
      {"portug.nrl", "; nothing but comments\n", {"-w", wav, "casa"}, ": nenhuma regra no arquivo"},
      {"portug.nrl", binary, {"--pho", "casa"}, ":1: byte nulo"},
      {"portug.nrl", binary, {"-w", wav, "casa"}, ":1: byte nulo"},
      {"portug.dfn", "", {"--pho", "casa"}, ": nenhum difone na lista"},
      {"portug.dfn", binary, {"-w", wav, "casa"}, ":1: byte nulo"},
  };
  for (const auto& c : cases) {
    SetUp();
    writeData(c.file, c.content);
    Result r = velisa(c.args);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_NE(r.err.find(data + "/" + c.file + c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("abrir"), std::string::npos) << "the file was opened: " << r.err;
  }
}

TEST_F(Velisa, RuleLinesWithoutTargetAreReportedNotFatal) {
  writeData("portug.nrl", std::string(kRules) + "()=x\n");
  Result r = velisa({"--transcribe", "casa"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "k >a z a\n");
  std::string lineNumber = std::to_string(std::count(kRules, kRules + std::strlen(kRules), '\n') + 1);
  EXPECT_NE(r.err.find(data + "/portug.nrl:" + lineNumber + ": regra sem alvo ignorada"), std::string::npos) << r.err;
}

TEST_F(Velisa, AFaultyPhonemeLineCostsOnlyItsOwnLine) {
  Result r = velisa({"--pho"}, "q\ncasa\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("linha 1"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(";casa\n"), std::string::npos) << r.out;
}

TEST_F(Velisa, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--pho", "--transcribe"}, {"--data"}, {"--pho", "--rate"}}) {
    Result r = velisa(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("velisa --stdout"), std::string::npos);
  }
  EXPECT_EQ(velisa({"--help"}).status, 0);
  // Bare velisa reads the lines of standard input, unless that is a terminal, where it shows the
  // usage rather than waiting ("script" gives it one).
  EXPECT_EQ(velisa({}).status, 0) << "nothing to speak on an empty input";
  if (access("/usr/bin/script", X_OK) == 0) {
    const std::string command = "cd " + dir.path() + " && ORIVEL_WINDIR=" + dir.path() +
                                " script -qec " VOZUREDA_BINARY_DIR "/velisa /dev/null < /dev/null > " + dir.path("tty.txt");
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(slurp(dir.path("tty.txt")).find("velisa --stdout"), std::string::npos);
  }
}

class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("ORIVEL_WINDIR");
    saved = old ? old : "";
    hadOld = old != nullptr;
    setenv("ORIVEL_WINDIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld) setenv("ORIVEL_WINDIR", saved.c_str(), 1);
    else unsetenv("ORIVEL_WINDIR");
  }
  FixtureDir dir;
  std::string saved;
  bool hadOld = false;
};

TEST_F(Configuration, SettingsOfOrivelIni) {
  dir.write("ORIVEL.INI", "[VELISATTS]\nMBROLA_DB=br1\nDIR=\\srv\\voz\nBASE=carioca\n");
  BuiltinConfig c = resolveBuiltinConfig();
  EXPECT_EQ(c.DatabaseName, "br1");
  EXPECT_EQ(c.RulesDir, "\\srv\\voz\\");
  EXPECT_EQ(c.RulesBase, "carioca");
  RuleFilePaths p = ruleFiles(c);
  EXPECT_EQ(p.Rules, "/srv/voz/carioca.nrl");
  EXPECT_EQ(p.Exceptions, "/srv/voz/carioca.exc");
  EXPECT_EQ(p.Abbreviations, "/srv/voz/carioca.abr");
  EXPECT_EQ(p.Prosody, "/srv/voz/carioca.pro");
  EXPECT_EQ(p.Diphones, "/srv/voz/carioca.dfn");

  dir.write("ORIVEL.INI", "[VELISATTS]\nDIR=/srv/voz/\n");
  EXPECT_EQ(ruleFiles(resolveBuiltinConfig()).Rules, "/srv/voz/portug.nrl");
}

TEST_F(Configuration, DefaultsWithoutSettingsTakeTheFolderOfTheInstalledBr4) {
  dir.write("ORIVEL.INI", "[OUTRA]\nDIR=x\n");
  FixtureDir roots;
  std::filesystem::create_directories(roots.path("br4"));
  roots.write("br4/br4", "database");
  std::vector<std::string> saved = mbrolaDatabaseRoots();

  setMbrolaDatabaseRoots({roots.path()});
  BuiltinConfig c = resolveBuiltinConfig();
  EXPECT_EQ(c.DatabaseName, "br4");
  EXPECT_EQ(c.RulesBase, "portug");
  EXPECT_EQ(ruleFiles(c).Rules, roots.path("br4") + "/portug.nrl");

  setMbrolaDatabaseRoots({});
  EXPECT_EQ(resolveBuiltinConfig().RulesDir, "\\ramidu\\velisatts\\");
  EXPECT_EQ(ruleFiles(resolveBuiltinConfig()).Diphones, "/ramidu/velisatts/portug.dfn");
  setMbrolaDatabaseRoots(saved);
}

TEST(SpeechFactors, SetParametersConversions) {
  struct Case {
    int value;
    double duration, pitch;
  } cases[] = {{-10, 1.466667, 0.0}, {0, 0.8, 1.0}, {10, 0.133333, 2.0}, {7, 0.333333, 1.7},
               // beyond the range: the nearest end
               {11, 0.133333, 2.0},  {-11, 1.466667, 0.0}, {50, 0.133333, 2.0}, {-50, 1.466667, 0.0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(durationFactorOfRate(c.value), c.duration, 1e-6) << c.value;
    EXPECT_NEAR(pitchFactorOfPitch(c.value), c.pitch, 1e-6) << c.value;
  }
  // the adapter reads them back with round((0.8 - factor) * 15): rate 7 stays 7
  EXPECT_EQ(std::lround((0.8 - durationFactorOfRate(7)) * 15), 7);
}

}  // namespace
