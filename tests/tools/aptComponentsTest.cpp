// tools/apt-components, which install-deps runs over apt's sources files: contrib and non-free
// enabled where Debian's archive lacks them, in both formats, and said on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"

namespace {

// Runs the script through bash on sources files written into a temporary directory, then compares
// its exit status, its printed lines and the resulting file text with what is expected. One test
// walks a table of before and after texts and runs the script twice on each, so that a repeated
// run is covered as well. The other gives one good path and one missing path in a single call, and
// also looks at the permission bits. The tests reach the script only through its command line and
// the files it rewrites.
const std::string kScript = VOZUREDA_SOURCE_DIR "/tools/apt-components";

// Binary mode keeps the comparison byte for byte. A file that cannot be opened gives an empty
// string, not an error, so it shows up as a mismatch against the expected text.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that is closed when the statement ends, so the text is on disk before
// the script starts. Opening truncates, which lets several cases reuse the name sources.list.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The arguments go into the shell command unquoted: two paths with a blank between them arrive as
// two arguments, so no single path may contain a blank. Standard error is merged in, so checks on
// the output see error messages too.
ShellResult runScript(const std::string& args) { return runShell("bash " + kScript + " " + args + " 2>&1"); }

class AptComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/apt-components-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { (void)system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

struct Case {
  const char* what;
  const char* fileName;
  const char* before;
  const char* after;      // nullptr: the file must stay as it is
  int linesReported;      // entries changed, one line of output each
};

// The count is of entries, not of components added: the first case gains two components on each of
// three lines and expects 3. New components are expected right after the ones they join, before
// non-free-firmware or a trailing comment.
const Case kCases[] = {
    {"the installer's one-line file: non-free-firmware is not non-free", "sources.list",
     "# deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main non-free-firmware\n"
     "\n"
     "deb http://deb.debian.org/debian/ bookworm main non-free-firmware\n"
     "deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware\n"
     "deb http://security.debian.org/debian-security bookworm-security main non-free-firmware\n",
     "# deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main non-free-firmware\n"
     "\n"
     "deb http://deb.debian.org/debian/ bookworm main contrib non-free non-free-firmware\n"
     "deb-src http://deb.debian.org/debian/ bookworm main contrib non-free non-free-firmware\n"
     "deb http://security.debian.org/debian-security bookworm-security main contrib non-free non-free-firmware\n",
     3},
    {"only main, options in brackets, a mirror, a comment after the entry", "mirror.list",
     "deb [arch=amd64 signed-by=/usr/share/keyrings/a.gpg] http://ftp.br.debian.org/debian bookworm main # br\n",
     "deb [arch=amd64 signed-by=/usr/share/keyrings/a.gpg] http://ftp.br.debian.org/debian bookworm main contrib non-free # br\n",
     1},
    {"only non-free missing", "sources.list",
     "deb http://deb.debian.org/debian bookworm main contrib\n",
     "deb http://deb.debian.org/debian bookworm main contrib non-free\n", 1},
    {"already complete, in another order", "sources.list",
     "deb http://deb.debian.org/debian bookworm non-free main contrib\n", nullptr, 0},
    {"another vendor's repository, and a commented entry, stay as they are", "other.list",
     "deb https://packages.example.com/repo bookworm main\n"
     "deb https://download.example.com/linux/debian bookworm stable\n"
     "# deb http://deb.debian.org/debian bookworm main\n",
     nullptr, 0},
    {"the installer's deb822 file", "debian.sources",
     "Types: deb deb-src\n"
     "URIs: http://deb.debian.org/debian\n"
     "Suites: bookworm bookworm-updates\n"
     "Components: main non-free-firmware\n"
     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
     "\n"
     "Types: deb\n"
     "URIs: http://deb.debian.org/debian-security\n"
     "Suites: bookworm-security\n"
     "Components: main\n"
     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n",
     "Types: deb deb-src\n"
     "URIs: http://deb.debian.org/debian\n"
     "Suites: bookworm bookworm-updates\n"
     "Components: main contrib non-free non-free-firmware\n"
     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
     "\n"
     "Types: deb\n"
     "URIs: http://deb.debian.org/debian-security\n"
     "Suites: bookworm-security\n"
     "Components: main contrib non-free\n"
     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n",
     2},
    {"deb822: a complete stanza, and another vendor's, stay as they are", "mixed.sources",
     "Types: deb\n"
     "URIs: http://deb.debian.org/debian\n"
     "Suites: bookworm\n"
     "Components: main contrib non-free non-free-firmware\n"
     "\n"
     "Types: deb\n"
     "URIs: https://packages.example.com/repo\n"
     "Suites: bookworm\n"
     "Components: main\n",
     nullptr, 0},
};

// The checks in the loop are EXPECTs, so a failing case does not keep the later ones from running.
TEST_F(AptComponents, EnablesContribAndNonFreeWhereMissingAndSaysSo) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/" + c.fileName;
    write(path, c.before);
    const std::string after = c.after ? c.after : c.before;
    ShellResult r = runScript(path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(path), after);
    int reported = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      ++reported;
      // With a start position of 0, rfind can match only at the beginning, so this is a prefix
      // test. A stray message from standard error would fail it as well.
      EXPECT_EQ(line.rfind(path + ": added ", 0), 0u) << "each report names the file: " << line;
    }
    EXPECT_EQ(reported, c.linesReported) << r.out;
    // A second run finds nothing left to do.
    ShellResult again = runScript(path);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(slurp(path), after);
  }
}

TEST_F(AptComponents, KeepsTheFileModeAndReportsAnUnreadableFile) {
  const std::string path = dir_ + "/sources.list";
  write(path, "deb http://deb.debian.org/debian bookworm main\n");
  // With the common umask of 022 a newly created file would get 0644, so 0640 shows whether the
  // mode survives the rewrite.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ShellResult r = runScript(path + " " + dir_ + "/missing.list");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("missing.list"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(path), "deb http://deb.debian.org/debian bookworm main contrib non-free\n")
      << "the files that can be read are still mended";
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // st_mode also holds the file type bits; without the mask the comparison with 0640 would fail
  // for a regular file.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
