/*
 * Both sums add into 32 bits and keep the low 16; bytes 01 02 03 give ByteSum16 6 and WordSum16
 * 0x0201 + 0x03 = 0x0204.
 */
#include "engine/image_sums.h"

namespace praxor {

uint16_t ByteSum16(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint16_t>(sum);
}

uint16_t WordSum16(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8;
  if (i < bytes.size()) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

}  // namespace praxor
