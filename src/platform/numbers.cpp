/*
 * Parses decimal or "0x" hexadecimal integers into 32 or 64 bits with one template that works on
 * the unsigned type, so overflow and negation wrap, then casts the bits to the signed result.
 */
#include "platform/numbers.h"

#include "platform/ascii.h"

namespace praxor {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Refuses any HexDigitValue result at or above `base`, so in decimal "12a" stops after "12".
int DigitValue(char c, unsigned base) {
  const int value = HexDigitValue(c);
  return (value >= 0 && static_cast<unsigned>(value) < base) ? value : -1;
}

// Unsigned arithmetic so that overflow wraps instead of being undefined.
template <typename Unsigned>
Unsigned ParseWrapping(std::string_view text, bool* ok) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  unsigned base = 10;
  // Needs a character after the '0' to test for 'x'; "0x" alone switches to hexadecimal, reads no
  // digit and yields 0 with *ok false.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;  // "0x" promises hexadecimal digits; without one nothing was read
  }
  Unsigned value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    value = static_cast<Unsigned>(value * base + static_cast<Unsigned>(digit));
    any = true;
  }
  if (ok) *ok = any;
  if (!any) return 0;
  // "-5" reads 5 and gives 0 - 5, whose bits cast to int32_t are -5; "4294967297" wraps to 1 in 32
  // bits.
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

}  // namespace

int32_t parseIntEx(std::string_view text, bool* ok) {
  return static_cast<int32_t>(ParseWrapping<uint32_t>(text, ok));
}

int64_t parseIntEx64(std::string_view text, bool* ok) {
  return static_cast<int64_t>(ParseWrapping<uint64_t>(text, ok));
}

}  // namespace praxor
