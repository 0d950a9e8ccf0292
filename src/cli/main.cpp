// praxor-isp-cli: the programming engine and the update workflow from a terminal.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "platform/trace.h"

int main(int argc, char** argv) {
  using namespace praxor::cli;
  // The name is fixed so that --help reads the same however the program was started.
  CLI::App app{"praxor-isp-cli: USB HID in-system programming from a terminal", "praxor-isp-cli"};
  app.require_subcommand(1);
  // --json, -v and the others may also follow the subcommand's own options.
  app.fallthrough();
  app.footer(
      "Exit codes: 0 success, 1 programming failed, 2 usage, 3 no device,\n"
      "            4 bad image or settings file, 5 permission denied on the device node.");
  GlobalOptions global;
  CommandResult result;
  app.add_option("--hid", global.hid,
                 "HID backend: socket:PATH for the virtual bus of 'praxor-isp-cli sim', hidraw "
                 "for real devices (default: $PRAXOR_HID, else hidraw)");
  app.add_flag("-v,--verbose", global.verbose, "Print every diagnostic trace line");
  app.add_flag("-q,--quiet", global.quiet, "Print nothing but errors");
  app.add_flag("--json", global.json, "Machine-readable output (one JSON object per line)");

  AddChipsCommand(app, global, result);
  AddListCommand(app, global, result);
  AddProbeCommand(app, global, result);
  AddSimCommand(app, global, result);
  AddPackCommand(app, global, result);
  AddInfoCommand(app, global, result);
  AddProgramCommand(app, global, result);
  AddUpdateCommand(app, global, result);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  return result.exitCode;
}
