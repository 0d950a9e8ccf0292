// `program FILE --chip MODEL`: the ISP tool's window from a terminal. The options fill in what
// the window asks for (chip list, file dialog, password, VID/PID, code security, rolling code,
// device list); the window's own workflow loads and checks the image, finds the device(s),
// programs and verifies them and steps the rolling code.
#include <memory>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/workflow_session.h"
#include "engine/chip_tables.h"

namespace praxor::cli {
namespace {

struct ProgramOptions {
  SessionOptions session;
  RunOptionFlags flags;
  std::string password;
  std::string vid;
  std::string pid;
  int codeSecurity = -1;
};

// The password edit of the window holds 8 characters.
constexpr size_t kPasswordEditLength = 8;

int Program(const GlobalOptions& global, ProgramOptions& o) {
  SessionOptions& s = o.session;
  s.kind = SessionOptions::Kind::kProgram;
  o.flags.finish(s);
  if (!FindProtocolGroup(s.chip)) {
    PrintError("unknown chip model \"" + s.chip + "\" (see 'praxor-isp-cli chips')");
    return kExitUsage;
  }
  if (!o.password.empty()) {
    if (o.password.size() > kPasswordEditLength) {
      PrintError("--password: " + std::to_string(o.password.size()) +
                 " characters; the ISP password is 8 digits");
      return kExitUsage;
    }
    s.password = o.password;
  }
  if (!o.vid.empty()) s.vid = ParseHex16(o.vid);
  if (!o.pid.empty()) s.pid = ParseHex16(o.pid);
  if (o.codeSecurity >= 0) s.codeSecurity = o.codeSecurity;
  return RunWorkflowSession(global, std::move(s));
}

}  // namespace

void AddProgramCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  auto o = std::make_shared<ProgramOptions>();
  CLI::App* cmd = app.add_subcommand(
      "program",
      "Program chips from a firmware file as the ISP tool does: load and check the image, "
      "find the device(s), program, verify, step the rolling code");
  cmd->add_option("FILE", o->session.file, "KMF, Intel HEX or BIN firmware file")
      ->required()
      ->option_text("REQUIRED");
  cmd->add_option("--chip", o->session.chip, "Chip model, as 'praxor-isp-cli chips' lists it")
      ->required()
      ->option_text("MODEL REQUIRED");
  cmd->add_option("--password", o->password, "ISP password, 8 digits (default 80417263)")
      ->option_text("DIGITS");
  cmd->add_option("--vid", o->vid, "Look for the device under this vendor ID (hex) instead of 7C3D")
      ->check(Hex16Validator())
      ->option_text("HEX");
  cmd->add_option("--pid", o->pid, "... and this product ID (hex) instead of 8616")
      ->check(Hex16Validator())
      ->option_text("HEX");
  cmd->add_option("--code-security", o->codeSecurity,
                  "Code security level 0-3 of a HEX/BIN chip (default 0)")
      ->check(CLI::Range(0, 3))
      ->option_text("N");
  cmd->add_flag("--rolling", o->session.rolling,
                "Give every chip the next rolling-code value of the INI file beside FILE");
  AddRunOptions(*cmd, o->session, o->flags);
  cmd->footer(RunCommandFooter());
  cmd->callback([&global, &result, o] { result.exitCode = Program(global, *o); });
}

}  // namespace praxor::cli
