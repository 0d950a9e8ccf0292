// `probe`: finds a boot loader and asks it for its firmware version, the first exchange of every
// programming run. Useful to check a fixture, a udev rule or the simulator.
#include <cstdio>
#include <memory>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "engine/chip_tables.h"
#include "hid/hid_transport.h"
#include "isp/isp_command.h"
#include "isp/report_command_result.h"

namespace praxor::cli {
namespace {

// An empty vid or pid means the chosen chip group's boot loader VID or PID is used.
struct ProbeOptions {
  std::string chip = "MCU-A01";
  std::string vid;
  std::string pid;
};

// Reads the version the way the group's device procedure does.
IspResult ReadVersion(ISP_Command& isp, int procedure, uint32_t& version) {
  // Procedure 6 first enters ISP mode and reads the version only if that succeeded. Otherwise the
  // entry's result is returned unchanged.
  if (procedure == 6) {
    const IspResult entered = isp.EnterIspMode20();
    return entered == IspResult::OK ? isp.GetFirmwareVersion21(version) : entered;
  }
  if (procedure == 9) {
    uint32_t second = 0;
    // This wide variant also returns a second word, which is discarded.
    return isp.GetFirmwareVersion01Wide(version, second);
  }
  return isp.GetFirmwareVersion01(version);
}

int Probe(const GlobalOptions& global, const ProbeOptions& options) {
  ApplyVerbosity(global);
  const std::optional<int32_t> group = FindProtocolGroup(options.chip);
  if (!group) {
    PrintError("unknown chip model '" + options.chip + "' (see 'praxor-isp-cli chips')");
    return kExitUsage;
  }
  const ProtocolGroupRecord& record = GroupRecord(*group);
  // Dereferencing relies on Hex16Validator having accepted the text.
  const uint16_t vid = options.vid.empty() ? record.bootVid : *ParseHex16(options.vid);
  const uint16_t pid = options.pid.empty() ? record.bootPid : *ParseHex16(options.pid);

  std::unique_ptr<HidBackend> backend = OpenBackendOrReport(global);
  if (!backend) return kExitUsage;
  HidTransport hid(*backend);
  // Only interfaces whose feature report is packetSize + 1 bytes are accepted, for example 65
  // bytes for a 64-byte group.
  hid.SetReportPayloadLength(record.packetSize);
  char id[16];
  std::snprintf(id, sizeof id, "%04X:%04X", vid, pid);
  if (hid.FindHidDevice(vid, pid) != 0) {
    // When access was denied, the reason is taken from the first candidate of the search.
    if (hid.lastSearchDeniedAccess()) {
      PrintError(std::string("device ") + id + ": " + hid.lastCandidates().front().reason);
      return kExitPermission;
    }
    PrintError(std::string("no HID interface ") + id + " with a " +
               std::to_string(record.packetSize + 1) + "-byte feature report found");
    return kExitNoDevice;
  }

  ISP_Command isp(hid, SystemClock());
  isp.SetVidPid(vid, pid);
  uint32_t version = 0;
  const IspResult result = ReadVersion(isp, record.procedureSelector, version);
  if (result != IspResult::OK) {
    // The text is composed against kCmdGetFirmwareVersion01 whichever procedure actually ran.
    PrintError(std::string("device ") + id + ": " + ComposeCommandResult(result, kCmdGetFirmwareVersion01));
    return kExitProgramFailed;
  }
  // The version prints lowest byte first, so 0x04030201 prints as "01 02 03 04".
  if (!global.quiet)
    std::printf("%s  %s  boot loader firmware version: %02X %02X %02X %02X\n", id,
                hid.GetHidDeviceName(0).c_str(), version & 0xFF, (version >> 8) & 0xFF,
                (version >> 16) & 0xFF, version >> 24);
  return kExitOk;
}

}  // namespace

void AddProbeCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  auto options = std::make_shared<ProbeOptions>();
  CLI::App* cmd = app.add_subcommand(
      "probe", "Find a boot loader and read its firmware version (Get Firmware Version)");
  cmd->add_option("--chip", options->chip, "Chip model: its group sets the packet size and the "
                                            "boot loader's VID:PID")
      ->capture_default_str();
  cmd->add_option("--vid", options->vid, "Vendor ID to search instead (hex)")->check(Hex16Validator());
  cmd->add_option("--pid", options->pid, "Product ID to search instead (hex)")->check(Hex16Validator());
  cmd->callback([&global, &result, options] { result.exitCode = Probe(global, *options); });
}

}  // namespace praxor::cli
