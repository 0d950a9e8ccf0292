// `chips`: the chip models the tool knows, with what the engine does for each.
#include <cstdio>

#include "cli/commands.h"
#include "engine/chip_tables.h"

namespace praxor::cli {
namespace {

// The sequence each group runs (the version byte picks between two for groups 1, 4, 7, 8).
const char* SequenceOf(int group) {
  static const char* const kSequences[kProtocolGroupCount] = {
      "A", "B/C", "A", "A", "B/C", "A", "G", "B/C", "D/E", "H",
      "H", "H",   "F", "H", "H",   "E", "I", "H",   "H"};
  return kSequences[group];
}

const char* CoreKindName(int coreKind) {
  switch (coreKind) {
    case kCoreKmf: return "8-bit KMF";
    case kCoreHexWordSum: return "32-bit HEX/BIN";
    case kCoreHexByteSum: return "8-bit HEX/BIN";
  }
  return "?";
}

void PrintChips() {
  std::printf("%-9s %5s  %-15s %6s  %-9s  %s\n", "MODEL", "GROUP", "CORE", "PACKET", "BOOT ID",
              "SEQUENCE");
  for (const ChipModelRow& row : ChipModelTable()) {
    const ProtocolGroupRecord& g = GroupRecord(row.group);
    std::printf("%-9.*s %5d  %-15s %6d  %04X:%04X  %s\n", static_cast<int>(row.name.size()),
                row.name.data(), row.group, CoreKindName(g.coreKind), g.packetSize, g.bootVid,
                g.bootPid, SequenceOf(row.group));
  }
}

}  // namespace

void AddChipsCommand(CLI::App& app, GlobalOptions&, CommandResult&) {
  CLI::App* cmd = app.add_subcommand("chips", "List the chip models with their protocol group, "
                                              "core kind, packet size, boot VID:PID and sequence");
  cmd->callback(PrintChips);
}

}  // namespace praxor::cli
