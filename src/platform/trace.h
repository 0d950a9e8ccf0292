// The diagnostic hook. Step texts ("Chip Erase OK!!") and command diagnostics go here and never
// into a window: they land in a bounded log file and, when a front end asks for it (the CLI's
// -v), in a callback.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace praxor {

// Anything that takes diagnostic lines.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void trace(std::string_view line) = 0;
};

class NullTraceSink final : public TraceSink {
 public:
  void trace(std::string_view) override {}
};

// The process-wide log: appends each line to $XDG_STATE_HOME/praxor-isp/trace.log (default
// ~/.local/state/praxor-isp/trace.log). When the file passes kMaxBytes it is moved to
// trace.log.1 (replacing the older one), so the log never takes more than twice that.
class TraceLog final : public TraceSink {
 public:
  static constexpr std::uintmax_t kMaxBytes = 1 << 20;

  static TraceLog& instance();

  void trace(std::string_view line) override;
  // Every line is also handed to `callback` (empty: none).
  void setCallback(std::function<void(std::string_view)> callback);
  // Where the file goes; std::nullopt turns the file off (tests do).
  void setFile(std::optional<std::filesystem::path> path);
  std::optional<std::filesystem::path> file() const;

  static std::optional<std::filesystem::path> DefaultFile();

 private:
  TraceLog();
  void appendToFile(std::string_view line);

  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  std::function<void(std::string_view)> callback_;
};

// Hands `text` to the process-wide log.
void Trace(std::string_view text);

}  // namespace praxor
