/*
 * Checks the fixed chip tables: their sizes and row order, how a model name maps to a protocol
 * group, each group's boot-loader record, the timing rows and variant selection. SelectVariant
 * changes the group record it picks for, storing the chosen row in variantIndex, so tests that
 * read group records call ResetProtocolGroupTable first and do not depend on test order. A variant
 * row is found from the group's variantBase plus a version byte.
 */
#include "engine/chip_tables.h"

#include <gtest/gtest.h>

namespace praxor {
namespace {

TEST(ChipTables, SizesAndOrder) {
  ASSERT_EQ(ChipModelTable().size(), 37u);
  EXPECT_EQ(ChipModelTable().front().name, "MCU-A01");
  EXPECT_EQ(ChipModelTable()[26].name, "MCU-B01");
  EXPECT_EQ(ChipModelTable().back().name, "MCU-A32");
  ASSERT_EQ(ProtocolGroupTable().size(), 19u);
  ASSERT_EQ(ChipVariantTable().size(), 22u);
  // Each variant row stores its own position, which the selection tests use to tell which row was
  // picked.
  for (size_t row = 0; row < ChipVariantTable().size(); ++row)
    EXPECT_EQ(ChipVariantTable()[row].rowNumber, row);
  for (size_t g = 0; g < ProtocolGroupTable().size(); ++g) {
    EXPECT_EQ(ProtocolGroupTable()[g].index, static_cast<int>(g));
    EXPECT_EQ(ProtocolGroupTable()[g].bootVid, 0x7C3D);
  }
}

TEST(ChipTables, ModelLookup) {
  struct Case {
    const char* name;
    int32_t group;
    bool known;
  };
  // Lookup is exact: a lowercase name, a shorter one, a trailing space and the empty string are
  // all unknown. GetProtocolGroup then returns 0, the same as MCU-A01, so only FindProtocolGroup
  // tells the two apart.
  const Case cases[] = {
      {"MCU-A01", 0, true}, {"MCU-A32", 16, true},  {"MCU-B05", 14, true},
      {"MCU-A24", 6, true}, {"MCU-A30", 12, true},  {"mcu-a32", 0, false},
      {"MCU-A3", 0, false}, {"MCU-A32 ", 0, false}, {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetProtocolGroup(c.name), c.group) << c.name;
    EXPECT_EQ(FindProtocolGroup(c.name).has_value(), c.known) << c.name;
  }
}

TEST(ChipTables, GroupRecordsMatchTheirBootLoaders) {
  struct Case {
    int group, coreKind;
    uint16_t bootPid;
    uint8_t id0, id1, v2, v3, base;
    int timing, procedure, packet;
  };
  const Case cases[] = {
      {0, 0, 0x7300, 0x00, 0x01, 0, 0, 0, 0, 0, 8},
      {6, 0, 0x75F0, 0x00, 0x07, 0, 0, 8, 4, 6, 8},
      {9, 1, 0x7900, 0x20, 0x01, 0, 3, 12, 2, 9, 64},
      {11, 1, 0x7900, 0x20, 0x01, 0, 1, 14, 2, 9, 64},
      {12, 0, 0x7B00, 0x00, 0x0A, 0, 0, 15, 0, 10, 64},
      {15, 0, 0x7050, 0x00, 0x0B, 0, 0, 18, 2, 8, 8},
      {16, 2, 0x7110, 0x00, 0x0C, 0, 0, 19, 6, 11, 64},
      {18, 1, 0x7140, 0x20, 0x03, 0, 0, 21, 5, 9, 64},
  };
  ResetProtocolGroupTable();
  for (const Case& c : cases) {
    const ProtocolGroupRecord& g = GroupRecord(c.group);
    EXPECT_EQ(g.coreKind, c.coreKind) << c.group;
    EXPECT_EQ(g.bootPid, c.bootPid) << c.group;
    EXPECT_EQ(g.idByte0, c.id0) << c.group;
    EXPECT_EQ(g.idByte1, c.id1) << c.group;
    EXPECT_EQ(g.versionByte2, c.v2) << c.group;
    EXPECT_EQ(g.versionByte3, c.v3) << c.group;
    EXPECT_EQ(g.variantBase, c.base) << c.group;
    // Before any selection, a group's variant pointer refers to the row at its variantBase.
    EXPECT_EQ(g.variant, &ChipVariantTable()[c.base]) << c.group;
    EXPECT_EQ(g.timingRow, c.timing) << c.group;
    EXPECT_EQ(g.procedureSelector, c.procedure) << c.group;
    EXPECT_EQ(g.packetSize, c.packet) << c.group;
  }
}

TEST(ChipTables, TimingRows) {
  ASSERT_EQ(IspTimingTable().size(), 7u);
  EXPECT_EQ(IspTimingTable()[0].eraseStepWaitMs, 17);
  EXPECT_EQ(IspTimingTable()[4].eraseStepWaitMs, 38);
  EXPECT_EQ(IspTimingTable()[6].packetWaitMs, 16);
}

TEST(ChipTables, VariantSelection) {
  ResetProtocolGroupTable();
  // Group 0 has base 0, so version byte 1 picks row 1, and the group records that row as its
  // variantIndex.
  const ChipVariant* v = SelectVariant(0, 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->rowNumber, 1);
  EXPECT_EQ(v->verifyBytes, 0x3F00u);
  EXPECT_EQ(v->blankChecksum, 0xB1B0);
  EXPECT_EQ(GroupRecord(0).variantIndex, 1);
  EXPECT_EQ(SelectVariant(0, 0)->blankChecksum, 0xB0B0);

  // Group 8's second row differs from its first only in bytes the engine never reads.
  const ChipVariant* a = SelectVariant(8, 0);
  const ChipVariant* b = SelectVariant(8, 1);
  // For group 8, version byte 1 lands on row 11.
  EXPECT_EQ(b->rowNumber, 11);
  EXPECT_EQ(a->verifyBytes, b->verifyBytes);
  EXPECT_EQ(a->blankChecksum, b->blankChecksum);
  EXPECT_EQ(a->programPackets, b->programPackets);

  // A version byte past the table selects nothing and leaves the group as it was.
  EXPECT_EQ(SelectVariant(16, 0)->rowNumber, 19);
  // Group 16 has base 19, so version 7 would be row 26, past the 22 rows; null is returned and
  // variantIndex keeps the 19 chosen just before.
  EXPECT_EQ(SelectVariant(16, 7), nullptr);
  EXPECT_EQ(GroupRecord(16).variantIndex, 19);
  // Group 18 has base 21, so version 1 points at row 22, one past the last row.
  EXPECT_EQ(SelectVariant(18, 1), nullptr);
}

TEST(ChipTables, VariantColumns) {
  const auto& v = ChipVariantTable();
  EXPECT_EQ(v[8].crystalMask, 0xE0);
  EXPECT_EQ(v[8].programPackets, 0xE7F);
  EXPECT_EQ(v[12].extra, 2);
  EXPECT_EQ(v[16].versionWord, 0x7801u);
  EXPECT_EQ(v[16].eraseCount, 0x1E0);
  EXPECT_EQ(v[19].codeOptionWord, 0x3FFBu);
  EXPECT_EQ(v[21].imageBytes, 0x40000u);
  EXPECT_EQ(v[10].lastWord, 0x0FFFu);
  EXPECT_EQ(v[4].extra, 0x2FFF);
}

}  // namespace
}  // namespace praxor
