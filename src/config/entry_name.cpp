/*
 * Normalises, checks and maps zip entry names. Parts splits a name on either separator and drops
 * empty and "." parts. The safety check and the output-path builder both use it, so "a//./b" is
 * judged and written as the two parts a and b.
 */
#include "config/entry_name.h"

#include <algorithm>
#include <vector>

#include "platform/utf16.h"

namespace praxor {
namespace {

std::vector<std::string_view> Parts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs up to i == size so that the last part, after the final separator, is pushed too.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      const std::string_view part = name.substr(start, i - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string NormaliseEntryName(std::string_view raw) {
  std::string name;
  if (IsValidUtf8(raw)) {
    name.assign(raw);
  } else {
    for (unsigned char c : raw) {
      if (c < 0x80) {
        name.push_back(static_cast<char>(c));
      } else {
        // Each non-ASCII byte is encoded as its Latin-1 code point in two UTF-8 bytes, so 0xE9
        // gives 0xC3 0xA9.
        name.push_back(static_cast<char>(0xC0 | (c >> 6)));
        name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool IsFolderEntryName(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string UnsafeEntryNameReason(std::string_view name) {
  const std::string quoted = "The entry \"" + std::string(name) + "\"";
  if (name.find('\0') != std::string_view::npos) return quoted + " has a NUL byte in its name.";
  const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
  // A letter followed by a colon, such as "C:x", is refused even without a separator after it.
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  const std::vector<std::string_view> parts = Parts(name);
  const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (absolute || drive || climbs) {
    return quoted + " would be written outside the extraction folder.";
  }
  // Depth counts only the parts left after empty and "." ones are dropped, so 65 real parts are
  // refused and 64 are accepted.
  if (parts.size() > kMaxEntryDepth) {
    return quoted + " is nested more than " + std::to_string(kMaxEntryDepth) + " folders deep.";
  }
  return "";
}

std::filesystem::path EntryOutputPath(std::string_view name, bool ignorePaths) {
  const std::vector<std::string_view> parts = Parts(name);
  std::filesystem::path out;
  if (parts.empty()) return out;
  if (ignorePaths) return std::filesystem::path(parts.back());
  for (std::string_view part : parts) out /= part;
  return out;
}

}  // namespace praxor
