/*
 * Writes the workflow commands' output under one recursive mutex, so human lines, errors, JSON,
 * trace lines and the progress bar written through this object do not interleave. Each writer
 * first erases a bar left on the human stream, then writes and flushes its text, then draws the
 * bar again, which keeps an unfinished bar as the last thing on that stream. Progress runs as
 * beginProgress, then operation and progress calls, then endProgress. On a terminal it is a bar
 * drawn over itself; elsewhere it is one line per step.
 */
#include "cli/terminal_output.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "platform/trace.h"

namespace praxor::cli {
namespace {

constexpr int kBarCells = 30;
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The CR of a CR LF pair is skipped and its LF becomes the space, so "a\r\nb" gives "a b" and
    // not two spaces.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: one space
    out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  return out;
}

TerminalOutput::TerminalOutput(OutputOptions options, std::FILE* out, std::FILE* err,
                               bool outIsTerminal, bool errIsTerminal, bool inputIsTerminal)
    : options_(options),
      out_(out),
      err_(err),
      outIsTerminal_(outIsTerminal),
      errIsTerminal_(errIsTerminal),
      inputIsTerminal_(inputIsTerminal) {}

TerminalOutput TerminalOutput::ForProcess(OutputOptions options) {
  return TerminalOutput(options, stdout, stderr, ::isatty(STDOUT_FILENO) == 1,
                        ::isatty(STDERR_FILENO) == 1, ::isatty(STDIN_FILENO) == 1);
}

// The bar goes wherever human lines go, which is stderr under --json and stdout otherwise, and it
// is shown only when that stream is a terminal.
bool TerminalOutput::barShown() const {
  return options_.json ? errIsTerminal_ : outIsTerminal_;
}

void TerminalOutput::writeLocked(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Each write is flushed at once, so text on stdout and text on stderr appear in the order they
  // were written.
  std::fflush(stream);
}

void TerminalOutput::clearBarLocked() {
  if (!barDrawn_) return;
  writeLocked(humanStream(), kClearLine);
  barDrawn_ = false;
}

void TerminalOutput::drawBarLocked() {
  if (!inProgress_ || !barShown() || options_.quiet) return;
  const int percent = std::clamp(percent_, 0, 100);
  // At 42%, 42 * 30 / 100 = 12 cells are filled and 18 dots remain. The operation name is padded
  // or cut to 15 characters, so the bar starts in the same column every time.
  const int filled = percent * kBarCells / 100;
  std::string bar = kClearLine;
  char head[64];
  std::snprintf(head, sizeof head, "%-15.15s [", operation_.c_str());
  bar += head;
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarCells - filled), '.');
  std::snprintf(head, sizeof head, "] %3d%%", percent);
  bar += head;
  writeLocked(humanStream(), bar);
  barDrawn_ = true;
}

void TerminalOutput::line(std::string_view text) {
  if (options_.quiet) return;
  std::lock_guard lock(mutex_);
  clearBarLocked();
  std::string lines;
  // The loop runs while start <= size. Empty text therefore still prints one empty line, a text
  // that ends in a break prints an empty line after it, and "a\r\nb" gives "a\nb\n".
  size_t start = 0;
  // A message's own CR LF pairs become plain line ends.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.append(text.substr(start, end - start));
    lines += '\n';
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  writeLocked(humanStream(), lines);
  drawBarLocked();
}

void TerminalOutput::error(std::string_view text) {
  std::lock_guard lock(mutex_);
  clearBarLocked();
  writeLocked(err_, "praxor-isp-cli: " + OneLine(text) + "\n");
  drawBarLocked();
}

void TerminalOutput::json(const std::string& text) {
  std::lock_guard lock(mutex_);
  clearBarLocked();
  writeLocked(out_, text + "\n");
  drawBarLocked();
}

void TerminalOutput::trace(std::string_view text) {
  if (!options_.verbose) return;
  std::lock_guard lock(mutex_);
  clearBarLocked();
  writeLocked(err_, std::string(text) + "\n");
  drawBarLocked();
}

void TerminalOutput::captureTraceLog() {
  if (!options_.verbose) return;
  // The callback holds this, so releaseTraceLog must run before the object goes away; both check
  // the same verbose flag, so they pair up.
  TraceLog::instance().setCallback([this](std::string_view text) { trace(text); });
}

void TerminalOutput::releaseTraceLog() {
  if (options_.verbose) TraceLog::instance().setCallback({});
}

void TerminalOutput::beginProgress() {
  std::lock_guard lock(mutex_);
  inProgress_ = true;
  operation_.clear();
  // Nothing is drawn yet: the bar appears with the first operation name or the first new
  // percentage.
  percent_ = 0;
}

void TerminalOutput::operation(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!inProgress_ || name == operation_) return;
  operation_ = std::string(name);
  // A new step starts where the last one ended; its own progress starts when the run says so.
  if (barShown())
    drawBarLocked();
  else if (!options_.quiet)
    writeLocked(humanStream(), operation_ + "\n");
}

void TerminalOutput::progress(int percent) {
  std::lock_guard lock(mutex_);
  if (!inProgress_ || percent == percent_) return;
  percent_ = percent;
  if (barShown()) drawBarLocked();
}

void TerminalOutput::endProgress() {
  std::lock_guard lock(mutex_);
  if (!inProgress_) return;
  if (barShown()) {
    drawBarLocked();
    if (barDrawn_) writeLocked(humanStream(), "\n");
    barDrawn_ = false;
  } else if (!options_.quiet && !operation_.empty() && percent_ < 100) {
    // Without a bar, a named step that did not reach 100% is reported once, for example
    // "Programming stopped at 42%".
    char text[96];
    std::snprintf(text, sizeof text, "%s stopped at %d%%\n", operation_.c_str(),
                  std::clamp(percent_, 0, 100));
    writeLocked(humanStream(), text);
  }
  inProgress_ = false;
}

std::optional<std::string> TerminalOutput::prompt(std::string_view question) {
  std::lock_guard lock(mutex_);
  const bool hadBar = barDrawn_;
  clearBarLocked();
  writeLocked(err_, std::string(question));
  std::string answer;
  // The mutex stays held while waiting, so output from other threads waits until a line or the end
  // of input arrives.
  const bool got = static_cast<bool>(std::getline(std::cin, answer));
  if (hadBar) drawBarLocked();
  if (!got) return std::nullopt;
  return answer;
}

}  // namespace praxor::cli
