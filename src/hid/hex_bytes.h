// Byte strings as hexadecimal text, the form the virtual HID bus carries them in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace praxor {

// Two lower-case digits per byte, no separators.
std::string HexEncode(std::span<const uint8_t> bytes);

// Pairs of hex digits of either case, no separators; std::nullopt for an odd length or any
// other character.
std::optional<std::vector<uint8_t>> HexDecode(std::string_view text);

}  // namespace praxor
