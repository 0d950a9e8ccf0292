// UTF-16LE <-> UTF-8 that loses nothing: an unpaired surrogate becomes the three-byte sequence
// of its code unit (the "WTF-8" convention) and goes back to the same code unit, so a file that
// is read and written again keeps every byte even when it is not well-formed UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace praxor {

// `bytes` holds little-endian code units without a byte-order mark; an odd last byte is ignored.
std::string Utf16LeToUtf8(std::string_view bytes);
// The inverse of Utf16LeToUtf8. A byte that starts no valid sequence is written as U+FFFD.
std::string Utf8ToUtf16Le(std::string_view text);
// True when `text` is well-formed UTF-8 (surrogate code points are refused).
bool IsValidUtf8(std::string_view text);

}  // namespace praxor
