// Number texts as the configuration files write them: decimal, or hexadecimal behind "0x".
#pragma once

#include <cstdint>
#include <string_view>

namespace praxor {

// Leading blanks are skipped, then an optional sign, then "0x"/"0X" selects hexadecimal
// (otherwise decimal); reading stops at the first character that is no digit of the number.
// Yields 0 when no digit is read; *ok (when given) says whether one was. Overflow wraps as the
// platform's conversion does (two's complement of the low bits).
int32_t parseIntEx(std::string_view text, bool* ok = nullptr);
int64_t parseIntEx64(std::string_view text, bool* ok = nullptr);

}  // namespace praxor
