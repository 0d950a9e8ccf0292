// The firmware image the window holds and every run programs: a flat copy of the chip's program
// memory, index = byte address (8-bit chips: word address times 2, low byte first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/chip_tables.h"

namespace praxor {

enum class ImageFileType : uint8_t { kNone, kHex, kBin };

struct FirmwareImage {
  // Exactly kFlashBytes; a fixed array so no reader can ever size it differently.
  std::array<uint8_t, kFlashBytes> flash{};
  // Meaningful bytes from index 0. For a KMF file loaded through the dialog this includes the
  // 256-byte header (the Start action takes it off); for HEX/BIN it is the variant's image size.
  int32_t dataLength = 0;
  uint16_t checksum = 0;
  ImageFileType fileType = ImageFileType::kNone;
  std::string chipModelName;   // UTF-8; the model chosen when the file was loaded
  std::string rollingIniPath;  // UTF-8; the rolling-code INI file that goes with the file
  bool loaded = false;

  std::span<uint8_t> bytes() { return flash; }
  std::span<const uint8_t> bytes() const { return flash; }
};

// Unprogrammed bytes read 0x00 on the chips of groups 13 and 14 and 0xFF on every other group.
uint8_t FillByteForGroup(int group);
void FillImage(FirmwareImage& image, int group);

}  // namespace praxor
