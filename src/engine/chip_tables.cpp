/*
 * Holds the chip model, flash variant, protocol group and timing tables as constant arrays, and
 * builds from the group table one process-wide, writable copy on first use, with each record's
 * variant pointer set to the row at its variantBase. Lookups go from a model name to a group
 * number through kModels, from a group number to its record through GroupRecord, and from the boot
 * loader's version byte to a layout through SelectVariant, which writes variantIndex and variant
 * into the shared record. ResetProtocolGroupTable rebuilds that copy, undoing every run-time
 * change.
 */
#include "engine/chip_tables.h"

#include <array>
#include <cassert>

namespace praxor {
namespace {

// Model names to group numbers; several models share a group, as the first six rows all give group
// 0. Searches scan from the top, so a repeated name would resolve to its first row.
constexpr std::array<ChipModelRow, kChipModelCount> kModels{{
    {0, "MCU-A01"},  {0, "MCU-A02"},  {0, "MCU-A03"},  {0, "MCU-A04"},  {0, "MCU-A05"},
    {0, "MCU-A06"},  {1, "MCU-A07"},  {1, "MCU-A08"},  {1, "MCU-A09"},  {2, "MCU-A10"},
    {2, "MCU-A11"},  {2, "MCU-A12"},  {3, "MCU-A13"},  {3, "MCU-A14"},  {3, "MCU-A15"},
    {3, "MCU-A16"},  {3, "MCU-A17"},  {3, "MCU-A18"},  {4, "MCU-A19"},  {4, "MCU-A20"},
    {4, "MCU-A21"},  {4, "MCU-A22"},  {5, "MCU-A23"},  {6, "MCU-A24"},  {7, "MCU-A25"},
    {8, "MCU-A26"},  {9, "MCU-B01"},  {10, "MCU-B02"}, {11, "MCU-B03"}, {12, "MCU-A27"},
    {12, "MCU-A28"}, {12, "MCU-A29"}, {12, "MCU-A30"}, {13, "MCU-B04"}, {14, "MCU-B05"},
    {15, "MCU-A31"}, {16, "MCU-A32"},
}};

// clang-format off
constexpr std::array<ChipVariant, kChipVariantCount> kVariants{{
  // family    row off version  image    verify   option  last    sec   extra   xtal  blank   erCnt  packets erStart
  {"PRAXOR",   0,  0, 0x200C, 0x5100,  0x4000,  0x27FC, 0x27FF, 0x42, 0x27FF, 0x30, 0xB0B0, 0x40,  0x7FE,  0},
  {"PRAXOR",   1,  1, 0x200C, 0x5100,  0x3F00,  0x27FC, 0x27FF, 0x42, 0x27FF, 0x30, 0xB1B0, 0x3F,  0x7DE,  0},
  {"MCU-A41",  2,  0, 0x0F8C, 0x2900,  0x1F00,  0x13FC, 0x27FF, 0x02, 0,      0x30, 0xD21F, 0x1F,  0x3DE,  0},
  {"MCU-A41",  3,  1, 0x0F8C, 0x2900,  0x1E00,  0x13FC, 0x27FF, 0x02, 0,      0x30, 0xD31F, 0x1E,  0x3BE,  0},
  {"MCU-A42",  4,  0, 0x288C, 0x6100,  0x5000,  0x2FFC, 0x2FFF, 0x02, 0x2FFF, 0x30, 0xA138, 0x50,  0x9FE,  0},
  {"MCU-A43",  5,  0, 0x200C, 0x5100,  0x3F00,  0x27FC, 0x27FF, 0x42, 0x27FF, 0x30, 0xB1B0, 0x3F,  0x7DE,  0},
  {"MCU-A44",  6,  0, 0x0F8C, 0x2900,  0x1E00,  0x13FC, 0x27FF, 0x02, 0,      0x30, 0xD31F, 0x1E,  0x3BE,  0},
  {"MCU-A45",  7,  0, 0x288C, 0x6100,  0x5000,  0x2FFC, 0x2FFF, 0x02, 0x2FFF, 0x30, 0xA138, 0x50,  0x9FE,  0},
  {"MCU-A24",  8,  0, 0x3A8C, 0x8100,  0x7400,  0x3FFC, 0x3FFF, 0x02, 0x3FFF, 0xE0, 0x8542, 0x74,  0xE7F,  0},
  {"MCU-A25",  9,  0, 0x0F8C, 0x2900,  0x1E00,  0x13FC, 0x27FF, 0x02, 0,      0x30, 0xD31F, 0x1E,  0x3BE,  0},
  {"MCU-A26",  10, 0, 0x0D10, 0x2100,  0x1A00,  0x0FFC, 0x0FFF, 0x02, 0,      0,    0xD69D, 0x0C,  0x33E,  0},
  {"MCU-A26",  11, 1, 0x0D10, 0x2100,  0x1A00,  0x0FFC, 0x0FFF, 0x02, 0,      0,    0xD69D, 0x0C,  0x33E,  0},
  {"MCU-B11",  12, 3, 0,      0x10000, 0x200,   0,      0,      0,    2,      0,    0x8000, 0x40,  0x400,  0},
  {"MCU-B12",  13, 2, 0,      0x8000,  0x100,   0,      0,      0,    1,      0,    0xC000, 0x20,  0x200,  0},
  {"MCU-B13",  14, 1, 0,      0x4000,  0x100,   0,      0,      0,    1,      0,    0xE000, 0x10,  0x100,  0},
  {"MCU-A27",  15, 0, 0x3C10, 0x8100,  0x7600,  0x3FFC, 0x3FFF, 0x02, 0x3FFF, 0x30, 0x7ACC, 0x3A,  0x1D8,  0},
  {"MCU-B14",  16, 0, 0x7801, 0x7800,  0xF0,    0,      0,      0,    0,      0,    0x8000, 0x1E0, 0x1E0,  0},
  {"MCU-B15",  17, 0, 0,      0x10000, 0x200,   0,      0,      0,    0,      0,    0x8000, 0x400, 0x400,  0},
  {"MCU-A31",  18, 0, 0x0D10, 0x2100,  0x1A00,  0x0FFC, 0x0FFF, 0x02, 0,      0,    0xD69D, 0x0C,  0x33E,  0},
  {"MCU-A32",  19, 0, 0x3404, 0x4000,  0x3400,  0x3FFB, 0x3FFF, 0x02, 0,      0,    0xD000, 0xD0,  0xD0,   0},
  {"MCU-B16",  20, 0, 0x0D10, 0x20000, 0x400,   0,      0,      0,    0,      0,    0,      0x80,  0x800,  0},
  {"MCU-B17",  21, 0, 0x0D10, 0x40000, 0x800,   0,      0,      0,    0,      0,    0,      0x100, 0x1000, 0},
}};

// Group 18 has no model row; its variant base is stored as 21, its own family's row.
constexpr std::array<ProtocolGroupRecord, kProtocolGroupCount> kStaticGroups{{
  // family   grp core boot VID  boot PID  id0   id1   v2    v3   base vidx timing proc packet
  {"PRAXOR",   0, 0, kBootVendorId, 0x7300, 0x00, 0x01, 0x00, 0x00, 0,  0,  0, 0,  8,  nullptr, nullptr},
  {"MCU-A41",  1, 0, kBootVendorId, 0x7400, 0x00, 0x02, 0x00, 0x00, 2,  2,  2, 1,  8,  nullptr, nullptr},
  {"MCU-A42",  2, 0, kBootVendorId, 0x7500, 0x00, 0x03, 0x00, 0x00, 4,  4,  3, 2,  8,  nullptr, nullptr},
  {"MCU-A43",  3, 0, kBootVendorId, 0x7600, 0x00, 0x04, 0x00, 0x00, 5,  5,  0, 3,  8,  nullptr, nullptr},
  {"MCU-A44",  4, 0, kBootVendorId, 0x7700, 0x00, 0x05, 0x00, 0x00, 6,  6,  2, 4,  8,  nullptr, nullptr},
  {"MCU-A45",  5, 0, kBootVendorId, 0x7500, 0x00, 0x06, 0x00, 0x00, 7,  7,  3, 5,  8,  nullptr, nullptr},
  {"MCU-A46",  6, 0, kBootVendorId, 0x75F0, 0x00, 0x07, 0x00, 0x00, 8,  8,  4, 6,  8,  nullptr, nullptr},
  {"MCU-A25",  7, 0, kBootVendorId, 0x7700, 0x00, 0x08, 0x00, 0x00, 9,  9,  2, 7,  8,  nullptr, nullptr},
  {"MCU-A26",  8, 0, kBootVendorId, 0x7800, 0x00, 0x09, 0x00, 0x00, 10, 10, 2, 8,  8,  nullptr, nullptr},
  {"MCU-B11",  9, 1, kBootVendorId, 0x7900, 0x20, 0x01, 0x00, 0x03, 12, 12, 2, 9,  64, nullptr, nullptr},
  {"MCU-B12", 10, 1, kBootVendorId, 0x7900, 0x20, 0x01, 0x00, 0x02, 13, 13, 2, 9,  64, nullptr, nullptr},
  {"MCU-B13", 11, 1, kBootVendorId, 0x7900, 0x20, 0x01, 0x00, 0x01, 14, 14, 2, 9,  64, nullptr, nullptr},
  {"MCU-A27", 12, 0, kBootVendorId, 0x7B00, 0x00, 0x0A, 0x00, 0x00, 15, 15, 0, 10, 64, nullptr, nullptr},
  {"MCU-B14", 13, 1, kBootVendorId, 0x7010, 0x20, 0x02, 0x00, 0x00, 16, 16, 5, 9,  64, nullptr, nullptr},
  {"MCU-B15", 14, 1, kBootVendorId, 0x7040, 0x20, 0x03, 0x00, 0x00, 17, 17, 5, 9,  64, nullptr, nullptr},
  {"MCU-A31", 15, 0, kBootVendorId, 0x7050, 0x00, 0x0B, 0x00, 0x00, 18, 18, 2, 8,  8,  nullptr, nullptr},
  {"MCU-A32", 16, 2, kBootVendorId, 0x7110, 0x00, 0x0C, 0x00, 0x00, 19, 19, 6, 11, 64, nullptr, nullptr},
  {"MCU-B16", 17, 1, kBootVendorId, 0x7120, 0x20, 0x03, 0x00, 0x00, 20, 20, 5, 9,  64, nullptr, nullptr},
  {"MCU-B17", 18, 1, kBootVendorId, 0x7140, 0x20, 0x03, 0x00, 0x00, 21, 21, 5, 9,  64, nullptr, nullptr},
}};

// Each row is {erase-step wait, packet wait} in milliseconds, chosen by a group's timingRow: group
// 13 has row 5, so 11 ms per erase step and 8 ms per packet.
constexpr std::array<IspTiming, kIspTimingRowCount> kTimings{{
    {17, 1}, {50, 1}, {11, 1}, {30, 1}, {38, 1}, {11, 8}, {11, 16},
}};
// clang-format on

std::array<ProtocolGroupRecord, kProtocolGroupCount> MakeGroups() {
  // The static rows leave both pointers null; this fills each variant pointer from variantBase and
  // leaves image null.
  auto groups = kStaticGroups;
  for (ProtocolGroupRecord& g : groups) g.variant = &kVariants[g.variantBase];
  return groups;
}

std::array<ProtocolGroupRecord, kProtocolGroupCount>& Groups() {
  // Built on the first call and shared by every caller; writes through the returned reference last
  // until ResetProtocolGroupTable.
  static std::array<ProtocolGroupRecord, kProtocolGroupCount> groups = MakeGroups();
  return groups;
}

}  // namespace

// The constant tables are handed out read-only; only the group records can be written.
std::span<const ChipModelRow> ChipModelTable() { return kModels; }
std::span<const ChipVariant> ChipVariantTable() { return kVariants; }
std::span<const IspTiming> IspTimingTable() { return kTimings; }
std::span<ProtocolGroupRecord> ProtocolGroupTable() { return Groups(); }

ProtocolGroupRecord& GroupRecord(int group) {
  assert(group >= 0 && group < kProtocolGroupCount);
  return Groups()[static_cast<size_t>(group)];
}

// Assigns a fresh copy over the same static array, so references and spans taken earlier stay
// valid and see the restored contents.
void ResetProtocolGroupTable() { Groups() = MakeGroups(); }

std::optional<int32_t> FindProtocolGroup(std::string_view modelName) {
  // Exact string_view comparison: case and length must match, so "mcu-a10" and "MCU-A1" find
  // nothing while "MCU-A10" gives 2.
  for (const ChipModelRow& row : kModels)
    if (row.name == modelName) return row.group;
  return std::nullopt;
}

int32_t GetProtocolGroup(std::string_view modelName) {
  // An unknown name gives 0, the same group as "MCU-A01", so callers that must tell the two apart
  // use FindProtocolGroup.
  return FindProtocolGroup(modelName).value_or(0);
}

const ChipVariant* SelectVariant(int group, uint8_t versionByte) {
  ProtocolGroupRecord& record = GroupRecord(group);
  // The sum is unsigned, so even 255 + 255 cannot overflow: group 1 (base 2) with version byte 1
  // gives row 3, the MCU-A41 row whose variantOffset is 1.
  const unsigned row = unsigned{record.variantBase} + versionByte;
  // A row past the table leaves the record untouched: group 18 (base 21) with version byte 1 gives
  // 22 and nullptr.
  if (row >= kVariants.size()) return nullptr;
  // Both run-time fields are written together, so after a selection variantIndex names the row
  // that variant points at.
  record.variantIndex = static_cast<uint8_t>(row);
  record.variant = &kVariants[row];
  return record.variant;
}

}  // namespace praxor
