// Sequence H (32-bit groups): progress through the window, the erase waits, result reports
// that miss, and the code-security word at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sim_fixture.h"

namespace praxor {
namespace {

using testing::CompressRuns;
using testing::RunHostEvent;
using testing::SequenceRig;
using testing::SpinDelays;
using testing::WireSummary;
using Kind = RunHostEvent::Kind;

TEST(SequenceHTest, ProgressDuringTheDataIsCappedAt99) {
  SequenceRig rig(11);  // 256 packets
  ASSERT_TRUE(rig.execute(SequenceH));
  const std::vector<int> all = rig.host.values(Kind::ReportProgress);
  ASSERT_EQ(all.size(), 1u + 100 + 1 + 256 + 1);
  const std::vector<int> data(all.begin() + 102, all.end() - 1);
  EXPECT_EQ(*std::max_element(data.begin(), data.end()), 99);
  // k = 251..253 compute 99 and k = 254, 255 compute 100: all five are sent as 99.
  EXPECT_EQ(std::count(data.begin(), data.end(), 99), 5);
  EXPECT_EQ(all.back(), 100);
  EXPECT_TRUE(rig.host.values(Kind::Progress).empty());  // nothing straight to the bar
}

TEST(SequenceHTest, EraseWaitsScaleWithTheLayoutAndGroups13And14PauseAfterEnableProgram) {
  struct Case {
    int group;
    std::string spins;
  };
  const Case cases[] = {
      {9, "11*200 1*1024"},  // two erase step waits per progress step
      {10, "11*100 1*512"},  // one
      {17, "8*2048"},        // none: this layout erases at once
      {13, "20 8*480"},      // no erase; 20 ms after Enable Program
      {14, "20 8*1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    SequenceRig rig(c.group);
    ASSERT_TRUE(rig.execute(SequenceH));
    std::vector<std::string> spins;
    for (uint32_t ms : SpinDelays(rig.clock.waits())) spins.push_back(std::to_string(ms));
    EXPECT_EQ(CompressRuns(spins), c.spins);
  }
}

TEST(SequenceHTest, MissedBlankOrVerifyResultEndsWithoutAStepText) {
  struct Case {
    const char* name;
    std::function<void(SequenceRig&)> arrange;
    std::string wire;
  };
  const Case cases[] = {
      {"blank sum differs",
       [](SequenceRig& rig) { rig.changeVariant([](ChipVariant& v) { ++v.blankChecksum; }); },
       "02 04 <"},
      {"blank report not fetched",
       [](SequenceRig& rig) {
         sim::SimFaults f;
         f.failAfterTransfers = 2;
         rig.device->setFaults(f);
       },
       "02 04 <!"},
      {"verify sum differs",
       [](SequenceRig& rig) { rig.changeVariant([](ChipVariant& v) { v.imageBytes -= 2; }); },
       "02 04 < 05 < D*256 <"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceRig rig(11);
    c.arrange(rig);
    EXPECT_FALSE(rig.execute(SequenceH));
    EXPECT_EQ(WireSummary(rig.device->transfers()), c.wire);
    EXPECT_TRUE(rig.host.traces().empty());
  }
}

TEST(SequenceHTest, CodeSecurityWordFollowsTheVersionAnswersSecondGroup) {
  struct Case {
    int group;
    int32_t level;
    bool protectAtEnd;
    std::optional<std::array<uint8_t, 4>> sent;  // bytes 4-7 of Set Encryption Algorithm
  };
  const Case cases[] = {
      {9, 0, true, std::array<uint8_t, 4>{0x12, 0x34, 0xFF, 0xFF}},
      {9, 1, true, std::array<uint8_t, 4>{0x12, 0x34, 0x5A, 0x5A}},
      {10, 2, true, std::array<uint8_t, 4>{0x12, 0x34, 0xA5, 0xA5}},
      {11, 3, true, std::array<uint8_t, 4>{0x12, 0x34, 0xAA, 0x55}},
      {13, 0, true, std::array<uint8_t, 4>{0x12, 0x34, 0x00, 0x00}},
      {13, 1, false, std::nullopt},  // the chip already carries the level
      {14, 1, true, std::nullopt},   // set before programming
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "group " << c.group << " level " << c.level);
    SequenceRig rig(c.group);
    rig.run.codeSecurity = c.level;
    std::copy_n(std::array<uint8_t, 4>{0x12, 0x34, 0xFF, 0xFF}.begin(), 4, rig.ctx->versionSecond);
    rig.ctx->protectAtEnd = c.protectAtEnd;
    ASSERT_TRUE(rig.execute(SequenceH));
    EXPECT_EQ(rig.device->securityBytes(), c.sent);
  }
}

}  // namespace
}  // namespace praxor
