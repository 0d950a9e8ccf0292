/*
 * Keeps one process-wide log that appends each line to a file and then hands it to an optional
 * callback. The file path is taken from the environment when the log is first used, and it can be
 * replaced or turned off later. One mutex guards both the path and the callback. A line is written
 * to the file while the lock is held, and the callback runs after the lock is released, on a copy.
 */
#include "platform/trace.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace praxor {

namespace fs = std::filesystem;

TraceLog& TraceLog::instance() {
  static TraceLog log;
  return log;
}

TraceLog::TraceLog() : file_(DefaultFile()) {}

// XDG_STATE_HOME wins when it is set and non-empty, and HOME gives the fallback. With neither, the
// log has no file and appendToFile writes nothing.
std::optional<fs::path> TraceLog::DefaultFile() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return fs::path(state) / "praxor-isp" / "trace.log";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "state" / "praxor-isp" / "trace.log";
  return std::nullopt;
}

void TraceLog::trace(std::string_view line) {
  std::function<void(std::string_view)> callback;
  {
    std::lock_guard lock(mutex_);
    appendToFile(line);
    // The callback is copied out and called only after the lock is released. Without that, a
    // callback that traces again or calls setCallback would lock the non-recursive mutex_ twice
    // and deadlock.
    callback = callback_;
  }
  if (callback) callback(line);
}

void TraceLog::setCallback(std::function<void(std::string_view)> callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

void TraceLog::setFile(std::optional<fs::path> path) {
  std::lock_guard lock(mutex_);
  file_ = std::move(path);
}

std::optional<fs::path> TraceLog::file() const {
  std::lock_guard lock(mutex_);
  return file_;
}

// A log that cannot be written is no reason to disturb a run: failures are dropped silently.
void TraceLog::appendToFile(std::string_view line) {
  if (!file_) return;
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  // On error, such as a missing file, file_size returns the all-ones value, which is at least
  // kMaxBytes. The !ec test keeps that case from rotating.
  if (fs::file_size(*file_, ec) >= kMaxBytes && !ec) {
    fs::path older = *file_;
    older += ".1";
    fs::rename(*file_, older, ec);
  }
  std::ofstream out(*file_, std::ios::app | std::ios::binary);
  if (!out) return;
  out << line << '\n';
}

void Trace(std::string_view text) { TraceLog::instance().trace(text); }

}  // namespace praxor
