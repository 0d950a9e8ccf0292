// `update`: the one-button updater without its window. The settings package comes from a zip
// file or from a packed updater executable; the updater's own workflow finds the customer's
// device, asks whether to update, and programs it with the firmware the package names.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/workflow_session.h"

namespace praxor::cli {
namespace {

struct UpdateOptions {
  SessionOptions session;
  RunOptionFlags flags;
  std::string package;
  std::string from;
};

// The settings package as resource 4011, read whole: no larger than any resource may be.
bool ReadPackage(const std::string& path, ResourceSet& resources, std::string* error) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    *error = path + ": " + ec.message();
    return false;
  }
  if (size > kMaxResourcePayloadBytes) {
    *error = path + ": " + std::to_string(size) + " bytes is too large for a settings package";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    *error = path + ": cannot be read";
    return false;
  }
  resources.set(kResSettingsPackage, std::move(bytes));
  return true;
}

int Update(const GlobalOptions& global, UpdateOptions& o) {
  SessionOptions& s = o.session;
  s.kind = SessionOptions::Kind::kUpdate;
  o.flags.finish(s);
  std::string error;
  if (o.package.empty() && o.from.empty()) {
    PrintError("update needs --package ZIP or --from EXECUTABLE");
    return kExitUsage;
  }
  if (!o.package.empty()) {
    s.source = "settings package " + o.package;
    if (!ReadPackage(o.package, s.resources, &error)) {
      PrintError(error);
      return kExitBadInput;
    }
  } else {
    s.source = o.from;
    // Everything the packed updater carries, as it would read it at its own start.
    if (!ReadResources(o.from, &s.resources, &error)) {
      PrintError(error);
      return kExitBadInput;
    }
  }
  return RunWorkflowSession(global, std::move(s));
}

}  // namespace

void AddUpdateCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  auto o = std::make_shared<UpdateOptions>();
  CLI::App* cmd = app.add_subcommand(
      "update",
      "Run the one-button updater without a window: find the customer's device, ask, program "
      "it with the firmware of the settings package");
  CLI::Option* package = cmd->add_option("--package", o->package, "Settings package (zip)")
                             ->check(CLI::ExistingFile)
                             ->option_text("ZIP");
  CLI::Option* from = cmd->add_option("--from", o->from,
                                      "A packed updater executable: use the resources it carries")
                          ->check(CLI::ExistingFile)
                          ->excludes(package)
                          ->option_text("EXECUTABLE");
  package->excludes(from);
  AddRunOptions(*cmd, o->session, o->flags);
  cmd->footer(RunCommandFooter());
  cmd->callback([&global, &result, o] { result.exitCode = Update(global, *o); });
}

}  // namespace praxor::cli
