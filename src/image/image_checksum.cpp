/*
 * Sums an image's first bytes into a 16-bit checksum, either byte by byte or in little-endian
 * words depending on the core kind, and formats the captions that show the sum.
 */
#include "image/image_checksum.h"

#include <algorithm>
#include <cstdio>

#include "engine/chip_tables.h"

namespace praxor {
namespace {

std::string Caption(const char* prefix, uint16_t checksum) {
  char text[48];
  // %.4X gives four uppercase hex digits with zero padding; 0x0604 becomes "0604".
  std::snprintf(text, sizeof text, "%s%.4X", prefix, static_cast<unsigned>(checksum));
  return text;
}

}  // namespace

ChecksumKind ChecksumKindForCore(int32_t coreKind) {
  // Every core kind other than kCoreHexWordSum gets a byte sum.
  return coreKind == kCoreHexWordSum ? ChecksumKind::kWordSum : ChecksumKind::kByteSum;
}

uint16_t ComputeImageChecksum(std::span<const uint8_t> bytes, ChecksumKind kind, int64_t length) {
  const std::size_t n =
      static_cast<std::size_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(bytes.size())));
  uint32_t sum = 0;
  if (kind == ChecksumKind::kByteSum) {
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  } else {
    for (std::size_t i = 0; i < n; i += 2)
      sum += bytes[i] + (i + 1 < n ? uint32_t{bytes[i + 1]} << 8 : 0u);
  }
  // The cast keeps the low 16 bits, which is the sum modulo 65,536.
  return static_cast<uint16_t>(sum);
}

std::string KmfChecksumCaption(uint16_t checksum) {
  return Caption("KMF Check Sum : ", checksum);
}

std::string HexBinChecksumCaption(ImageFileType type, uint16_t checksum) {
  switch (type) {
    case ImageFileType::kHex:
      return Caption("HEX File Check Sum : ", checksum);
    case ImageFileType::kBin:
      return Caption("Bin File Check Sum : ", checksum);
    case ImageFileType::kNone:
      break;
  }
  return {};
}

}  // namespace praxor
