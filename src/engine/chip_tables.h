// The static chip knowledge: which protocol group a chip model belongs to, what each group's boot
// loader looks like, the flash layouts (variants) and the two waits of each timing row. Models
// that share a boot loader, flash geometry and command sequence share one group; the boot
// loader's firmware version picks the variant at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace praxor {

inline constexpr int kChipModelCount = 37;
inline constexpr int kProtocolGroupCount = 19;
inline constexpr int kChipVariantCount = 22;
inline constexpr int kIspTimingRowCount = 7;
inline constexpr uint16_t kBootVendorId = 0x7C3D;
// The firmware image covers the largest program memory of any variant: 262,144 bytes.
inline constexpr std::size_t kFlashBytes = 0x40000;

// Core kinds: how images of a group are stored and summed.
enum CoreKind : int32_t {
  kCoreKmf = 0,         // 8-bit, KMF file
  kCoreHexWordSum = 1,  // 32-bit, HEX/BIN, 16-bit word-sum checksum
  kCoreHexByteSum = 2,  // 8-bit, HEX/BIN, byte-sum checksum
};

struct ChipModelRow {
  int32_t group;
  std::string_view name;
};

// One flash layout. Word addresses count 16-bit words of the image; byte counts count bytes.
struct ChipVariant {
  std::string_view familyName;
  uint8_t rowNumber;
  uint8_t variantOffset;  // the boot loader's version byte that selects this row
  uint32_t versionWord;   // word address of the 4-byte firmware-version stamp in the image
  uint32_t imageBytes;    // size of the image area
  uint32_t verifyBytes;   // image bytes, from 0, that the verify checksum covers
  uint32_t codeOptionWord;
  uint32_t lastWord;
  uint16_t securityMask;
  uint16_t extra;  // 32-bit parts: erase-step multiplier; 8-bit parts: last word or 0
  uint16_t crystalMask;
  uint16_t blankChecksum;  // what Get Check Sum answers for an erased chip
  uint16_t eraseCount;
  uint16_t programPackets;
  uint16_t eraseStart;
};

struct ProtocolGroupRecord {
  std::string_view familyName;
  int32_t index;
  int32_t coreKind;
  uint16_t bootVid;
  uint16_t bootPid;
  uint8_t idByte0;
  uint8_t idByte1;
  uint8_t versionByte2;  // run time (static expected value for the 32-bit groups)
  uint8_t versionByte3;  // run time (static expected value for the 32-bit groups)
  uint8_t variantBase;
  uint8_t variantIndex;  // run time: variantBase + the version byte
  int32_t timingRow;
  int32_t procedureSelector;
  int32_t packetSize;  // HID payload, 8 or 64
  const ChipVariant* variant;  // run time: the selected layout (statically the first)
  uint8_t* image;              // run time: flash bytes of the image being programmed
};

struct IspTiming {
  int32_t eraseStepWaitMs;
  int32_t packetWaitMs;
};

std::span<const ChipModelRow> ChipModelTable();
std::span<const ChipVariant> ChipVariantTable();
std::span<const IspTiming> IspTimingTable();

// The process-wide group records; the device procedures write their run-time fields.
std::span<ProtocolGroupRecord> ProtocolGroupTable();
ProtocolGroupRecord& GroupRecord(int group);  // group must be 0..18
// Puts every record back to its static contents (tests, and a fresh start).
void ResetProtocolGroupTable();

// Exact, case-sensitive, whole-name match; the first row wins; 0 when no row matches.
int32_t GetProtocolGroup(std::string_view modelName);
// The same search, but std::nullopt for a name no row carries (callers that must refuse it).
std::optional<int32_t> FindProtocolGroup(std::string_view modelName);

// Points the group at variant (variant base + versionByte). Returns the variant, or nullptr
// (and changes nothing) when that row lies past the table.
const ChipVariant* SelectVariant(int group, uint8_t versionByte);

}  // namespace praxor
