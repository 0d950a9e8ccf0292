// `list`: every HID interface the backend sees (or those of one VID:PID), with its feature
// report length and whether a run could use it — and if not, why not.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "hid/hid_transport.h"

namespace praxor::cli {
namespace {

// Both fields hold hex text exactly as typed. An empty field means no filter, and List turns each
// non-empty one into a number with ParseHex16.
struct ListOptions {
  std::string vid;
  std::string pid;
};

// Each Row stands for one interface path. It keeps the candidate from the first pass that reported
// the path, and the payload size of the last pass that accepted it.
struct Row {
  HidCandidate candidate;
  int acceptedPayload = 0;  // 8 or 64 when a run could use the interface
};

// Checks run in a fixed order: usable, access error, report ID, report length, and then the
// candidate's own reason. For example, an interface with ID 0 and a 65-byte report that was still
// refused falls through to c.reason. The stored candidate comes from the 8-byte pass, so that
// reason is the one the 8-byte search gave.
std::string Verdict(const Row& row) {
  if (row.acceptedPayload) return "usable, " + std::to_string(row.acceptedPayload) + "-byte packets";
  const HidCandidate& c = row.candidate;
  if (!c.info.accessError.empty()) return c.info.accessError;
  if (c.reportId != 0) return "not usable: feature report ID " + std::to_string(c.reportId);
  // 9 and 65 are the 8- and 64-byte payloads plus one byte, the same packetSize + 1 rule that the
  // probe command searches by.
  if (c.featureReportByteLength != 9 && c.featureReportByteLength != 65)
    return "not usable: feature report of " + std::to_string(c.featureReportByteLength) +
           " bytes (9 or 65 needed)";
  return "not usable: " + c.reason;
}

// Runs discovery for every VID:PID present with both packet sizes, so that each interface is
// judged by the same rules a run applies.
std::vector<Row> Survey(HidBackend& backend, std::optional<uint16_t> vid, std::optional<uint16_t> pid) {
  std::vector<Row> rows;
  // byPath maps each interface path to its index in rows, so an interface reported in both passes
  // still gets only one row.
  std::map<std::string, size_t> byPath;
  HidTransport hid(backend);
  // This is the distinct VID:PID pairs in enumeration order, so each pair is searched once however
  // many interfaces share it.
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  for (const HidInterfaceInfo& info : backend.enumerate()) {
    if ((vid && info.vendorId != *vid) || (pid && info.productId != *pid)) continue;
    const std::pair id{info.vendorId, info.productId};
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  for (const auto& [v, p] : ids) {
    for (int payload : {8, 64}) {
      // The payload length must be set before FindHidDevice, because it decides which feature
      // report length a candidate must have to be accepted.
      hid.SetReportPayloadLength(payload);
      // The search result is ignored. Every candidate is wanted, accepted or not, and
      // lastCandidates() holds them all.
      hid.FindHidDevice(v, p);
      for (const HidCandidate& c : hid.lastCandidates()) {
        // The index stored is rows.size() before the push_back, which is the index the new row is
        // about to get.
        auto [it, added] = byPath.try_emplace(c.info.path, rows.size());
        if (added) rows.push_back({c, 0});
        // Pass 64 runs after pass 8, so an interface accepted by both ends with 64.
        if (c.accepted) rows[it->second].acceptedPayload = payload;
      }
    }
  }
  return rows;
}

// The exit code is kExitUsage without a backend and kExitNoDevice when no row was found. Otherwise
// it is kExitPermission if any row had an access error, even when other rows are usable, and
// kExitOk if none did.
int List(const GlobalOptions& global, const ListOptions& options) {
  ApplyVerbosity(global);
  std::unique_ptr<HidBackend> backend = OpenBackendOrReport(global);
  if (!backend) return kExitUsage;
  const auto parse = [](const std::string& t) {
    return t.empty() ? std::nullopt : ParseHex16(t);
  };
  const std::vector<Row> rows = Survey(*backend, parse(options.vid), parse(options.pid));
  bool denied = false;
  nlohmann::json json = nlohmann::json::array();
  for (const Row& row : rows) {
    const HidInterfaceInfo& info = row.candidate.info;
    // denied is sticky: one refused interface is enough to set it.
    denied = denied || !info.accessError.empty();
    // JSON mode ignores quiet and gathers every row into a single array.
    if (global.json) {
      json.push_back({{"instance", info.instanceName}, {"path", info.path},
                      {"vid", info.vendorId}, {"pid", info.productId},
                      {"release", info.versionNumber},
                      {"feature_report_length", row.candidate.featureReportByteLength},
                      {"usable", row.acceptedPayload != 0}, {"status", Verdict(row)}});
    } else if (!global.quiet) {
      std::printf("%04X:%04X  rel %04X  feature %3u  %-40s %s\n", info.vendorId, info.productId,
                  info.versionNumber, row.candidate.featureReportByteLength,
                  info.instanceName.c_str(), Verdict(row).c_str());
    }
  }
  // In JSON mode an empty survey prints "[]", and the exit code is still kExitNoDevice.
  if (global.json) std::printf("%s\n", json.dump().c_str());
  else if (rows.empty() && !global.quiet) std::printf("no HID interfaces found\n");
  if (rows.empty()) return kExitNoDevice;
  return denied ? kExitPermission : kExitOk;
}

}  // namespace

// The options live in a shared_ptr held by the callback, so they outlive this function. global and
// result are captured by reference and must outlive the parse.
void AddListCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* cmd = app.add_subcommand(
      "list", "List the HID interfaces found: VID:PID, release, feature report length, "
              "instance, and whether a run can use them (or why not)");
  cmd->add_option("--vid", options->vid, "Only this vendor ID (hex)")->check(Hex16Validator());
  cmd->add_option("--pid", options->pid, "Only this product ID (hex)")->check(Hex16Validator());
  cmd->callback([&global, &result, options] { result.exitCode = List(global, *options); });
}

}  // namespace praxor::cli
