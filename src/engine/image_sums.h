// The two checksums the sequences compare with what the chip reports.
#pragma once

#include <cstdint>
#include <span>

namespace praxor {

// Sum of the bytes (each 0..255), kept to its low 16 bits: the chip's answer carries 16 bits.
uint16_t ByteSum16(std::span<const uint8_t> bytes);

// 16-bit sum of the little-endian 16-bit words of the bytes. An odd last byte counts as the
// low byte of a word whose high byte is 0.
uint16_t WordSum16(std::span<const uint8_t> bytes);

}  // namespace praxor
