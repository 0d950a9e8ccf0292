// `program` and `update` drive the window's own workflow (UpdateWorkflow) with a terminal in
// place of the window: the options answer what the window would ask, the terminal shows the
// run's progress, and the outcome becomes one exit code and, with --json, one JSON object per
// device and a summary.
//
// One session: open the HID backend, "open the window" (the presenter's set-up; for the ISP tool
// also Load File and the options), press Update, follow the run to its result. With --wait a
// missing device is looked for again whenever a device arrives (and every half second) until it
// answers or the time is up. A dry run does everything up to the hand-over to the worker and
// prints the plan; no report reaches a device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal_view.h"
#include "platform/resources.h"

namespace praxor::cli {

struct SessionOptions {
  enum class Kind { kProgram, kUpdate };
  Kind kind = Kind::kProgram;

  // program: the ISP tool's window
  std::string file;
  std::string chip;
  std::optional<std::string> password;  // the password edit (default: the built-in one)
  std::optional<uint16_t> vid;          // the VID/PID edits ("Customer device")
  std::optional<uint16_t> pid;
  std::optional<int> codeSecurity;  // CS0..CS3
  bool rolling = false;             // "Enable Rolling Code"

  // update: what the program would carry
  ResourceSet resources;
  std::string source;  // "settings package FILE" / "FILE": named in messages

  ViewAnswers answers;  // --yes / --no, --device / --all (chip and file are filled from above)
  double waitSeconds = 0;
  bool dryRun = false;
};

// The options `program` and `update` share: --device / --all, --wait, --yes / --no, --dry-run.
// `finish` turns what CLI11 parsed into `options` (call it first in the command's callback).
struct RunOptionFlags {
  bool yes = false;
  bool no = false;
  void finish(SessionOptions& options) const;
};
void AddRunOptions(CLI::App& command, SessionOptions& options, RunOptionFlags& flags);

// What the footers of `program` and `update` say about questions and exit codes.
std::string RunCommandFooter();

// Runs the whole session; returns the exit code.
int RunWorkflowSession(const GlobalOptions& global, SessionOptions options);

}  // namespace praxor::cli
