// What `cmake --install` puts in place, and the installed programs run from elsewhere with no
// ORIVEL.INI: they find the installed rule files by themselves.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// Installs the build once into a temporary prefix and shares the folder and the command's result
// between the tests of the suite, which only read them.
class Installation : public ::testing::Test {
 protected:
  // Keeps the outcome instead of judging it here; each test asserts the status first, so a failed
  // install shows up there with its output.
  static void SetUpTestSuite() {
    prefix_ = fs::temp_directory_path() / ("vozureda-install-" + std::to_string(getpid()));
    installed_ = runShell("cmake --install '" VOZUREDA_BINARY_DIR "' --prefix '" + prefix_.string() + "' 2>&1");
  }
  static void TearDownTestSuite() {
    // With an error code, remove_all reports trouble through it instead of throwing, so a failed
    // cleanup does not fail the suite.
    std::error_code ec;
    fs::remove_all(prefix_, ec);
  }
  static fs::path prefix_;
  static ShellResult installed_;
};
fs::path Installation::prefix_;
ShellResult Installation::installed_;

TEST_F(Installation, PutsProgramsRulesModuleAndServiceInTheirPlaces) {
  ASSERT_EQ(installed_.status, 0) << installed_.out;
  for (const char* file : {"bin/velisa", "bin/vozuReda", "lib/speech-dispatcher-modules/sd_velisa",
                           "share/vozureda/portug.nrl", "share/vozureda/portug.exc", "share/vozureda/portug.abr",
                           "share/vozureda/portug.pro", "share/vozureda/portug.dfn",
                           "etc/speech-dispatcher/modules/velisa.conf", "lib/systemd/user/vozuReda.service"})
    EXPECT_TRUE(fs::exists(prefix_ / file)) << file;
}

TEST_F(Installation, InstalledProgramsFindTheirRuleFilesWithoutOrivelIni) {
  ASSERT_EQ(installed_.status, 0) << installed_.out;
  // Speaking needs the voice database, which is not part of the install, so a machine without it
  // skips the test.
  if (access("/usr/share/mbrola/br4/br4", R_OK) != 0) GTEST_SKIP() << "needs the MBROLA database br4 (package mbrola-br4)";
  const std::string env = "cd / && ORIVEL_WINDIR=/nonexistent SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ";
  ShellResult pho = runShell(env + "'" + (prefix_ / "bin/velisa").string() + "' --pho 'casa' 2>&1");
  EXPECT_EQ(pho.status, 0) << pho.out;
  // Looks for a line that begins with the phoneme k, the first sound of "casa", as a sign that the
  // rules were found and applied.
  EXPECT_NE(pho.out.find("\nk "), std::string::npos) << pho.out;

  // The module says where it took its rules from when it loads.
  ShellResult module = runShell(env + "printf 'INIT\\nQUIT\\n' | '" +
                                (prefix_ / "lib/speech-dispatcher-modules/sd_velisa").string() + "' 2>&1");
  EXPECT_NE(module.out.find("299 OK LOADED SUCCESSFULLY"), std::string::npos) << module.out;
  EXPECT_NE(module.out.find((prefix_ / "share/vozureda").string()), std::string::npos) << module.out;
}

// A plain `cmake --install build`, whatever prefix the build was configured for, puts the module
// and its configuration where the installed speech-dispatcher looks (DESTDIR keeps it off the
// system here).
TEST(PlainInstallation, PutsTheModuleWhereSpeechDispatcherLooks) {
  const fs::path dest = fs::temp_directory_path() / ("vozureda-destdir-" + std::to_string(getpid()));
  // No prefix is given, so the configured paths are used, and DESTDIR is put in front of each of
  // them.
  ShellResult r = runShell("DESTDIR='" + dest.string() + "' cmake --install '" VOZUREDA_BINARY_DIR "' 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string cache = runShell("grep -h '^VOZUREDA_SPEECHD_\\|^CMAKE_INSTALL_PREFIX:' '" VOZUREDA_BINARY_DIR
                                     "/CMakeCache.txt'").out;
  // Cache lines have the form NAME:TYPE=VALUE, so CMAKE_INSTALL_PREFIX:PATH=/usr gives /usr. The
  // value runs from the first equals sign after the name to the line's end; an unknown name gives
  // an empty string.
  auto setting = [&](const std::string& name) {
    const size_t at = cache.find(name + ":");
    const size_t equals = cache.find('=', at);
    return at == std::string::npos ? std::string() : cache.substr(equals + 1, cache.find('\n', equals) - equals - 1);
  };
  const std::string moduleDir = setting("VOZUREDA_SPEECHD_MODULE_DIR");
  // Must stop the test here, because substr(1) on an empty string would throw further down.
  ASSERT_FALSE(moduleDir.empty()) << cache;
  // The exact folders are compared only where this module shows that speech-dispatcher is
  // installed in that place.
  if (fs::exists("/usr/lib/speech-dispatcher-modules/sd_dummy")) {
    EXPECT_EQ(moduleDir, "/usr/lib/speech-dispatcher-modules") << "the folder Debian's speech-dispatcher looks in";
    EXPECT_EQ(setting("VOZUREDA_SPEECHD_CONF_DIR"), "/etc/speech-dispatcher/modules");
  }
  // The leading slash has to go: joining a path with an absolute one discards the left side, and
  // the check would then look at the real system instead of the folder under dest.
  EXPECT_TRUE(fs::exists(dest / moduleDir.substr(1) / "sd_velisa")) << r.out;
  EXPECT_TRUE(fs::exists(dest / setting("VOZUREDA_SPEECHD_CONF_DIR").substr(1) / "velisa.conf")) << r.out;
  EXPECT_TRUE(fs::exists(dest / setting("CMAKE_INSTALL_PREFIX").substr(1) / "bin/velisa")) << r.out;
  std::error_code ec;
  fs::remove_all(dest, ec);
}

}  // namespace
