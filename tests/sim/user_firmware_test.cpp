// The customer firmware side of a simulated device: its vendor commands, the boot-mode switch
// that keeps the interface, and the way back.
#include <gtest/gtest.h>

#include "hid/report_descriptor.h"
#include "isp/user_mode_commands.h"
#include "sim/sim_device_config.h"
#include "sim_rig.h"

namespace praxor::sim {
namespace {

using testing::BlankChip;
using testing::CustomerDevice;
using testing::SimRig;

// Points the user-mode commands at the rig's transport and clock under the simulated device's
// current IDs.
UserModeTarget Target(SimRig& rig) {
  return UserModeTarget{rig.hid, rig.clock, rig.device->vendorId(), rig.device->productId(), 0};
}

TEST(UserFirmware, AnswersDeviceInfoAndDeviceWord) {
  SimRig rig(CustomerDevice(0));
  ASSERT_TRUE(rig.found);
  const std::optional<DeviceInfo> info = ReadDeviceInfo(Target(rig));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->firmwareVersion, 0x6103u);
  EXPECT_EQ(info->countryIndex, 2u);
  EXPECT_EQ(ReadDeviceWord(Target(rig)), 0xBEEF);
  // The whole answer fits an 8-byte report: 12 05 5A 01 ver_lo ver_hi 00 country.
  rig.send({0x12, 0x05, 0x5A, 0x00});
  EXPECT_EQ(rig.fetch(), testing::Bytes({0x12, 0x05, 0x5A, 0x01, 0x03, 0x61, 0x00, 0x02}));
}

// The customer firmware keeps the same path and its own IDs after the switch; only the mode and
// the commands it answers change.
TEST(UserFirmware, SwitchesToTheBootLoaderOnTheSameInterfaceAndBack) {
  SimRig rig(CustomerDevice(0));
  const std::vector<HidInterfaceInfo> before = rig.bus.enumerate();
  ASSERT_TRUE(SwitchToBootMode(Target(rig), 0, ""));
  EXPECT_EQ(rig.device->mode(), SimDevice::Mode::BootLoader);

  const std::vector<HidInterfaceInfo> after = rig.bus.enumerate();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].path, before[0].path);
  EXPECT_EQ(after[0].vendorId, 0x1234);
  EXPECT_EQ(after[0].productId, 0x5678);
  uint32_t version = 0;
  EXPECT_EQ(rig.isp.GetFirmwareVersion01(version), IspResult::OK);
  EXPECT_EQ(version, 0x00000100u);  // 00 01 00 00: group 0, variant 0

  // Returning to user mode makes the device answer the customer commands again.
  EXPECT_EQ(rig.isp.ReturnUserMode07(), IspResult::OK);
  EXPECT_EQ(rig.device->mode(), SimDevice::Mode::User);
  EXPECT_TRUE(ReadDeviceInfo(Target(rig)));
}

// SwitchToBootMode reports success in every case, so whether the device took the report shows only
// in its mode afterwards.
TEST(UserFirmware, TakesOnlyItsOwnSwitchReport) {
  struct Case {
    const char* name;
    int group;
    std::optional<std::array<uint8_t, 8>> configured;
    std::string hostCommand;  // what the host is configured to send
    bool switches;
  };
  const std::array<uint8_t, 8> custom{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  // The group 6 device wants a report ending in 81, so a host command ending in CC leaves it in
  // user mode. A device with its own configured report ignores the default.
  const Case cases[] = {
      {"default report", 0, std::nullopt, "", true},
      {"group 6 wants 81 last", 6, std::nullopt, "", true},
      {"group 6 ignores CC last", 6, std::nullopt, "AA55A55AFF0033CC", false},
      {"configured report", 0, custom, "0102030405060708", true},
      {"configured device ignores the default", 0, custom, "", false},
  };
  for (const Case& c : cases) {
    SimDeviceConfig config = CustomerDevice(c.group);
    // std::nullopt keeps the device's default switch report.
    config.personality->bootSwitchCommand = c.configured;
    SimRig rig(config);
    ASSERT_TRUE(SwitchToBootMode(Target(rig), c.group, c.hostCommand)) << c.name;
    EXPECT_EQ(rig.device->mode() == SimDevice::Mode::BootLoader, c.switches) << c.name;
  }
}

// A blank chip starts in the boot loader and enumerates under the boot IDs of its group, not under
// customer IDs.
TEST(UserFirmware, BlankChipEnumeratesUnderTheBootIdsInTheBootLoader) {
  SimRig rig(BlankChip(9));
  ASSERT_TRUE(rig.found);
  const HidInterfaceInfo info = rig.bus.enumerate().at(0);
  EXPECT_EQ(info.vendorId, 0x7C3D);
  EXPECT_EQ(info.productId, 0x7900);
  EXPECT_EQ(rig.device->mode(), SimDevice::Mode::BootLoader);
}

TEST(UserFirmware, DescriptorGivesTheGroupsReportLengthAndReportIdZero) {
  // Each length is the payload plus the report ID byte: 9 for the 8-byte group 0, and 65 for
  // groups 12 and 9.
  for (const auto& [group, length] : {std::pair{0, 9}, std::pair{12, 65}, std::pair{9, 65}}) {
    SimRig rig(BlankChip(group));
    const std::optional<HidCaps> caps = ParseReportDescriptor(rig.device->reportDescriptor());
    ASSERT_TRUE(caps) << group;
    EXPECT_EQ(caps->featureReportByteLength, length) << group;
    EXPECT_EQ(caps->firstFeatureValueReportId, 0) << group;
    EXPECT_TRUE(rig.found) << group;
  }
  // report=65 on an 8-byte group, and a length that needs a two-byte report count.
  for (int length : {65, 1025}) {
    // The configured reportLength overrides the group's length in the descriptor.
    SimDeviceConfig config = BlankChip(0);
    config.reportLength = length;
    const std::optional<HidCaps> caps =
        ParseReportDescriptor(SimDevice(config, SystemClock()).reportDescriptor());
    ASSERT_TRUE(caps) << length;
    EXPECT_EQ(caps->featureReportByteLength, length);
  }
}

// The device checks the whole report length, ID byte included, and a first byte other than 0, and
// it says which rule failed.
TEST(UserFirmware, RefusesReportsOfAnotherLengthOrId) {
  SimRig rig(CustomerDevice(0));
  std::string error;
  std::vector<uint8_t> longReport(65, 0);
  EXPECT_FALSE(rig.device->setFeature(longReport, &error));
  EXPECT_EQ(error, "feature report of 65 bytes; the device's is 9");
  std::vector<uint8_t> numbered(9, 0);
  numbered[0] = 3;
  EXPECT_FALSE(rig.device->setFeature(numbered, &error));
  EXPECT_EQ(error, "report ID 3; the device uses report ID 0");
  // Reads are held to the same length rule as writes.
  EXPECT_FALSE(rig.device->getFeature(longReport, &error));
}

}  // namespace
}  // namespace praxor::sim
