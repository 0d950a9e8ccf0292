// Where the workflow commands write: human lines, errors, JSON, trace lines and the run's
// progress. On a terminal the progress is one bar that redraws itself ("Programming [###...]
// 42%"); into a pipe or a file it is one line per step, so a production log stays readable.
// With --json, stdout carries JSON only and every human line goes to stderr.
//
// Thread-safe: trace lines may come from any thread while the window thread draws the bar.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace praxor::cli {

struct OutputOptions {
  bool quiet = false;    // nothing but errors (and JSON)
  bool verbose = false;  // every trace line on stderr
  bool json = false;     // stdout is for JSON lines only
};

class TerminalOutput {
 public:
  // The streams and whether each is a terminal are parameters so tests can drive a fake one.
  TerminalOutput(OutputOptions options, std::FILE* out, std::FILE* err, bool outIsTerminal,
                 bool errIsTerminal, bool inputIsTerminal);
  // stdout and stderr, judged with isatty.
  static TerminalOutput ForProcess(OutputOptions options);

  const OutputOptions& options() const { return options_; }
  // Questions may be put to someone: stdin and stderr are both terminals.
  bool interactive() const { return inputIsTerminal_ && errIsTerminal_; }

  // A human line (several when the text holds line breaks); dropped when quiet.
  void line(std::string_view text);
  // "praxor-isp-cli: <text>" on stderr as one line, whatever the options.
  void error(std::string_view text);
  // One JSON text as one line on stdout.
  void json(const std::string& text);
  // A diagnostic line: printed on stderr with -v only.
  void trace(std::string_view text);
  // Routes the process-wide trace log to trace() while this object lives (with -v).
  void captureTraceLog();
  void releaseTraceLog();

  // ---- progress of a run ----
  void beginProgress();
  void operation(std::string_view name);
  void progress(int percent);
  // Draws the final state and ends the bar line.
  void endProgress();

  // Puts a question on the terminal (stderr) and reads one line from stdin; std::nullopt at the
  // end of the input. The bar is cleared first and drawn again afterwards.
  std::optional<std::string> prompt(std::string_view question);

 private:
  std::FILE* humanStream() const { return options_.json ? err_ : out_; }
  bool barShown() const;
  void clearBarLocked();
  void drawBarLocked();
  void writeLocked(std::FILE* stream, std::string_view text);

  OutputOptions options_;
  std::FILE* out_;
  std::FILE* err_;
  bool outIsTerminal_;
  bool errIsTerminal_;
  bool inputIsTerminal_;

  std::recursive_mutex mutex_;
  bool inProgress_ = false;
  bool barDrawn_ = false;  // the last thing on the human stream is the unfinished bar line
  std::string operation_;
  int percent_ = -1;
};

// Line breaks (CR, LF, CR LF) and tabs of a message turned into single spaces, for messages that
// must stay on one line.
std::string OneLine(std::string_view text);

}  // namespace praxor::cli
