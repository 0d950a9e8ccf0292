// What became of each device of a run, for the terminal and for production logs (--json). It is
// built on the window thread from what the run tells its host: the run names each device as it
// begins ("----VID: 7C3D  PID: 7300-----  No. 001"), every failing command leaves a diagnostic
// line, and the run ends with "Total Time = ... sec" and one result.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace praxor::cli {

struct DeviceReport {
  int entry = 0;  // row of the device table (and of the device list)
  std::string instance;
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string model;
  int group = 0;
  std::optional<int> variant;  // flash layout the boot loader chose, within the group
  // "planned" (dry run), "ok", "failed", or "unknown" when a run of several devices failed
  // without saying which of them did.
  std::string result = "planned";
  std::string failingCommand;  // the first diagnostic line of a failure
  double seconds = 0;
  std::optional<std::string> rollingValue;
};

// The devices a run is handed, in the order it programs them.
struct RunPlan {
  std::string model;
  int group = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint32_t selection = 1;                  // bit i: table entry i
  std::vector<std::string> instances;      // names of the table entries
  std::vector<std::string> rollingValues;  // by position in the run; empty without rolling code
};

class RunReport {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void start(const RunPlan& plan, TimePoint now);
  // A diagnostic line of the run, as it arrives.
  void trace(std::string_view line, TimePoint now);
  // A question of the current device was answered No or not at all (the device then stops).
  void stoppedByQuestion(const std::string& why);
  // The run's one result, with the flash layout each table entry's boot loader chose.
  void finish(bool success, const std::map<int, int>& variants, TimePoint now);

  const std::vector<DeviceReport>& devices() const { return devices_; }
  bool started() const { return started_; }
  // The run said it is over ("Total Time = ...").
  bool ended() const { return ended_; }
  double seconds() const { return seconds_; }
  int succeeded() const;
  int failed() const;

 private:
  DeviceReport* current();
  void closeSection(TimePoint now);

  std::vector<DeviceReport> devices_;
  int current_ = -1;  // index into devices_
  TimePoint runStart_{};
  TimePoint sectionStart_{};
  bool started_ = false;
  bool ended_ = false;
  double seconds_ = 0;
};

// The table entry named by a device's first trace line, or std::nullopt for any other line.
std::optional<int> DeviceEntryOfTraceLine(std::string_view line);
// A line that tells of a failure (a refused or failed command, a failed step).
bool IsFailureLine(std::string_view line);

nlohmann::json DeviceJson(const DeviceReport& device);
// "0  instance  ok  1.3 s  rolling 0000000a  <failing command>"
std::string DeviceLine(const DeviceReport& device);

}  // namespace praxor::cli
