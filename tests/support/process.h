// Runs a program of the build as a child process, its output captured in files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs programs in two ways: runShell blocks until a shell command ends and returns its output,
// while ChildProcess spawns a program directly and lets the test carry on beside it. start names a
// pair of output files that out and err read afresh on each call. wait reaps the child and resets
// pid_, which tells the destructor there is nothing left to kill. The destructor also deletes the
// files, so read them while the object lives.
extern char** environ;

// A shell command's exit status and what it wrote on standard output.
struct ShellResult {
  int status = -1;
  std::string out;
};

inline ShellResult runShell(const std::string& command) {
  ShellResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[512];
  // Reading to end of output before pclose keeps the command from stalling on a full pipe.
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  // "exit 3" gives 3; a shell ended by a signal gives -1, as does a failed popen.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class ChildProcess {
 public:
  // Starts `program` with `args`; `env` entries (NAME=value) are added to the environment.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}, const std::string& workDir = "") {
    // Shared by all ChildProcess objects, so each start gets its own files; the process id keeps
    // apart test programs running at once.
    static int serial = 0;
    base_ = "/tmp/vozureda-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (base_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (base_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once argStore is complete, since growing it could move the strings.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's entries go before the inherited ones, so a lookup that stops at the first match
    // finds them.
    std::vector<std::string> envStore(env);
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwd;
    // The child inherits the current folder, so the parent moves there for the spawn and then
    // back. The folder belongs to the whole process: other threads see the change, and a relative
    // program path is resolved from workDir.
    if (!workDir.empty()) {
      char* old = getcwd(nullptr, 0);
      cwd = old;
      free(old);
      if (chdir(workDir.c_str()) != 0) return false;
    }
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) return false;
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }

  // Exit code, or -1 when it did not end in time (it is killed then), 128+n for signal n.
  int wait(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        // Waits without WNOHANG, so the killed child is reaped before returning.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    // A child ended by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  std::string out() const { return slurp(base_ + ".out"); }
  std::string err() const { return slurp(base_ + ".err"); }

  ~ChildProcess() {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!base_.empty()) {
      unlink((base_ + ".out").c_str());
      unlink((base_ + ".err").c_str());
    }
  }

 private:
  // A file that cannot be opened reads as empty; while the child runs, this gives what it has
  // written so far.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  pid_t pid_ = -1;
  std::string base_;
};
