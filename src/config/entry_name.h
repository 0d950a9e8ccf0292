// The rules for turning a zip entry's name into a place inside the extraction folder. "/" and
// "\" are both separators. A name that could land outside the folder is refused: an absolute
// name, a drive letter, a ".." part, a NUL byte, or more than kMaxEntryDepth levels (a tree that
// deep could not even be removed again with one open handle per level).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace praxor {

inline constexpr std::size_t kMaxEntryDepth = 64;

// The archive's name bytes as UTF-8 with "/" separators. Bytes that are not UTF-8 are taken as
// Latin-1, so every name becomes a valid file name.
std::string NormaliseEntryName(std::string_view raw);

// True for a folder entry: the name ends with a separator.
bool IsFolderEntryName(std::string_view name);

// Why `name` must not be extracted, or "" when it is safe.
std::string UnsafeEntryNameReason(std::string_view name);

// The relative output path of a safe name: every part, or with `ignorePaths` only the last.
// Empty when the name holds no file name at all.
std::filesystem::path EntryOutputPath(std::string_view name, bool ignorePaths);

}  // namespace praxor
