// Sequence I (group 16): the 32-byte option block before programming, with the chip's rewrite
// time, and the one message box of the sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sim_fixture.h"

namespace praxor {
namespace {

using testing::RunHostEvent;
using testing::SequenceRig;
using testing::SpinDelays;
using testing::WireSummary;
using Kind = RunHostEvent::Kind;

// Offset in the image of the 32-byte option block; after each run the chip's block must equal the
// 32 image bytes that start here, and byte 31 of it is the one the rewrite test sets.
constexpr size_t kOptionBlock = 0x3FE0;

// Builds a tweak that gives the simulated chip an option block of 32 bytes, all 0xFF except byte
// 31, which takes `value`. The tweak runs before the chip is created, so the chip starts the run
// with that block.
SequenceRig::Tweak ChipByte31(uint8_t value) {
  return [value](sim::SimDeviceConfig& c) {
    std::vector<uint8_t> block(32, 0xFF);
    block[31] = value;
    c.codeOption = block;
  };
}

TEST(SequenceITest, TurningOnBit0OfTheLastOptionByteWaitsForTheRewrite) {
  struct Case {
    uint8_t imageByte;
    uint8_t chipByte;
    bool waits;
  };
  const Case cases[] = {
      {0x01, 0x00, true},   // 0 -> 1: the chip rewrites its block for 3.3 s
      {0x01, 0x01, false},  // already 1
      {0x00, 0x00, false},  // stays 0
      {0x00, 0x01, false},  // 1 -> 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "image " << int{c.imageByte} << " chip " << int{c.chipByte});
    SequenceRig rig(16, 0, ChipByte31(c.chipByte));
    rig.image()[kOptionBlock + 31] = c.imageByte;
    ASSERT_TRUE(rig.execute(SequenceI));
    const std::vector<uint32_t> spins = SpinDelays(rig.clock.waits());
    // Counts spins of exactly 3300 ms. Only the first case, with image byte 0x01 and chip byte
    // 0x00, expects one. The other three cases expect none.
    EXPECT_EQ(std::count(spins.begin(), spins.end(), 3300u), c.waits ? 1 : 0);
    const std::vector<uint8_t> block = rig.device->codeOption();
    // In every case the chip's block ends up equal to the image's, whether or not the sequence
    // waited.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), rig.image().begin() + kOptionBlock));
  }
}

TEST(SequenceITest, OptionBlockThatReadsBackWrongEndsBeforeProgramming) {
  SequenceRig rig(16);
  sim::SimFaults f;
  f.wrongStatusOnAnswer = 2;  // the read-back: its bytes 4-7 are the first option bytes
  rig.device->setFaults(f);
  EXPECT_FALSE(rig.execute(SequenceI));
  // The wire stops at the read-back's fetch: Enable Program (05) is never sent, so no data moves.
  EXPECT_EQ(WireSummary(rig.device->transfers()), "02 < 09 < 03 09 <");
  // No step text and no operation name are reported for this failure.
  EXPECT_TRUE(rig.host.traces().empty());
  EXPECT_TRUE(rig.host.values(Kind::OperationName).empty());
}

TEST(SequenceITest, RefusedEnableProgramShowsProgramFailed) {
  SequenceRig rig(16);
  sim::SimFaults f;
  f.wrongStatusOnAnswer = 3;  // answers: 02, 09, 09, 05
  rig.device->setFaults(f);
  EXPECT_FALSE(rig.execute(SequenceI));
  // This is the only case in the sequences that raises a message box, with caption "error".
  const std::vector<RunHostEvent> messages = rig.host.events(Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Program Failed!!");
  EXPECT_EQ(messages[0].caption, "error");
  EXPECT_EQ(WireSummary(rig.device->transfers()), "02 < 09 < 03 09 < 05 <");
}

TEST(SequenceITest, VerifyMismatchFailsWithoutReturningToUserMode) {
  SequenceRig rig(16);
  // Lowering verifyBytes by one makes the sequence's expected sum differ from what the chip
  // reports after the data.
  rig.changeVariant([](ChipVariant& v) { --v.verifyBytes; });
  EXPECT_FALSE(rig.execute(SequenceI));
  // The run ends at the fetch after 06, without 07, so the chip is never sent back to user mode.
  EXPECT_EQ(WireSummary(rig.device->transfers()), "02 < 09 < 03 09 < 05 < D*208 06 <");
  // The bar never reaches 100, and unlike a refused Enable Program, there is no message box.
  EXPECT_NE(rig.host.values(Kind::Progress).back(), 100);
  EXPECT_TRUE(rig.host.events(Kind::Message).empty());
}

}  // namespace
}  // namespace praxor
