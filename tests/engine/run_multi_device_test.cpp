// A run over several devices of the same kind: every device ticked in the selection gets the
// whole procedure, addressed to its own entry of the device table, and nothing else is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/run_sim_rig.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using testing::SimRunRig;
using Kind = testing::RunHostEvent::Kind;

constexpr int kGroup = 0;
constexpr uint64_t kOneDeviceWaitsMs = 4496;  // a whole group-0 run, see run_whole_test.cpp
constexpr size_t kSerialAt = 0x100;           // inside the programmed range

class MultiDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProtocolGroupTable();
    for (int i = 0; i < 3; ++i) chips.push_back(rig.plug(testing::RigChip(kGroup)));
    testing::FillRigImage(rig.image, kGroup, 0);
  }
  void TearDown() override { ResetProtocolGroupTable(); }

  void start(int32_t selection) {
    ASSERT_TRUE(rig.prepare(kGroup)) << rig.error;
    ASSERT_EQ(rig.hid.GetHidDeviceCount(), 3);
    rig.run.deviceSelection = selection;
    success = rig.start();
  }
  bool programmed(int entry) const {
    const std::vector<uint8_t> flash = chips[static_cast<size_t>(entry)]->flash();
    return std::equal(rig.image.begin(), rig.image.begin() + 0x4000, flash.begin());
  }
  bool untouched(int entry) const {
    const auto& chip = chips[static_cast<size_t>(entry)];
    return chip->transfers().empty() && chip->mode() == sim::SimDevice::Mode::User;
  }
  std::vector<std::string> deviceLines() const {
    std::vector<std::string> lines;
    for (const std::string& t : rig.host.traces())
      if (t.starts_with("----VID")) lines.push_back(t);
    return lines;
  }

  VirtualClock clock;
  SimRunRig rig{clock};
  std::vector<std::shared_ptr<sim::SimDevice>> chips;
  bool success = false;
};

TEST_F(MultiDeviceTest, ProgramsExactlyTheTickedDevices) {
  start(0b101);
  EXPECT_TRUE(success);
  EXPECT_THAT(rig.host.values(Kind::Finished), ElementsAre(1));
  EXPECT_TRUE(programmed(0));
  EXPECT_TRUE(untouched(1));
  EXPECT_FALSE(programmed(1));
  EXPECT_TRUE(programmed(2));
  EXPECT_EQ(chips[0]->mode(), sim::SimDevice::Mode::User);
  EXPECT_EQ(chips[2]->mode(), sim::SimDevice::Mode::User);
  EXPECT_THAT(deviceLines(), ElementsAre("----VID: 1234  PID: 5678-----  No. 000",
                                         "----VID: 1234  PID: 5678-----  No. 002"));
  // Each device had the whole procedure; the run's time is traced once, at the end.
  EXPECT_EQ(clock.totalWaitMs(), 2 * kOneDeviceWaitsMs);
  EXPECT_EQ(rig.host.traces().back(), "Total Time = 9.0 sec");
  EXPECT_EQ(rig.host.values(Kind::OperationName), std::vector<int>({0, 1, 0, 1}));
  EXPECT_EQ(rig.command.deviceIndex(), 0);  // addressed as before the run
}

TEST_F(MultiDeviceTest, OnlyTheSecondRowTickedLeavesTheFirstDeviceAlone) {
  start(0b010);
  EXPECT_TRUE(success);
  EXPECT_TRUE(untouched(0));
  EXPECT_TRUE(programmed(1));
  EXPECT_TRUE(untouched(2));
  EXPECT_THAT(deviceLines(), ElementsAre("----VID: 1234  PID: 5678-----  No. 001"));
}

TEST_F(MultiDeviceTest, OneFailingDeviceFailsTheRunButNotTheOthers) {
  sim::SimFaults faults;
  faults.failAfterTransfers = 3;  // from its password on, nothing gets through
  chips[1]->setFaults(faults);
  start(0b111);
  EXPECT_FALSE(success);
  EXPECT_THAT(rig.host.values(Kind::Finished), ElementsAre(0));
  EXPECT_TRUE(programmed(0));
  EXPECT_FALSE(programmed(1));
  EXPECT_TRUE(programmed(2));
  EXPECT_EQ(deviceLines().size(), 3u);
}

TEST_F(MultiDeviceTest, EachDeviceReceivesItsOwnRollingValue) {
  // Stands in for the rolling code: value Count + position x Step, written into the image just
  // before that device's procedure.
  constexpr uint32_t kCount = 0x00012345;
  constexpr uint32_t kStep = 0x10;
  struct Call {
    int position, entry;
    size_t devicesTracedBefore;
  };
  std::vector<Call> calls;
  rig.run.beforeDevice = [&](int position, int entry) {
    calls.push_back({position, entry, deviceLines().size()});
    const uint32_t value = kCount + static_cast<uint32_t>(position) * kStep;
    for (size_t i = 0; i < 4; ++i)
      rig.image[kSerialAt + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  start(0b101);
  ASSERT_TRUE(success);

  ASSERT_EQ(calls.size(), 2u);  // two values handed out: Count moves on two steps
  EXPECT_EQ(calls[0].position, 0);
  EXPECT_EQ(calls[0].entry, 0);
  EXPECT_EQ(calls[0].devicesTracedBefore, 0u);
  EXPECT_EQ(calls[1].position, 1);
  EXPECT_EQ(calls[1].entry, 2);
  EXPECT_EQ(calls[1].devicesTracedBefore, 1u);

  const auto serialOf = [](const sim::SimDevice& chip) {
    const std::vector<uint8_t> flash = chip.flash();
    return std::vector<uint8_t>(flash.begin() + kSerialAt, flash.begin() + kSerialAt + 4);
  };
  EXPECT_THAT(serialOf(*chips[0]), ElementsAre(0x45, 0x23, 0x01, 0x00));
  EXPECT_THAT(serialOf(*chips[2]), ElementsAre(0x55, 0x23, 0x01, 0x00));
  EXPECT_THAT(serialOf(*chips[1]), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));  // still erased
}

}  // namespace
}  // namespace praxor
