/*
 * Starts test executables with fork and execve, each child's environment being the parent's plus
 * the extra entries. RunProcess pipes stdin, stdout and stderr, writes the input and closes stdin,
 * then drains both output pipes until they close or the deadline passes, killing the child on
 * timeout and reaping it in every case. BackgroundProcess sends the child's stdout and stderr to
 * one temporary log file and reads stdin from /dev/null. stop() sends SIGTERM, then SIGKILL after
 * about 5 s. WaitForSocket and TempDir are small helpers around stat, mkdtemp and remove_all.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace praxor::testing {
namespace {

// The pointers point into the strings' own buffers, so `strings` must stay alive and unchanged
// until execve; the trailing nullptr ends the array as execve requires.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Extra entries are appended after the inherited ones and do not replace an inherited entry of the
// same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// For example, exit(3) gives 3 and death by SIGKILL (9) gives 137; a status that is neither gives
// -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads whatever is ready on the pipes into the strings; false when both are closed.
bool Drain(int fds[2], std::string* sinks[2], int timeoutMs) {
  pollfd p[2];
  int n = 0;
  // Maps each poll slot back to its index in fds, because closed pipes are left out of the poll
  // set.
  int map[2];
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) {
      p[n] = {fds[i], POLLIN, 0};
      map[n++] = i;
    }
  if (n == 0) return false;
  // A poll timeout or error still returns true, so the caller gets to check its deadline and call
  // again.
  if (::poll(p, static_cast<nfds_t>(n), timeoutMs) <= 0) return true;
  for (int k = 0; k < n; ++k) {
    // POLLHUP and POLLERR are included so that a closed pipe is read, returns 0 and gets closed
    // here.
    if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t got = ::read(p[k].fd, buf, sizeof buf);
    if (got > 0) {
      sinks[map[k]]->append(buf, static_cast<size_t>(got));
    } else {
      ::close(fds[map[k]]);
      fds[map[k]] = -1;
    }
  }
  return true;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout, const std::string& input) {
  ProcessResult result;
  int out[2], err[2], in[2];
  // If any pipe cannot be made, the result keeps exitCode -1 and no child runs.
  if (::pipe(out) || ::pipe(err) || ::pipe(in)) return result;
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = Environment(env);
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(envs);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child keeps only descriptors 0, 1 and 2, so the parent's pipe ends see EOF once the
    // child exits.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execve(cargs[0], cargs.data(), cenv.data());
    // Reached only if execve fails; argv[0] must be a path, because execve does no PATH search.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The input is written in one write before any output is read, and closing in[1] then gives the
  // child EOF on stdin.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each round waits at most 50 ms, so the deadline is checked at least that often until both
  // pipes close.
  while (Drain(fds, sinks, 50)) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = DecodeStatus(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
  char name[] = "/tmp/praxor-bg-XXXXXX";
  // mkstemp fills in the XXXXXX in `name`, so logPath_ is the real file name.
  const int logFd = ::mkstemp(name);
  logPath_ = name;
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = Environment(env);
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(envs);
  pid_ = ::fork();
  // stdout and stderr share the one log file, so output() returns them interleaved.
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    ::execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  ::close(logFd);
}

BackgroundProcess::~BackgroundProcess() {
  stop();
  std::remove(logPath_.c_str());
}

bool BackgroundProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG leaves a live child alone; once it is reaped, pid_ becomes -1, later calls return
  // false, and exitCode_ is kept.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exitCode_ = DecodeStatus(status);
    pid_ = -1;
    return false;
  }
  return true;
}

int BackgroundProcess::stop() {
  if (!running()) return exitCode_;
  ::kill(pid_, SIGTERM);
  // 500 checks 10 ms apart give the child about 5 s to exit after SIGTERM.
  for (int i = 0; i < 500 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Still alive after the wait, so SIGKILL it and block until it is reaped.
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitCode_ = DecodeStatus(status);
    pid_ = -1;
  }
  return exitCode_;
}

std::string BackgroundProcess::output() const {
  // Reads the whole log file as it stands at the time of the call.
  std::ifstream in(logPath_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitForSocket(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  struct stat st;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only a socket counts; a plain file at the path keeps the loop waiting.
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "praxor-test-XXXXXX").string();
  // If mkdtemp fails, path_ stays empty, and the destructor then removes nothing.
  if (::mkdtemp(templ.data())) path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace praxor::testing
