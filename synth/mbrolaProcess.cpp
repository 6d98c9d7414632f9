// The mbrola program as the diphone library.
//
// mbrola reads phoneme lines on its standard input and writes samples on its standard output in
// stdio blocks; a "#" line pushes the rest out, but nothing marks where an utterance ends. Only the
// end of the stream is an exact end, so each utterance gets a process of its own: flush closes its
// input, and reading to the end of its output delivers every sample of the utterance and nothing
// of the next. The next process is started while the current one speaks, so that the 6-10 ms a
// start costs (mostly loading the database) are never waited for.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "common/ansi.h"
#include "synth/mbrola.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long mbrola may stay silent while it owes us output before it is taken for hung. It starts
// in milliseconds and makes a second of speech in about one.
constexpr int kAnswerTimeoutMs = 3000;
// The error text is for people: keep its end when a program says a lot.
constexpr size_t kMaxErrorText = 2000;
// What is taken from a pipe in one go, and what is kept of standard error not yet looked at: a
// program that writes without end neither holds the reader in one read nor fills the memory.
constexpr size_t kMaxReadAtOnce = 65536;
constexpr size_t kMaxErrorBuffer = 16384;
// Bytes of output held beyond which the output pipe is left alone until they are taken.
constexpr size_t kMaxPendingOutput = 1 << 20;

// A write that turns a vanished reader into EPIPE without raising SIGPIPE, whatever the
// process's disposition of that signal: the signal is blocked for this thread during the write,
// and one that the write itself raised is consumed.
ssize_t writeNoSignal(int fd, const char* data, size_t size) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigset_t pending;
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  ssize_t written = ::write(fd, data, size);
  int error = errno;
  if (written < 0 && error == EPIPE && !wasPending) {
    timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return written;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "mbrola was ended by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "mbrola ended with exit code " + std::to_string(WEXITSTATUS(status));
  return "mbrola ended";
}

// One run of the program with its three pipes. Output and error bytes are collected into
// buffers by pump(); the process is killed and reaped when the object goes.
class Child {
 public:
  static std::unique_ptr<Child> start(const std::string& program, const std::vector<std::string>& args,
                                      std::string& error) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return nullptr;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      ::close(in[0]), ::close(in[1]);
      return nullptr;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The child has no business with the server's sockets or files.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    // The child starts with default signal handling whatever the server did with its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own: a wrapper script's children are ended with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    if (rc != 0) {
      error = "cannot start " + program + ": " + std::strerror(rc);
      ::close(in[1]), ::close(out[0]), ::close(err[0]);
      return nullptr;
    }
    auto child = std::unique_ptr<Child>(new Child);
    child->pid_ = pid;
    child->in_ = in[1];
    child->out_ = out[0];
    child->err_ = err[0];
    setNonBlocking(child->in_);
    setNonBlocking(child->out_);
    setNonBlocking(child->err_);
    return child;
  }

  ~Child() { kill(); }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Kills the process if it still runs, reaps it and closes every pipe.
  void kill() {
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      waitBlocking();
    }
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
  }

  // Moves what the pipes hold into the buffers, a bounded amount at a time; waits up to
  // `timeoutMs` for something to happen (0: not at all), or until `wake` (when not negative)
  // becomes readable. With `data` set, also writes as much of it as the input pipe takes and
  // removes that from `data`. Returns false when the input pipe is broken.
  bool pump(int timeoutMs, std::string* data = nullptr, int wake = -1) {
    pollfd fds[4];
    int n = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (out_ >= 0 && output.size() < kMaxPendingOutput) outIndex = n, fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) errIndex = n, fds[n++] = {err_, POLLIN, 0};
    if (data && !data->empty() && in_ >= 0) inIndex = n, fds[n++] = {in_, POLLOUT, 0};
    if (n == 0) return true;
    if (wake >= 0) fds[n++] = {wake, POLLIN, 0};
    int ready = ::poll(fds, n, timeoutMs);
    if (ready <= 0) return true;
    if (outIndex >= 0 && fds[outIndex].revents) drain(out_, output, outEnded);
    if (errIndex >= 0 && fds[errIndex].revents) drainErrors();
    if (inIndex >= 0 && fds[inIndex].revents) {
      ssize_t w = writeNoSignal(in_, data->data(), data->size());
      if (w > 0) data->erase(0, static_cast<size_t>(w));
      else if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    return true;
  }

  // Writes all of `data`, collecting output meanwhile so that neither side can block the other.
  // Gives up when `interrupted` says so (it is looked at whenever `wake` is readable).
  template <class Interrupted>
  bool writeAll(std::string data, int wake, Interrupted interrupted) {
    if (in_ < 0) return false;
    auto lastProgress = Clock::now();
    while (!data.empty()) {
      size_t before = data.size();
      if (interrupted() || !pump(100, &data, wake)) return false;
      if (data.size() != before) lastProgress = Clock::now();
      else if (exited() || Clock::now() - lastProgress > std::chrono::milliseconds(kAnswerTimeoutMs)) return false;
    }
    return true;
  }

  void closeInput() { closeFd(in_); }
  bool inputClosed() const { return in_ < 0; }

  // Whether the process has ended (it is then reaped).
  bool exited() {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
    }
    return reaped_;
  }

  // Waits up to `timeoutMs` for the process to end on its own; gives up early when `stop` says so.
  bool waitExit(int timeoutMs, const std::function<bool()>& stop = {}) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited()) {
      if (Clock::now() > deadline || (stop && stop())) return false;
      pump(2);
    }
    return true;
  }

  // Collects what is in the error pipe, a bounded amount at a time; after the process ended and
  // the pipe is read to its end, that is everything. Only the last lines are kept.
  void drainErrors() {
    if (err_ >= 0) drain(err_, errors, errEnded);
    if (errors.size() <= kMaxErrorBuffer) return;
    errors.erase(0, errors.size() - kMaxErrorBuffer);
    const size_t lineEnd = errors.find('\n');
    errors.erase(0, lineEnd == std::string::npos ? 0 : lineEnd + 1);  // no line cut in two
  }

  // Reads the error pipe to its end (the process has ended, so the end is near), keeping the last
  // lines.
  void drainAllErrors() {
    for (int rounds = 0; err_ >= 0 && rounds < 64; ++rounds) drainErrors();
  }

  bool succeeded() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  int status() const { return status_; }

  std::string output;  // standard output not yet taken
  std::string errors;  // standard error not yet taken
  bool outEnded = false, errEnded = false;

 private:
  Child() = default;

  static void drain(int& fd, std::string& into, bool& ended) {
    char chunk[8192];
    for (size_t taken = 0; taken < kMaxReadAtOnce;) {
      ssize_t r = ::read(fd, chunk, sizeof chunk);
      if (r > 0) {
        into.append(chunk, static_cast<size_t>(r));
        taken += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        ended = true;
        closeFd(fd);
      }
      return;
    }
  }

  void waitBlocking() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = status;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// One utterance's process and what it has handed out so far.
struct ProcessRun {
  std::unique_ptr<Child> child;
  bool written = false;   // some line reached the program
  bool finished = false;  // its output has ended and the process is reaped
  bool failed = false;    // it ended in error; raised once by read
  size_t taken = 0;       // bytes of child->output already handed out
  uint64_t interrupts = 0;  // the library's count of interrupts when it began
};

class MbrolaProcess final : public DiphoneLibrary {
 public:
  explicit MbrolaProcess(std::string program)
      : program_(std::move(program)), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~MbrolaProcess() override {
    close();
    if (wake_ >= 0) ::close(wake_);
  }

  int init(const std::string& databasePath) override {
    close();
    error_ = 0;
    if (databasePath.empty()) {
      errorText_ = "no database named";
      return -1;
    }
    // A path that begins with a dash would be read as an option.
    database_ = databasePath[0] == '-' ? "./" + databasePath : databasePath;
    int rate = probe();
    if (rate <= 0) {
      database_.clear();
      rate_ = 0;
      return -1;
    }
    rate_ = rate;
    ensureSpare();
    return 0;
  }

  void setNoError(int noError) override { noError_ = noError; }

  void reset() override {
    utterance_.reset();  // kills the process if it still works
    error_ = 0;
    ensureSpare();
  }

  int write(const std::string& lines) override {
    if (database_.empty()) return fail(kMbrNotLoaded, "no database initialised"), -1;
    if (utterance_ && utterance_->child->inputClosed()) utterance_.reset();  // a new utterance
    if (!utterance_ && !beginUtterance()) return -1;
    if (utterance_->failed || utterance_->finished) return -1;

    auto stop = [this] { return interrupted(); };
    bool ok = utterance_->child->writeAll(lines, wake_, stop);
    if (!ok && !utterance_->written && !interrupted()) {
      // A process that died while waiting for work (killed, say) is replaced once, unnoticed.
      utterance_.reset();
      if (!beginUtterance()) return -1;
      ok = utterance_->child->writeAll(lines, wake_, stop);
    }
    if (interrupted()) {
      abandon();
      return -1;
    }
    if (!ok) {
      programFailed();
      return -1;
    }
    utterance_->written = true;
    takeMessages();
    return 0;
  }

  int lastError() override {
    if (utterance_ && !utterance_->finished) {
      utterance_->child->pump(0);
      takeMessages();
      // Before its input is closed the program ends only by error (a fatal line, a crash).
      if (!utterance_->child->inputClosed() && utterance_->child->exited()) programFailed();
    }
    return error_;
  }

  std::string lastErrorText() override { return errorText_; }

  void flush() override {
    if (!utterance_) return;
    utterance_->child->closeInput();
    ensureSpare();
  }

  int read(int16_t* buffer, int capacity) override {
    if (!utterance_ || capacity <= 0) return 0;
    ProcessRun& u = *utterance_;
    Child& c = *u.child;
    if (!u.finished) c.pump(0);
    if (!c.inputClosed() && !u.finished && !c.outEnded) return take(buffer, capacity);

    // After flush (or once the output ended): wait for samples or for the end. What the program
    // says on standard error is no answer: only samples are.
    auto lastProgress = Clock::now();
    while (c.output.size() - u.taken < 2 && !u.finished) {
      if (interrupted()) {
        abandon();
        break;
      }
      if (c.outEnded) {
        finish();
        break;
      }
      size_t before = c.output.size();
      c.pump(50, nullptr, wake_);
      takeMessages();
      if (c.output.size() != before) {
        lastProgress = Clock::now();
      } else if (Clock::now() - lastProgress > std::chrono::milliseconds(kAnswerTimeoutMs)) {
        c.kill();
        const std::string said = ansi::trim(messages_);
        const std::string how = "mbrola stopped answering for " + std::to_string(kAnswerTimeoutMs / 1000) + " s and was ended";
        fail(kMbrProgramFailed, said.empty() ? how : said + " (" + how + ")");
        u.finished = u.failed = true;
      }
    }
    int got = take(buffer, capacity);
    if (got == 0 && u.failed) {
      u.failed = false;  // raised once
      throw MbrolaError(errorText_);
    }
    return got;
  }

  void close() override {
    utterance_.reset();
    spare_.reset();
  }

  int sampleRate() override { return rate_; }

  void interrupt() override {
    interrupts_.fetch_add(1);
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

 private:
  std::vector<std::string> arguments(const char* output) const { return {"-e", database_, "-", output}; }

  // Runs the program once on an empty input with a WAV header as output: a database the program
  // rejects makes it fail, one it accepts gives its sample rate.
  int probe() {
    std::string why;
    auto child = Child::start(program_, arguments("-.wav"), why);
    if (!child) return fail(kMbrProgramFailed, why), -1;
    child->closeInput();
    // One deadline for the answer and the end: a program that hangs holds the caller this long.
    auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (!child->outEnded && Clock::now() < deadline) child->pump(50);
    bool ended = child->waitExit(msUntil(deadline));
    if (ended) child->drainAllErrors();
    std::string said = ansi::trim(child->errors);
    const std::string& header = child->output;
    if (!ended || !child->succeeded() || header.size() < 28 || header.compare(0, 4, "RIFF") != 0) {
      std::string text = said.empty() ? (ended ? describeStatus(child->status()) : "mbrola did not answer") : said;
      fail(kMbrProgramFailed, "database " + database_ + " rejected: " + text);
      return -1;
    }
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(header[i])); };
    return static_cast<int>(byte(24) | byte(25) << 8 | byte(26) << 16 | byte(27) << 24);
  }

  void ensureSpare() {
    if (spare_ || database_.empty()) return;
    // A failure is not reported here: the next utterance starts a process itself and says why
    // it cannot.
    std::string why;
    spare_ = Child::start(program_, arguments("-.raw"), why);
  }

  bool beginUtterance() {
    std::unique_ptr<Child> child = std::move(spare_);
    if (child && child->exited()) child.reset();  // died while waiting
    if (!child) {
      std::string why;
      child = Child::start(program_, arguments("-.raw"), why);
      if (!child) return fail(kMbrProgramFailed, why), false;
    }
    utterance_ = std::make_unique<ProcessRun>();
    utterance_->child = std::move(child);
    utterance_->interrupts = interrupts_.load();
    messages_.clear();
    ensureSpare();
    return true;
  }

  // Hands out whole samples from the collected output.
  int take(int16_t* buffer, int capacity) {
    ProcessRun& u = *utterance_;
    std::string& out = u.child->output;
    size_t available = (out.size() - u.taken) / 2;
    size_t count = std::min(available, static_cast<size_t>(capacity));
    std::memcpy(buffer, out.data() + u.taken, count * 2);
    u.taken += count * 2;
    if (u.taken > 65536 && u.taken * 2 > out.size()) {
      out.erase(0, u.taken);
      u.taken = 0;
    }
    return static_cast<int>(count);
  }

  // The output has ended: reap the process and judge how it went.
  void finish() {
    ProcessRun& u = *utterance_;
    Child& c = *u.child;
    bool inputWasOpen = !c.inputClosed();
    if (!c.waitExit(kAnswerTimeoutMs, [this] { return interrupted(); })) c.kill();
    c.drainAllErrors();
    takeMessages();
    u.finished = true;
    if (inputWasOpen || !c.succeeded()) programFailed();
  }

  // The program died or refused a line: the error, with what it said or how it ended.
  void programFailed() {
    if (!utterance_) return;
    ProcessRun& u = *utterance_;
    Child& c = *u.child;
    if (u.failed) return;
    if (c.exited()) {
      c.drainAllErrors();
      takeMessages();
    }
    std::string said = ansi::trim(messages_);
    std::string how = c.exited() ? describeStatus(c.status()) : "mbrola stopped reading its input";
    fail(kMbrProgramFailed, said.empty() ? how : said + " (" + how + ")");
    u.failed = true;
  }

  // Complete lines of standard error: warnings about unknown phonemes or diphones are errors
  // only while noError is 0; anything else the program says is kept for the error text.
  void takeMessages() {
    if (!utterance_) return;
    std::string& errors = utterance_->child->errors;
    size_t start = 0;
    for (size_t end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = ansi::trim(std::string_view(errors).substr(start, end - start));
      if (line.empty()) continue;
      if (line.starts_with("Warning") && line.find("unknown") != std::string::npos) {
        errorText_ = line;
        if (!noError_ && error_ == 0) error_ = kMbrUnknownDiphone;
      } else {
        if (!messages_.empty()) messages_ += "; ";
        messages_ += line;
        if (messages_.size() > kMaxErrorText) messages_.erase(0, messages_.size() - kMaxErrorText);
      }
    }
    errors.erase(0, start);
  }

  // Whether an interrupt came since the utterance in hand began. A wake left over from one that
  // came before it is cleared, so that the waits do not spin on it.
  bool interrupted() {
    if (!utterance_) return false;
    if (interrupts_.load() != utterance_->interrupts) return true;
    uint64_t count;
    if (wake_ >= 0) (void)!::read(wake_, &count, sizeof count);
    return false;
  }

  // The utterance is given up without an error: the process goes, and nothing more is read.
  void abandon() {
    ProcessRun& u = *utterance_;
    u.child->kill();
    u.taken = u.child->output.size();
    u.finished = true;
  }

  void fail(int code, const std::string& text) {
    if (error_ == 0 || code == kMbrProgramFailed) error_ = code;
    errorText_ = text.size() > kMaxErrorText ? text.substr(text.size() - kMaxErrorText) : text;
    messages_.clear();
  }

  std::string program_;
  std::string database_;
  int rate_ = 0;
  int noError_ = 0;
  int error_ = 0;
  std::string errorText_;
  std::string messages_;  // what the program said in this utterance besides warnings
  std::unique_ptr<ProcessRun> utterance_;
  std::unique_ptr<Child> spare_;
  std::atomic<uint64_t> interrupts_{0};  // counted by interrupt(), from any thread
  int wake_ = -1;                        // readable after an interrupt: ends a wait in poll
};

bool isExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name is searched in the absolute folders of PATH only: an empty or relative entry would
// run whatever program of that name lies in the current folder.
std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return isExecutable(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = std::string(dir) + "/" + program;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

// The program runs and is mbrola: asked for its usage, it exits with 0 and names itself.
bool runsAsMbrola(const std::string& program) {
  std::string why;
  auto child = Child::start(program, {"-h"}, why);
  if (!child) return false;
  child->closeInput();
  auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  while (!(child->outEnded && child->errEnded) && Clock::now() < deadline) child->pump(50);
  if (!child->waitExit(std::max(msUntil(deadline), 200))) return false;
  return child->succeeded() && ansi::lower(child->output + child->errors).find("mbrola") != std::string::npos;
}

}  // namespace

std::unique_ptr<DiphoneLibrary> makeMbrolaProcess(const std::string& program) {
  std::string found = findProgram(program);
  if (found.empty() || !runsAsMbrola(found)) return nullptr;
  return std::make_unique<MbrolaProcess>(found);
}
