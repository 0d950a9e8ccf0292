#include "engine/run_driver.h"

#include <cstdio>
#include <exception>

#include "engine/chip_tables.h"
#include "engine/device_procedures.h"
#include "engine/run_host.h"

namespace praxor {
namespace {

// Why a record cannot run at all; empty when it can. Checked before anything goes to a device.
std::string_view RecordProblem(const IspRunRecord& run) {
  if (run.group < 0 || run.group >= kProtocolGroupCount) return "no protocol group";
  if (run.command == nullptr) return "no command object";
  if (run.password == nullptr) return "no ISP password";
  if (run.image == nullptr) return "no firmware image";
  return {};
}

// Every selected device in turn. Keeps going after a failed device: the others were chosen too,
// and each gets its own whole procedure.
bool ProgramSelectedDevices(IspRunRecord& run, HidTransport& hid, Clock& clock) {
  if (const std::string_view problem = RecordProblem(run); !problem.empty()) {
    run.host->trace("Run not started: " + std::string(problem));
    return false;
  }
  const int32_t selector = GroupRecord(run.group).procedureSelector;
  if (selector < 0 || selector >= kProcedureCount) return false;

  // The command object outlives the run; it goes back to the entry it addressed before.
  const int32_t commandEntry = run.command->deviceIndex();
  int position = 0;
  bool allSucceeded = true;
  for (int entry = 0; entry < kMaxSelectableDevices; ++entry) {
    if ((run.deviceSelection & (1 << entry)) == 0) continue;
    if (run.beforeDevice) run.beforeDevice(position, entry);
    ++position;
    run.deviceNumber = entry;
    if (!RunDeviceProcedure(selector, run, hid, clock)) allSucceeded = false;
  }
  run.command->SetDeviceIndex(commandEntry);
  if (position == 0) {
    run.host->trace("Run not started: no device selected");
    return false;
  }
  return allSucceeded;
}

}  // namespace

std::string FormatTotalTime(std::chrono::nanoseconds elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  char text[64];
  std::snprintf(text, sizeof text, "Total Time = %.1f sec", static_cast<double>(ms) / 1000.0);
  return text;
}

bool IspRunDriver(IspRunRecord& run, HidTransport& hid, Clock& clock) {
  if (run.host == nullptr) {
    Trace("Run not started: no run host");
    return false;
  }
  const std::chrono::nanoseconds start = clock.now();
  bool success = false;
  try {
    success = ProgramSelectedDevices(run, hid, clock);
  } catch (const std::exception& e) {
    // Nothing below throws on purpose; whatever does must still end in one result.
    run.host->trace(std::string("Run stopped: ") + e.what());
  }
  run.host->trace(FormatTotalTime(clock.now() - start));
  run.host->RunFinished(success);
  return success;
}

bool PrepareRunForGroup(int32_t group, HidTransport& hid, IspRunRecord& run, std::string* error) {
  const auto fail = [error](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (group < 0 || group >= kProtocolGroupCount)
    return fail("No protocol group " + std::to_string(group));
  if (run.image == nullptr) return fail("No firmware image for the run");
  if (run.command == nullptr) return fail("No command object for the run");

  ProtocolGroupRecord& record = GroupRecord(group);
  const IspTiming& timing = IspTimingTable()[static_cast<size_t>(record.timingRow)];
  run.group = group;
  run.deviceNumber = 0;
  run.eraseStepWaitMs = timing.eraseStepWaitMs;
  run.packetWaitMs = timing.packetWaitMs;
  record.image = run.image;
  run.command->SetVidPid(run.vid, run.pid);
  hid.SetReportPayloadLength(record.packetSize);
  return true;
}

bool PrepareRun(std::string_view model, HidTransport& hid, IspRunRecord& run, std::string* error) {
  // A name no row carries would otherwise program the chip as group 0.
  const std::optional<int32_t> group = FindProtocolGroup(model);
  if (!group) {
    if (error) *error = "Unknown chip model \"" + std::string(model) + "\"";
    return false;
  }
  return PrepareRunForGroup(*group, hid, run, error);
}

}  // namespace praxor
