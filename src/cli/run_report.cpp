/*
 * Follows a run's diagnostic lines to tell which device each line belongs to, which device failed
 * and how long each took. start lays out one DeviceReport per selected table entry. trace then
 * opens a section at each device's first line, keeps the first failure line of the current device,
 * and closes the run at the total-time line. finish gives every device its result and layout, and
 * DeviceJson and DeviceLine render a report for --json and for the terminal. trace does nothing
 * before start or after the run has ended.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/device_procedures.h"

namespace praxor::cli {
namespace {

constexpr std::string_view kDeviceLineStart = "----VID: ";
constexpr std::string_view kDeviceNumber = "No. ";
constexpr std::string_view kTotalTime = "Total Time = ";

// Lines that end a device's run without the word "Failed".
constexpr std::string_view kStopLines[] = {
    kNoGroup6DeviceTrace,
    "No ISP password was given!!",
    "This chip keeps no code-option page!!",
};

double Seconds(RunReport::TimePoint from, RunReport::TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// Takes the number after the last "No. " of a device line, and that number must run to the end of
// the line: "----VID: 7C3D  PID: 7300-----  No. 001" gives 1, while a line with no digits there or
// with anything after them gives std::nullopt.
std::optional<int> DeviceEntryOfTraceLine(std::string_view line) {
  if (!line.starts_with(kDeviceLineStart)) return std::nullopt;
  const size_t at = line.rfind(kDeviceNumber);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = line.substr(at + kDeviceNumber.size());
  int entry = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), entry);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return entry;
}

bool IsFailureLine(std::string_view line) {
  // "Failed" with a capital marks every failed command and step; "Update Code Option failed!!"
  // is only a remark, the verify that follows decides.
  if (line.find("Failed") != std::string_view::npos) return true;
  if (line.starts_with("Run not started") || line.starts_with("Run stopped")) return true;
  // A stop line counts only when it matches the whole line; a longer line that holds one of them
  // is not a failure here.
  return std::find(std::begin(kStopLines), std::end(kStopLines), line) != std::end(kStopLines);
}

// Lays out one report per set bit of the selection, lowest entry first, so devices_ stays in entry
// order. Instance names are looked up by entry but rolling values by position: selection 0b1010
// gives entries 1 and 3, which take instances[1] and instances[3] but rollingValues[0] and
// rollingValues[1]. Only bits 0 to 31 are read.
void RunReport::start(const RunPlan& plan, TimePoint now) {
  devices_.clear();
  int position = 0;
  for (int entry = 0; entry < 32; ++entry) {
    if ((plan.selection & (1u << entry)) == 0) continue;
    DeviceReport d;
    d.entry = entry;
    if (static_cast<size_t>(entry) < plan.instances.size()) d.instance = plan.instances[entry];
    d.vid = plan.vid;
    d.pid = plan.pid;
    d.model = plan.model;
    d.group = plan.group;
    if (static_cast<size_t>(position) < plan.rollingValues.size())
      d.rollingValue = plan.rollingValues[position];
    devices_.push_back(std::move(d));
    ++position;
  }
  current_ = -1;
  runStart_ = now;
  started_ = true;
  ended_ = false;
}

DeviceReport* RunReport::current() {
  return current_ >= 0 ? &devices_[static_cast<size_t>(current_)] : nullptr;
}

// With no current device this only resets the index; no time is recorded.
void RunReport::closeSection(TimePoint now) {
  if (DeviceReport* d = current()) d->seconds = Seconds(sectionStart_, now);
  current_ = -1;
}

void RunReport::trace(std::string_view line, TimePoint now) {
  if (!started_ || ended_) return;
  // A device's first line ends the previous device's section. If its entry is not among the
  // planned devices, current_ stays -1, and the lines that follow are recorded for no device.
  if (const std::optional<int> entry = DeviceEntryOfTraceLine(line)) {
    closeSection(now);
    for (size_t i = 0; i < devices_.size(); ++i)
      if (devices_[i].entry == *entry) current_ = static_cast<int>(i);
    sectionStart_ = now;
    return;
  }
  // The total-time line closes the run, and the check at the top then ignores every later line.
  if (line.starts_with(kTotalTime)) {
    closeSection(now);
    seconds_ = Seconds(runStart_, now);
    ended_ = true;
    return;
  }
  DeviceReport* d = current();
  // Only the first failure line is kept, so later lines never replace it.
  if (d && d->failingCommand.empty() && IsFailureLine(line)) d->failingCommand = std::string(line);
}

void RunReport::stoppedByQuestion(const std::string& why) {
  DeviceReport* d = current();
  if (d && d->failingCommand.empty()) d->failingCommand = why;
}

// Closes the run here when no total-time line came, so seconds() is set either way.
void RunReport::finish(bool success, const std::map<int, int>& variants, TimePoint now) {
  if (!ended_) {
    closeSection(now);
    seconds_ = Seconds(runStart_, now);
    ended_ = true;
  }
  const auto named = std::count_if(devices_.begin(), devices_.end(),
                                   [](const DeviceReport& d) { return !d.failingCommand.empty(); });
  for (DeviceReport& d : devices_) {
    if (success) {
      d.result = "ok";
    } else if (!d.failingCommand.empty() || (named == 0 && devices_.size() == 1)) {
      // A lone device of a failed run counts as failed even without a line naming it: one device,
      // no failure line and success false give "failed". With two devices and only one of them
      // named, the other gets "unknown".
      d.result = "failed";
    } else {
      // Some steps stop a device without a diagnostic line; among several devices the one that
      // did so cannot be told from the ones that succeeded.
      d.result = "unknown";
    }
  }
  // A device that stopped before its boot loader was identified has no layout of its own.
  for (DeviceReport& d : devices_) {
    const auto it = variants.find(d.entry);
    if (d.result == "ok" && it != variants.end()) d.variant = it->second;
  }
}

int RunReport::succeeded() const {
  return static_cast<int>(std::count_if(devices_.begin(), devices_.end(),
                                        [](const DeviceReport& d) { return d.result == "ok"; }));
}

int RunReport::failed() const {
  return static_cast<int>(
      std::count_if(devices_.begin(), devices_.end(),
                    [](const DeviceReport& d) { return d.result == "failed"; }));
}

nlohmann::json DeviceJson(const DeviceReport& d) {
  char id[8];
  nlohmann::json j;
  j["type"] = "device";
  j["entry"] = d.entry;
  j["instance"] = d.instance;
  std::snprintf(id, sizeof id, "%04X", d.vid);
  j["vid"] = id;
  std::snprintf(id, sizeof id, "%04X", d.pid);
  j["pid"] = id;
  j["model"] = d.model;
  j["group"] = d.group;
  j["variant"] = d.variant ? nlohmann::json(*d.variant) : nlohmann::json(nullptr);
  j["result"] = d.result;
  j["failing_command"] =
      d.failingCommand.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.failingCommand);
  // Rounded to milliseconds, so 1.23456 s is written as 1.235.
  j["seconds"] = std::round(d.seconds * 1000) / 1000;
  j["rolling_value"] = d.rollingValue ? nlohmann::json(*d.rollingValue) : nlohmann::json(nullptr);
  return j;
}

std::string DeviceLine(const DeviceReport& d) {
  char head[64];
  std::snprintf(head, sizeof head, "device %d  %04X:%04X  ", d.entry, d.vid, d.pid);
  std::string text = head + d.instance + "  " + d.result;
  // A planned device of a dry run never ran, so its line shows no time.
  if (d.result != "planned") {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "  %.1f s", d.seconds);
    text += seconds;
  }
  if (d.rollingValue) text += "  rolling " + *d.rollingValue;
  if (!d.failingCommand.empty()) text += "  " + d.failingCommand;
  return text;
}

}  // namespace praxor::cli
