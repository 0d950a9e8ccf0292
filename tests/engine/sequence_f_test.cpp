// Sequence F (group 12): twice the packet wait, and the option page merged into the image
// itself, so that a second run starts from the first run's merge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sim_fixture.h"

namespace praxor {
namespace {

using testing::CompressRuns;
using testing::SequenceRig;
using testing::SpinDelays;
using testing::WireSummary;

constexpr size_t kPage = 0x7E00;
constexpr size_t kBlock = 0x7FF0;

std::vector<uint8_t> ChipOption(uint8_t first, uint8_t byte14) {
  std::vector<uint8_t> option(16);
  for (size_t i = 0; i < option.size(); ++i) option[i] = static_cast<uint8_t>(first + i);
  option[14] = byte14;
  return option;
}

SequenceRig::Tweak WithOption(const std::vector<uint8_t>& option) {
  return [option](sim::SimDeviceConfig& c) { c.codeOption = option; };
}

bool PageMatchesImage(SequenceRig& rig) {
  const std::vector<uint8_t> flash = rig.device->flash();
  return std::equal(flash.begin() + kPage, flash.begin() + kPage + 512,
                    rig.image().begin() + kPage);
}

TEST(SequenceFTest, WaitsTwiceThePacketWaitPerDataPacket) {
  SequenceRig rig(12);
  ASSERT_TRUE(rig.execute(SequenceF));
  std::vector<std::string> spins;
  for (uint32_t ms : SpinDelays(rig.clock.waits())) spins.push_back(std::to_string(ms));
  // erase steps, data packets, page erase, page packets
  EXPECT_EQ(CompressRuns(spins), "17*100 2*472 17*10 1*8");
}

TEST(SequenceFTest, ChipOptionIsMergedIntoTheImageAndASecondRunMergesAgain) {
  SequenceRig first(12, 0, WithOption(ChipOption(0xA0, 0xAE)));
  const std::vector<uint8_t> original(first.image().begin() + kBlock,
                                      first.image().begin() + kBlock + 16);
  ASSERT_TRUE(first.execute(SequenceF));
  // Bytes 0..10, 12 and 13 are the chip's, byte 11 keeps the image's bits 2-7 and takes the
  // chip's bits 0-1, bytes 14 and 15 stay the image's.
  const std::vector<uint8_t> merged(first.image().begin() + kBlock,
                                    first.image().begin() + kBlock + 16);
  std::vector<uint8_t> expected = ChipOption(0xA0, 0xAE);
  expected[11] = static_cast<uint8_t>((original[11] & 0xFC) | (0xAB & 0x03));
  expected[14] = original[14];
  expected[15] = original[15];
  EXPECT_EQ(merged, expected);
  EXPECT_TRUE(PageMatchesImage(first));

  // The same loaded image on a second chip with another code option.
  SequenceRig second(12, 0, WithOption(ChipOption(0x30, 0x3E)));
  std::copy(first.image().begin(), first.image().end(), second.image().begin());
  ASSERT_TRUE(second.execute(SequenceF));
  expected = ChipOption(0x30, 0x3E);
  expected[11] = static_cast<uint8_t>((merged[11] & 0xFC) | (0x3B & 0x03));
  expected[14] = original[14];
  expected[15] = original[15];
  EXPECT_EQ(
      std::vector<uint8_t>(second.image().begin() + kBlock, second.image().begin() + kBlock + 16),
      expected);
  EXPECT_TRUE(PageMatchesImage(second));
}

TEST(SequenceFTest, LockedChipKeepsItsOptionAndTheImageStaysAsLoaded) {
  SequenceRig rig(12, 0, WithOption(ChipOption(0xA0, 0xAD)));  // bit 1 of byte 14 reads 0
  const std::vector<uint8_t> before(rig.image().begin(), rig.image().begin() + 0x8000);
  ASSERT_TRUE(rig.execute(SequenceF));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), rig.image().begin()));
  EXPECT_EQ(rig.device->codeOption(), ChipOption(0xA0, 0xAD));
  EXPECT_EQ(WireSummary(rig.device->transfers()),
            "02 < 04 < 06 < 05 < D*472 06 < 09 < 09/1 < 09/2 < 09/3 < 07");
}

}  // namespace
}  // namespace praxor
