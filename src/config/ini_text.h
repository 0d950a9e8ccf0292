// Texts read from the package's INI file land in buffers of 260 characters, so a longer value is
// cut to 259 characters.
#pragma once

#include <cstddef>
#include <string>

namespace praxor {

inline constexpr std::size_t kIniTextMaxChars = 259;

// Cuts `text` (UTF-8) after kIniTextMaxChars characters, never inside a character.
std::string CutToIniBuffer(std::string text);

}  // namespace praxor
