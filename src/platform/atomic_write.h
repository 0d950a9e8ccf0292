// Replacing a file so that a crash or a kill at any moment leaves either the old contents or the
// new ones, never a mixture or an empty file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace praxor {

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to the disk, renames it
// over `path` and flushes the folder. An existing file keeps its permission bits; a symbolic link
// is followed so that the file it names is replaced, not the link. false (and *error) on failure,
// with `path` untouched. Temporary files that killed writers left beside `path` more than a
// minute ago are removed.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr);

}  // namespace praxor
