// Runs the built executables from tests: one-shot runs with captured output, and background
// processes (the simulator) that are stopped when the handle goes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace praxor::testing {

struct ProcessResult {
  int exitCode = -1;  // 128 + signal when killed by a signal
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Runs argv[0] with its arguments; `env` entries ("NAME=value") are added to the environment.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::string& input = {});

class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Sends SIGTERM and waits (SIGKILL after 5 s); returns the exit code.
  int stop();
  bool running();
  int pid() const { return pid_; }
  // What the process wrote to stdout and stderr so far (read from its log file).
  std::string output() const;

 private:
  int pid_ = -1;
  std::string logPath_;
  int exitCode_ = -1;
};

// Waits until `path` exists as a socket (true) or the timeout passes (false).
bool WaitForSocket(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A fresh private directory under the system temp folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace praxor::testing
