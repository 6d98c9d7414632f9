// bench/pronunciation-score.py over a small lexicon and a transcriber that answers from a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Runs the scorer under python3 on a six-word lexicon, a short diphone list and canned answers,
// and checks its exit status and what it prints. The fixture writes the lexicon and the diphones
// once per test, while the answers are written anew before each run. Answers are matched to words
// by position, so they must keep the lexicon's order.
const std::string kScorer = VOZUREDA_SOURCE_DIR "/bench/pronunciation-score.py";

class PronunciationScore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pronunciation-score-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The stress mark stands before the stressed vowel; one before its consonant counts the same.
    std::ofstream(dir_ + "/lexicon.tsv") << "casa\tk \xCB\x88" "a z \xC9\x90\n"
                                          << "carro\tk \xCB\x88" "a \xCA\x81 u\n"
                                          << "tia\tt\xCD\xA1\xCA\x83 \xCB\x88i \xC9\x90\n"
                                          << "m\xC3\xAAs\tm \xCB\x88" "e j s\n"
                                          << "p\xC3\xA3o\t\xCB\x88p \xC9\x90\xCC\x83 w\xCC\x83\n"
                                          << "olha\t\xCB\x88o \xCA\x8E \xC9\x90\n"          // olha, two readings
                                          << "olha\t\xCB\x88\xC9\x94 \xCA\x8E \xC9\x90\n";
    // These five pairs are just those of casa, "k a z a" with "_" at both ends. That fits
    // MISSDIPH=5 for the other five words, and 6 once casa is answered with an s.
    std::ofstream(dir_ + "/diphones") << "; test\n_-k\nk-a\na-z\nz-a\na-_\n";
  }
  void TearDown() override { (void)system(("rm -rf " + dir_).c_str()); }

  // The transcriber answers the given lines, whatever it is asked.
  ShellResult score(const std::vector<std::string>& answers) {
    {
      // The inner block closes the file before the scorer reads it. An empty answer still writes
      // its newline, so a word left out keeps its place.
      std::ofstream out(dir_ + "/answers");
      for (const std::string& a : answers) out << a << "\n";
    }
    std::string command = "python3 " + kScorer + " --gold " + dir_ + "/lexicon.tsv --diphones " + dir_ +
                          "/diphones --cmd 'cat " + dir_ + "/answers' 2>&1";
    return runShell(command);
  }

  // For "a\nb\n" the last character that is not a newline is at 2 and the newline before it at 1,
  // which gives "b". Text without an earlier newline is returned from its start, and empty or
  // all-newline text gives "".
  static std::string lastLine(const std::string& out) {
    size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    size_t start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
  }

  std::string dir_;
};

// PER is over 19 phonemes and WER over 6 words: one wrong phoneme gives 1/19 = 5.26% and 1/6 =
// 16.67%, and losing the four of casa gives 4/19 = 21.05%. Two misplaced stresses leave 4/6 =
// 66.67%. Words answered without a stress leave NSTRESS instead of counting as wrong, hence 100%
// of 4 in the last case.
TEST_F(PronunciationScore, FiguresOfATableOfTranscriptions) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // casa carro tia mês pão olha
    const char* summary;
  } cases[] = {
      {"every word right, in the forms br4 writes",
       {"k >a z a", "k >a rr u", "t >i a", "m >e s2", "p >@ w", ">oo lh a"},
       "PER=0.00% WER=0.00% STRESS=100.00% N=6 NSTRESS=6 MISSDIPH=5"},
      {"the closer of two readings, the glide of m\xC3\xAAs optional",
       {"k >a z a", "k >a rr u", "t >i a", "m >e y s2", "p >@ w", ">o lh a"},
       "PER=0.00% WER=0.00% STRESS=100.00% N=6 NSTRESS=6 MISSDIPH=5"},
      {"one wrong phoneme in one word of 19 phonemes",
       {"k >a s a", "k >a rr u", "t >i a", "m >e s2", "p >@ w", ">oo lh a"},
       "PER=5.26% WER=16.67% STRESS=100.00% N=6 NSTRESS=6 MISSDIPH=6"},
      {"a stress on the wrong vowel, one on a consonant moved to its vowel",
       {"k a z >a", "k a >rr u", "t >i a", "m >e s2", "p >@ w", ">oo lh a"},
       "PER=0.00% WER=0.00% STRESS=66.67% N=6 NSTRESS=6 MISSDIPH=5"},
      {"a word left out and a word without stress",
       {"", "k a rr u", "t >i a", "m >e s2", "p >@ w", ">oo lh a"},
       "PER=21.05% WER=16.67% STRESS=100.00% N=6 NSTRESS=4 MISSDIPH=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellResult s = score(c.answers);
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(lastLine(s.out), c.summary) << s.out;
  }
}

// Too few answer lines end the run with status 1, while an unknown symbol is only reported, with
// its count, and the status stays 0.
TEST_F(PronunciationScore, ATranscriberThatMissesLinesOrUsesUnknownSymbolsIsSaid) {
  ShellResult s = score({"k >a z a"});
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.out.find("answered 1 lines for 6 words"), std::string::npos) << s.out;

  s = score({"k >a z a", "k >a R u", "t >i a", "m >e s2", "p >@ w", ">oo lh a"});
  EXPECT_EQ(s.status, 0) << s.out;
  EXPECT_NE(s.out.find("symbols br4 does not have: R 1"), std::string::npos) << s.out;
}

}  // namespace
