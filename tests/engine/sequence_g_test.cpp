// Sequence G (group 6, second command set): the acknowledgement of every data block and the
// tested Return User Mode.
#include <gtest/gtest.h>

#include <string>

#include "engine/sim_fixture.h"

namespace praxor {
namespace {

using testing::SequenceRig;
using testing::WireSummary;

constexpr int kPackets = 0xE7F;
const std::string kBeforeData = "22 2A < 29 2A < 29/1 2A < 23 2A < 24 2A < 26 2A < 25 2A < ";
const std::string kAfterData = " 29 2A < 29/1 2A < 28 2A < 28/1 2A < 29 2A < 29/1 2A < 26 2A < 27";
// Transfers before the first data block: 7 polled commands (3 transfers each) and Enable Erase.
constexpr uint64_t kFirstDataTransfer = 21;

struct AckCase {
  const char* name;
  sim::SimFaults faults;
  bool succeeds;
  std::string wire;
};

sim::SimFaults Misses(uint32_t n) {
  sim::SimFaults f;
  f.acknowledgeMisses = n;
  return f;
}

TEST(SequenceGTest, EachBlockGetsThreeReadsToBeAcknowledged) {
  sim::SimFaults firstReadFails;
  firstReadFails.failAfterTransfers = kFirstDataTransfer + 1;
  const AckCase cases[] = {
      {"acknowledged at once", Misses(0), true,
       kBeforeData + "(D <)*" + std::to_string(kPackets) + kAfterData},
      {"0x00 first, then 0xFA", Misses(1), true,
       kBeforeData + "(D < <)*" + std::to_string(kPackets) + kAfterData},
      {"0xFA on the third read", Misses(2), true,
       kBeforeData + "(D < < <)*" + std::to_string(kPackets) + kAfterData},
      {"three reads without 0xFA", Misses(3), false, kBeforeData + "D < < <"},
      // A read that fails counts as one of the three.
      {"reads fail", firstReadFails, false, kBeforeData + "D <! <! <!"},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceRig rig(6);
    rig.device->setFaults(c.faults);
    EXPECT_EQ(rig.execute(SequenceG), c.succeeds);
    EXPECT_EQ(WireSummary(rig.device->transfers()), c.wire);
    // A block that is never acknowledged ends the run without a step text of its own.
    if (!c.succeeds) {
      EXPECT_EQ(rig.host.traces().back(), "Blank Check OK!!");
    }
  }
}

TEST(SequenceGTest, FailedReturnToUserModeFailsTheSequence) {
  uint64_t transfers = 0;
  {
    SequenceRig rig(6);
    ASSERT_TRUE(rig.execute(SequenceG));
    transfers = rig.device->transfers().size();
  }
  SequenceRig rig(6);
  sim::SimFaults lastFails;
  lastFails.failAfterTransfers = transfers - 1;
  rig.device->setFaults(lastFails);
  EXPECT_FALSE(rig.execute(SequenceG));
  EXPECT_TRUE(rig.host.traced("Data Verify OK!!"));
  EXPECT_EQ(rig.host.traces().back(), "Command Out :Return User Mode (0x27) Failed!!");
}

}  // namespace
}  // namespace praxor
