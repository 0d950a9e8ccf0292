// The fixed part of the group-8 option page: the bytes of flash words 0x0F00 to 0x0FF7 that
// precede the 16-byte option block. They come from data/chip/option_page_group8.bin, built into
// the program (that file is a placeholder until the chip's real page replaces it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace praxor {

inline constexpr size_t kOptionPageBytes = 512;
inline constexpr size_t kOptionPageFixedBytes = 496;

std::span<const uint8_t, kOptionPageFixedBytes> OptionPageFixedBytes();

}  // namespace praxor
