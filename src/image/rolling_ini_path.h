// Where the rolling-code INI file of a firmware file lives: beside it, named after its title.
#pragma once

#include <string>
#include <string_view>

namespace praxor {

// The file name without its folder and without its last extension: "fw" for "/x/fw.hex", "fw"
// for "C:\a.b\fw". The folder ends at the last '/'; a path without any '/' is taken as a
// Windows-style path whose folder ends at the last '\'.
std::string FileTitle(std::string_view fullPath);

// The folder of `fullPath` (separator included, nothing when there is none) followed by
// "<fileTitle>.INI". When that file does not exist but the folder holds one whose name differs
// only in letter case ("fw.ini"), that one is returned.
std::string RollingIniPath(std::string_view fullPath, std::string_view fileTitle);

}  // namespace praxor
