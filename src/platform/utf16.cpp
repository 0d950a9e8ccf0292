/*
 * Converts between UTF-16LE bytes and UTF-8 text without losing unpaired surrogates. Utf16LeToUtf8
 * joins a high unit and a directly following low unit into one code point. Every other unit goes
 * through AppendUtf8 as its own value, so a lone surrogate becomes a three-byte sequence.
 * Utf8ToUtf16Le decodes leniently, so those surrogate sequences are accepted, and it splits code
 * points from 0x10000 upward back into pairs. IsValidUtf8 runs the same decoder in strict mode.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace praxor {
namespace {

// The byte count follows the code point: below 0x80 one byte, below 0x800 two, below 0x10000
// three, else four. For example, U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The low byte is written first, so 0xFFFD becomes FD FF.
void AppendUnit(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

bool IsHighSurrogate(uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one sequence at text[i]; returns its length, 0 when none starts there. Surrogate code
// points are decoded too (they come from unpaired code units); `strict` refuses them.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, uint32_t& cp, bool strict) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = byte(i);
  std::size_t length = 0;
  uint32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // The lead byte fixes the length and the payload bits. min is the smallest value that length
    // may carry, so an overlong C0 80 decodes to 0, which is below 0x80, and is refused.
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused, so nothing past text.size() is read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // F4 90 80 80 decodes to 0x110000, which is outside Unicode, and is refused.
  if (cp < min || cp > 0x10FFFF) return 0;
  if (strict && cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t k) {
    return uint32_t{static_cast<uint8_t>(bytes[2 * k])} |
           uint32_t{static_cast<uint8_t>(bytes[2 * k + 1])} << 8;
  };
  for (std::size_t k = 0; k < units; ++k) {
    const uint32_t u = unit(k);
    // A high unit pairs only with a low unit right after it. For example, D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (IsHighSurrogate(u) && k + 1 < units && IsLowSurrogate(unit(k + 1))) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else {
      AppendUtf8(out, u);  // a lone surrogate keeps its own value
    }
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, i, cp, /*strict=*/false);
    if (length == 0) {
      // A byte that starts no valid sequence yields one U+FFFD unit, and decoding resumes at the
      // next byte. So each byte of a broken sequence can give its own replacement.
      AppendUnit(out, 0xFFFD);
      ++i;
      continue;
    }
    i += length;
    // This is the inverse of the pairing in Utf16LeToUtf8. Code points taken from lone surrogates
    // fall to the else branch and come back as their own unit.
    if (cp >= 0x10000) {
      AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    // Strict mode also refuses surrogate code points, which Utf8ToUtf16Le accepts.
    const std::size_t length = DecodeUtf8(text, i, cp, /*strict=*/true);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace praxor
