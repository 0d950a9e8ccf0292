/*
 * Folder creation, DOS time conversion and a case-blind path lookup used by the package
 * extraction. MatchPathNoCase walks the relative path one part at a time against the real file
 * system. FindPathNoCase wraps it and accepts only a fully matched path with no ".." part.
 */
#include "config/folder_ops.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace praxor {
namespace {

// Only ASCII A-Z are folded; all other bytes, including UTF-8 ones, must match exactly, and names
// of different lengths never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::vector<std::string_view> SplitPath(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool CreateFolder(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // An existing path is accepted only as a folder; an existing file gives false and is left
  // untouched.
  if (std::filesystem::exists(path, ec)) return std::filesystem::is_directory(path, ec);
  std::filesystem::create_directories(path, ec);
  return !ec && std::filesystem::is_directory(path, ec);
}

bool CreateFilePath(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() || CreateFolder(parent);
}

std::optional<std::time_t> DosDateTimeToTime(uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  std::tm tm{};
  // The DOS year counts from 1980 and tm_year from 1900, hence the + 80; DOS stores seconds
  // halved, hence the * 2.
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59) {
    return std::nullopt;
  }
  tm.tm_isdst = -1;  // local time, daylight saving as it applied on that day
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

bool SetFileTime(const std::filesystem::path& path, uint32_t dosDateTime) {
  const std::optional<std::time_t> t = DosDateTimeToTime(dosDateTime);
  if (!t) return false;
  // UTIME_OMIT leaves the access time as it is, and the second entry sets the modification time in
  // whole seconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {*t, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::filesystem::path MatchPathNoCase(const std::filesystem::path& root, std::string_view relative,
                                      bool* complete) {
  std::filesystem::path current = root;
  bool found = true;
  std::error_code ec;
  for (std::string_view part : SplitPath(relative)) {
    if (part == ".") continue;
    if (found && part != "..") {
      std::filesystem::path exact = current / part;
      // symlink_status makes a dangling link count as present, so it is taken as the exact match
      // instead of being searched for.
      if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) {
        current = std::move(exact);
        continue;
      }
      std::vector<std::string> matches;
      for (std::filesystem::directory_iterator it(current, ec), end; !ec && it != end;
           it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (EqualNoCase(name, part)) matches.push_back(std::move(name));
      }
      if (!matches.empty()) {
        // When several names match without regard to case, such as "A" and "a", the smallest by
        // byte order is chosen, so the result does not depend on directory order.
        current /= *std::min_element(matches.begin(), matches.end());
        continue;
      }
    }
    // Once a part fails, and for any ".." part, this and every later part is appended as written
    // without looking at the disk.
    found = false;
    current /= part;
  }
  if (complete) *complete = found;
  return current;
}

std::optional<std::filesystem::path> FindPathNoCase(const std::filesystem::path& root,
                                                    std::string_view relative) {
  const std::vector<std::string_view> parts = SplitPath(relative);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
  bool complete = false;
  std::filesystem::path path = MatchPathNoCase(root, relative, &complete);
  if (!complete) return std::nullopt;
  return path;
}

}  // namespace praxor
