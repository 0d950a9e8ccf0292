// The sequences read the image at offsets taken from the flash layouts without checking them
// against the image's size each time: every layout a group can select must lie inside it.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/chip_tables.h"
#include "engine/sequence_context.h"

namespace praxor {
namespace {

TEST(SequenceLayoutTest, EveryRangeASequenceReadsLiesInsideTheImage) {
  for (int group = 0; group < kProtocolGroupCount; ++group) {
    const ProtocolGroupRecord& record = ProtocolGroupTable()[static_cast<size_t>(group)];
    const auto variants = ChipVariantTable();
    // The rows this group's boot loaders select: its first row and those of the same family.
    for (size_t row = record.variantBase;
         row < variants.size() &&
         variants[row].familyName == variants[record.variantBase].familyName;
         ++row) {
      const ChipVariant& v = variants[row];
      SCOPED_TRACE(::testing::Message() << "group " << group << " row " << row);
      // 8-byte sequences start after the boot loader's vectors (at most 16 bytes).
      const size_t data = record.packetSize == 8 ? 16 + 8 * size_t{v.programPackets}
                                                 : 64 * size_t{v.programPackets};
      EXPECT_LE(data, kFlashBytes);
      EXPECT_LE(v.verifyBytes, kFlashBytes);
      EXPECT_LE(v.imageBytes, kFlashBytes);
      EXPECT_LE(2 * size_t{v.codeOptionWord} + 8, kFlashBytes);
    }
  }
}

}  // namespace
}  // namespace praxor
