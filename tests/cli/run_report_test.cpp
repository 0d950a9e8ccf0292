// The per-device report of a run, built from the lines the run traces and its one result.
#include "cli/run_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace praxor::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// DeviceEntryOfTraceLine gives an entry only for the VID/PID banner followed by "No." and decimal
// digits: "No. 007" reads as 7, while "0x1", a banner with no number and a bare "No. 001" give
// none.
TEST(RunReportTest, FindsTheDeviceLineOfEachDevice) {
  const struct {
    const char* line;
    std::optional<int> entry;
  } cases[] = {
      {"----VID: 7C3D  PID: 7300-----  No. 000", 0},
      {"----VID: 1A2B  PID: 0A01-----  No. 007", 7},
      {"----VID: 7C3D  PID: 7300-----  No. 0x1", std::nullopt},
      {"----VID: 7C3D  PID: 7300-----", std::nullopt},
      {"Total Time = 1.0 sec", std::nullopt},
      {"No. 001", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceEntryOfTraceLine(c.line), c.entry) << c.line;
}

// Lines with a capitalised "Failed", the "No ... !!" messages and "Run not started" count as
// failures, but "Update Code Option failed!!" does not, so the check is not a case-insensitive
// search for "failed".
TEST(RunReportTest, TellsFailuresFromRemarks) {
  const struct {
    const char* line;
    bool failure;
  } cases[] = {
      {"Command Response :Get Check Sum (0x06) Failed!!", true},
      {"Failed to return Kernel Mode!!", true},
      {"Data Verify Failed!!", true},
      {"No ISP password was given!!", true},
      {"No ISP device is found for MCU-A24!!", true},
      {"Run not started: no device selected", true},
      {"Update Code Option failed!!", false},  // the verify decides
      {"Security bit is Enabled. Code Option can not be updated!!", false},
      {"Program OK!!", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFailureLine(c.line), c.failure) << c.line;
}

// A run of the given table entries; `lines` are traced one 10 ms apart, then the result.
std::vector<DeviceReport> RunOf(uint32_t selection, const std::vector<std::string>& lines,
                                bool success, const std::map<int, int>& layouts = {}) {
  RunReport report;
  RunPlan plan;
  plan.model = "MCU-A01";
  plan.vid = 0x7C3D;
  plan.pid = 0x7300;
  plan.selection = selection;
  plan.instances = {"port-1", "port-2", "port-3"};
  plan.rollingValues = {"000a", "001a", "002a"};
  // The clock starts at zero and each traced line is stamped 10 ms after the one before, the first
  // at 10 ms; finish comes 10 ms after the last line, so n lines end the run at (n + 1) * 10 ms.
  RunReport::TimePoint now{};
  report.start(plan, now);
  for (const std::string& line : lines) report.trace(line, now += 10ms);
  report.finish(success, layouts, now += 10ms);
  return report.devices();
}

std::vector<std::string> Results(const std::vector<DeviceReport>& devices) {
  std::vector<std::string> out;
  for (const DeviceReport& d : devices) out.push_back(d.result);
  return out;
}

const std::string kDev0 = "----VID: 7C3D  PID: 7300-----  No. 000";
const std::string kDev1 = "----VID: 7C3D  PID: 7300-----  No. 001";
const std::string kDev2 = "----VID: 7C3D  PID: 7300-----  No. 002";
const std::string kChecksumFailed = "Command Response :Get Check Sum (0x06) Failed!!";

TEST(RunReportTest, AttributesTheResultToEachDeviceOnlyAsFarAsTheRunTells) {
  // A successful run: every device succeeded.
  EXPECT_THAT(Results(RunOf(0b111, {kDev0, kDev1, kDev2, "Total Time = 0.1 sec"}, true)),
              ElementsAre("ok", "ok", "ok"));
  // One device says why it failed; of the others nothing certain is known.
  EXPECT_THAT(Results(RunOf(0b111, {kDev0, kDev1, kChecksumFailed, kDev2}, false)),
              ElementsAre("unknown", "failed", "unknown"));
  // A run of one device failed: that device did.
  EXPECT_THAT(Results(RunOf(0b001, {kDev0, "Program OK!!"}, false)), ElementsAre("failed"));
  // With two devices and no failure line, neither can be blamed, unlike the single-device run
  // above, where the failure falls on the only device.
  EXPECT_THAT(Results(RunOf(0b011, {kDev0, kDev1}, false)), ElementsAre("unknown", "unknown"));
}

TEST(RunReportTest, KeepsTheTimesValuesAndLayoutsOfEachDevice) {
  // Stamps: kDev0 at 10 ms, kDev2 at 30 ms, "Total Time" at 60 ms, finish at 70 ms; entry 0 gets
  // 30 - 10 = 20 ms and entry 2 gets 60 - 30 = 30 ms, so a device's time ends at the next banner
  // or the Total Time line, not at finish, which would give 40 ms.
  const std::vector<DeviceReport> devices = RunOf(
      0b101, {kDev0, "Program OK!!", kDev2, "Program OK!!", "Program OK!!", "Total Time = 0.1 sec"},
      true, {{0, 1}, {2, 0}});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].entry, 0);
  EXPECT_EQ(devices[0].instance, "port-1");
  EXPECT_EQ(devices[0].rollingValue, "000a");
  // The layouts map is keyed by entry, so entry 0 reads variant 1 and entry 2 reads variant 0.
  EXPECT_EQ(devices[0].variant, 1);
  EXPECT_DOUBLE_EQ(devices[0].seconds, 0.02);
  EXPECT_EQ(devices[1].entry, 2);
  // The instance is picked by entry number, port-3 for entry 2, while the rolling value follows
  // the order in which the selected devices are handed values.
  EXPECT_EQ(devices[1].instance, "port-3");
  EXPECT_EQ(devices[1].rollingValue, "001a");  // the second value handed out
  EXPECT_EQ(devices[1].variant, 0);
  EXPECT_DOUBLE_EQ(devices[1].seconds, 0.03);
}

TEST(RunReportTest, KeepsTheFirstFailureOfADevice) {
  // The checksum line comes first and the verify failure after it; only the first is kept as the
  // failing command.
  const std::vector<DeviceReport> devices =
      RunOf(0b1, {kDev0, kChecksumFailed, "Data Verify Failed!!"}, false, {{0, 1}});
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].result, "failed");
  EXPECT_EQ(devices[0].failingCommand, kChecksumFailed);
  // A device that stopped may not have come as far as choosing a layout.
  EXPECT_FALSE(devices[0].variant);
}

TEST(RunReportTest, AQuestionAnsweredNoNamesTheDevicesFailure) {
  RunReport report;
  RunPlan plan;
  plan.selection = 0b11;
  report.start(plan, {});
  report.trace(kDev0, {});
  report.trace(kDev1, {});
  // The question's text falls on the device whose banner was traced last, entry 1, while entry 0
  // stays unknown; every time point here is zero.
  report.stoppedByQuestion("answered No: X'tal setting in code option does not match!!");
  report.finish(false, {}, {});
  EXPECT_THAT(Results(report.devices()), ElementsAre("unknown", "failed"));
  EXPECT_EQ(report.devices()[1].failingCommand,
            "answered No: X'tal setting in code option does not match!!");
}

TEST(RunReportTest, DeviceJsonHasTheFieldsOfAProductionLog) {
  DeviceReport d;
  d.entry = 1;
  d.instance = "port-2";
  d.vid = 0x1A2B;
  d.pid = 0x0A01;
  d.model = "MCU-A01";
  d.result = "failed";
  d.failingCommand = kChecksumFailed;
  d.seconds = 1.23456;
  // Seconds are rounded to three decimals (1.23456 gives 1.235), vid and pid become four-digit
  // upper-case hex strings, the unset rolling value and variant appear as null and the unset group
  // as 0.
  const nlohmann::json j = DeviceJson(d);
  // Keys come out alphabetically because nlohmann::json's default object type keeps them sorted,
  // so the expected string depends on that order and not on insertion order.
  EXPECT_EQ(j.dump(),
            "{\"entry\":1,\"failing_command\":\"Command Response :Get Check Sum (0x06) "
            "Failed!!\",\"group\":0,\"instance\":\"port-2\",\"model\":\"MCU-A01\",\"pid\":"
            "\"0A01\",\"result\":\"failed\",\"rolling_value\":null,\"seconds\":1.235,\"type\":"
            "\"device\",\"variant\":null,\"vid\":\"1A2B\"}");
}

}  // namespace
}  // namespace praxor::cli
