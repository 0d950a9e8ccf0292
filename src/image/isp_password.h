// The 8-digit ISP password that KMF chips ask for before anything is erased.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/message_sink.h"

namespace praxor {

// Packed BCD: digits one and two form byte 0 (first digit in the high nibble), digits seven and
// eight byte 3.
using IspPasswordBytes = std::array<uint8_t, 4>;

inline constexpr std::string_view kPasswordEmpty = "Password should be entered!!";
inline constexpr std::string_view kPasswordTooShort = "Password should be 8 characters!!";
inline constexpr std::string_view kPasswordNotDigits = "Only 0 ~ 9 can be filled!!";

// Checks the text of the password box (UTF-8) and packs its first eight digits into `bytes`.
// A refused text gets one message (application title, no icon); `bytes` is then untouched.
// Characters after the eighth are neither examined nor used.
bool ValidateIspPassword(std::string_view text, IspPasswordBytes& bytes, MessageSink& messages);

}  // namespace praxor
