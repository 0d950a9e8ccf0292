// `chips`: the chip models the tool knows, with what the engine does for each.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/chip_text.h"
#include "cli/commands.h"
#include "engine/chip_tables.h"

namespace praxor::cli {
namespace {

// Prints one row per chip model, taking the core label, packet size, boot IDs and sequence from
// the model's protocol group record. With --json, the same fields come out as one array of objects
// on a single line.
void PrintChips(const GlobalOptions& global) {
  if (global.json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const ChipModelRow& row : ChipModelTable()) {
      const ProtocolGroupRecord& g = GroupRecord(row.group);
      char boot[16];
      // Each ID is four uppercase hex digits, "VVVV:PPPP", the same form as the text table's BOOT
      // ID column.
      std::snprintf(boot, sizeof boot, "%04X:%04X", g.bootVid, g.bootPid);
      rows.push_back({{"model", row.name},
                      {"group", row.group},
                      {"core", CoreKindName(g.coreKind)},
                      {"packet", g.packetSize},
                      {"boot_id", boot},
                      {"sequence", SequenceOfGroup(row.group)}});
    }
    std::printf("%s\n", rows.dump().c_str());
    return;
  }
  std::printf("%-9s %5s  %-15s %6s  %-9s  %s\n", "MODEL", "GROUP", "CORE", "PACKET", "BOOT ID",
              "SEQUENCE");
  for (const ChipModelRow& row : ChipModelTable()) {
    const ProtocolGroupRecord& g = GroupRecord(row.group);
    // The model name is a string_view and may lack a terminating null, so the precision argument
    // limits the print to the view's length.
    std::printf("%-9.*s %5d  %-15s %6d  %04X:%04X  %s\n", static_cast<int>(row.name.size()),
                row.name.data(), row.group, CoreKindName(g.coreKind), g.packetSize, g.bootVid,
                g.bootPid, SequenceOfGroup(row.group));
  }
}

}  // namespace

void AddChipsCommand(CLI::App& app, GlobalOptions& global, CommandResult&) {
  CLI::App* cmd = app.add_subcommand("chips",
                                     "List the chip models with their protocol group, "
                                     "core kind, packet size, boot VID:PID and sequence");
  // Global is captured by reference, so the callback sees the flags as parsed, such as --json,
  // when it runs.
  cmd->callback([&global] { PrintChips(global); });
}

}  // namespace praxor::cli
