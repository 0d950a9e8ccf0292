// The code-option rules that need no device: crystal and security bits, the merged option block
// of the page method, the in-image merge of group 12, the code-security word, the two sums.
#include "engine/code_options.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/image_sums.h"

namespace praxor {
namespace {

struct CrystalCase {
  uint16_t mask;
  uint8_t chip;
  uint8_t image;
  bool matches;
};

TEST(CodeOptionsTest, CrystalBitsCompareUnderTheMaskOnly) {
  const CrystalCase cases[] = {
      {0x30, 0x10, 0x20, false},  // crystal bits differ: the user is asked
      {0x30, 0x3F, 0x30, true},   // other bits differ, crystal bits agree
      {0xE0, 0x1F, 0x00, true},   // group 6's mask
      {0xE0, 0x80, 0x00, false}, {0x00, 0x00, 0xFF, true},  // no crystal bits: always agrees
  };
  for (const CrystalCase& c : cases)
    EXPECT_EQ(CrystalMatches(c.chip, c.image, c.mask), c.matches)
        << "mask " << c.mask << " chip " << int{c.chip} << " image " << int{c.image};
}

struct SecurityCase {
  uint16_t mask;
  uint8_t byte6;
  bool writable;
};

TEST(CodeOptionsTest, CodeOptionIsWritableOnlyWhenEveryMaskBitReadsOne) {
  const SecurityCase cases[] = {
      {0x42, 0x42, true},  {0x42, 0xFF, true},  {0x42, 0x40, false},  // bit 1 reads 0: security set
      {0x42, 0x02, false},                                            // bit 6 reads 0
      {0x02, 0x02, true},  {0x02, 0xFD, false},
  };
  for (const SecurityCase& c : cases)
    EXPECT_EQ(SecurityAllowsUpdate(c.byte6, c.mask), c.writable)
        << "mask " << c.mask << " byte6 " << int{c.byte6};
}

struct MergeCase {
  int group;
  uint8_t chip11, image11, block11;
  uint8_t chip14, image14, block14;
};

TEST(CodeOptionsTest, OptionBlockMergesBytes11And14PerGroup) {
  const MergeCase cases[] = {
      {8, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF},  // byte 11: bits 1-7 from the image, bit 0
      {8, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF},  // from the chip
      {8, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10},  // byte 14: bit 4 is in both masks
      {15, 0xFF, 0xFF, 0xFF, 0xA5, 0x3C, 0xAC},
      {15, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF},  // byte 11: (chip | 0x84) & (image | 0x7B)
  };
  for (const MergeCase& c : cases) {
    std::array<uint8_t, 16> chip{};
    std::array<uint8_t, 16> image{};
    chip.fill(0xFF);
    image.fill(0xFF);
    chip[11] = c.chip11;
    image[11] = c.image11;
    chip[14] = c.chip14;
    image[14] = c.image14;
    const std::array<uint8_t, 16> block = BuildOptionBlock(c.group, chip, image);
    EXPECT_EQ(block[11], c.block11) << "group " << c.group;
    EXPECT_EQ(block[14], c.block14) << "group " << c.group;
  }
}

TEST(CodeOptionsTest, OptionBlockTakesTheChipsFirstWordsAndTheImagesLastOnes) {
  std::array<uint8_t, 16> chip{};
  std::array<uint8_t, 16> image{};
  for (uint8_t i = 0; i < 16; ++i) {
    chip[i] = static_cast<uint8_t>(0xC0 + i);
    image[i] = static_cast<uint8_t>(0x10 + i);
  }
  const std::array<uint8_t, 16> block = BuildOptionBlock(8, chip, image);
  const std::array<uint8_t, 16> expected{0xC0,
                                         0xC1,
                                         0xC2,
                                         0xC3,
                                         0xC4,
                                         0xC5,
                                         0xC6,
                                         0xC7,
                                         0x18,
                                         0x19,
                                         0xCA,
                                         (0xCB | 0xFE) & (0x1B | 0x01),  // merged
                                         0x1C,
                                         0x1D,
                                         (0x1E | 0x70) & (0xCE | 0x1F),  // merged
                                         0x1F};
  EXPECT_EQ(block, expected);
}

TEST(CodeOptionsTest, Group12MergeKeepsImageBitsWhereTheChipHasNoSay) {
  std::array<uint8_t, 16> chip{};
  for (uint8_t i = 0; i < 16; ++i) chip[i] = static_cast<uint8_t>(0xA0 + i);
  std::array<uint8_t, 16> image{};
  image.fill(0x5C);  // 0101 1100
  MergeOptionIntoImage12(chip, image);
  const std::array<uint8_t, 16> expected{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                                         0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
                                         0x5F,  // bits 2-7 of the image, bits 0-1 of 0xAB
                                         0xAC, 0xAD, 0x5C, 0x5C};  // the image's own
  EXPECT_EQ(image, expected);

  // A second run starts from the merged bytes and merges again: the result is the same.
  MergeOptionIntoImage12(chip, image);
  EXPECT_EQ(image, expected);
}

TEST(CodeOptionsTest, CodeSecurityWordFollowsLevelAndGroup) {
  struct Case {
    int group;
    int32_t level;
    uint16_t word;
  };
  const Case cases[] = {
      {9, 0, 0xFFFF},  {17, 0, 0xFFFF}, {13, 0, 0x0000}, {14, 0, 0x0000},
      {9, 1, 0x5A5A},  {13, 1, 0x5A5A}, {10, 2, 0xA5A5}, {14, 2, 0xA5A5},
      {11, 3, 0x55AA}, {13, 7, 0x55AA}, {9, -1, 0x55AA},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodeSecurityWord(c.group, c.level), c.word)
        << "group " << c.group << " level " << c.level;
}

TEST(ImageSumsTest, ByteSumKeepsOnlyTheLow16Bits) {
  const std::vector<uint8_t> bytes(0x202, 0xFF);  // 0x202 * 0xFF = 0x1FFFE
  EXPECT_EQ(ByteSum16(bytes), 0xFFFE);
  EXPECT_EQ(ByteSum16({}), 0);
}

TEST(ImageSumsTest, WordSumAddsLittleEndianWords) {
  const std::vector<uint8_t> bytes{0x01, 0x02, 0xFF, 0xFF, 0x03};
  // 0x0201 + 0xFFFF + 0x0003, kept to 16 bits
  EXPECT_EQ(WordSum16(bytes), 0x0203);
}

}  // namespace
}  // namespace praxor
