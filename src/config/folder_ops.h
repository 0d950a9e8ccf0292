// Folder and file-time helpers of the package extraction, and the letter-case-blind lookup that
// lets "UISettings.ini", the bitmaps and the firmware files be found whatever case the archive
// gave their names.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

namespace praxor {

// Creates `path` and every missing parent. True when it exists as a folder afterwards; false for
// an empty path or when a file stands in the way.
bool CreateFolder(const std::filesystem::path& path);
// Creates every missing parent folder of the file `path`.
bool CreateFilePath(const std::filesystem::path& path);

// A zip entry's DOS date and time (date in the high 16 bits) read as local time. std::nullopt
// for a field out of range (month 0, hour 24, ...).
std::optional<std::time_t> DosDateTimeToTime(uint32_t dosDateTime);
// Sets the modification time of `path` (a link is not followed); the access time stays.
bool SetFileTime(const std::filesystem::path& path, uint32_t dosDateTime);

// `relative` ("/" or "\" separated) under `root`, each name matched exactly when such a name
// exists and otherwise without regard to ASCII letter case (the first match in name order); the
// parts from the first one that matches nothing on are taken as written. *complete (when given)
// says whether every part matched. This is how the extraction treats names like a file system
// that ignores letter case: "Settings/a" and "SETTINGS/b" land in one folder.
std::filesystem::path MatchPathNoCase(const std::filesystem::path& root, std::string_view relative,
                                      bool* complete = nullptr);

// The existing file or folder MatchPathNoCase finds; std::nullopt when some part of it is not
// there, or when it climbs out of `root` with "..".
std::optional<std::filesystem::path> FindPathNoCase(const std::filesystem::path& root,
                                                    std::string_view relative);

}  // namespace praxor
