// Each subcommand lives in its own cmd_<name>.cpp and registers itself on the application with
// one Add...Command function; main.cpp calls them in the order they appear in --help.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace praxor::cli {

// Options every subcommand shares.
struct GlobalOptions {
  std::string hid;  // HID backend: "" (PRAXOR_HID or hidraw), "socket:PATH", "hidraw"
  bool verbose = false;
  bool quiet = false;
  bool json = false;
};

// What a subcommand's callback sets: the process exit code.
struct CommandResult {
  int exitCode = 0;
};

void AddChipsCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddListCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddProbeCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddSimCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddPackCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddInfoCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddProgramCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);
void AddUpdateCommand(CLI::App& app, GlobalOptions& global, CommandResult& result);

}  // namespace praxor::cli
