// praxor-isp-cli against its own simulator, over the virtual HID bus's real socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim_fixture.h"

namespace praxor {
namespace {

using ::testing::HasSubstr;
using testing::kCli;
using testing::RunProcess;
using testing::SimulatedBus;

// Each simulated chip answers under its own boot-loader VID:PID; the versions array runs parallel
// to cases, index for index.
TEST_F(SimulatedBus, ProbeReadsTheBootLoaderVersionOfEachCommandSet) {
  start({"model=MCU-A01,blank", "model=MCU-A24,blank", "model=MCU-B01,blank"});
  struct Case {
    const char* chip;
    const char* line;
  };
  const Case cases[] = {
      {"MCU-A01", "7C3D:7300"},  // first command set, 8-byte packets
      {"MCU-A24", "7C3D:75F0"},  // second command set with busy polling
      {"MCU-B01", "7C3D:7900"},  // 64-byte packets
  };
  const char* versions[] = {"00 01 00 00", "00 07 00 00", "20 01 00 03"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto r = cli({"probe", "--chip", cases[i].chip});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(cases[i].line));
    EXPECT_THAT(r.out, HasSubstr(std::string("firmware version: ") + versions[i]));
  }
}

// Only an MCU-A01 is on the bus, so probing for MCU-A31 finds nothing, and stderr names the
// VID:PID it looked for.
TEST_F(SimulatedBus, ProbeWithoutTheDeviceSaysSoAndExitsThree) {
  start({"model=MCU-A01,blank"});
  const auto r = cli({"probe", "--chip", "MCU-A31"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err, HasSubstr("7C3D:7050"));
}

// The first device is listed with the custom VID, PID and release it was given. The MCU-B01
// reports a feature report length of 65 beside its 64-byte packets.
TEST_F(SimulatedBus, ListJudgesEveryInterfaceByTheRulesOfARun) {
  start({"model=MCU-A01,vid=0x1234,pid=0x5678,release=0x6102", "model=MCU-B01,blank"});
  const auto r = cli({"--json", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto rows = nlohmann::json::parse(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["vid"], 0x1234);
  EXPECT_EQ(rows[0]["release"], 0x6102);
  EXPECT_EQ(rows[0]["status"], "usable, 8-byte packets");
  EXPECT_EQ(rows[1]["feature_report_length"], 65);
  EXPECT_EQ(rows[1]["status"], "usable, 64-byte packets");

  // A filter matching one device gives exactly one line, so plain output has no header line; a VID
  // that matches nothing exits 3.
  const auto one = cli({"list", "--vid", "7C3D", "--pid", "7900"});
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1);
  EXPECT_EQ(cli({"list", "--vid", "0001"}).exitCode, 3);
}

// In order: an unknown chip, a five-digit VID, an unknown --hid backend, and no command at all.
TEST(Cli, UsageErrorsExitTwo) {
  EXPECT_EQ(RunProcess({kCli, "probe", "--chip", "MCU-Z99"}).exitCode, 2);
  EXPECT_EQ(RunProcess({kCli, "probe", "--vid", "12345"}).exitCode, 2);
  EXPECT_EQ(RunProcess({kCli, "--hid", "carrier-pigeon", "probe"}).exitCode, 2);
  EXPECT_EQ(RunProcess({kCli}).exitCode, 2);
}

TEST(Cli, ChipsListsEveryModel) {
  const auto r = RunProcess({kCli, "chips"});
  ASSERT_EQ(r.exitCode, 0);
  // The count of newlines is one per model plus the header line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 38);  // header + 37 models
  EXPECT_THAT(r.out, HasSubstr("MCU-A32      16  8-bit HEX/BIN       64  7C3D:7110  I"));
  EXPECT_THAT(r.out, HasSubstr("MCU-B05      14  32-bit HEX/BIN      64  7C3D:7040  H"));
}

}  // namespace
}  // namespace praxor
