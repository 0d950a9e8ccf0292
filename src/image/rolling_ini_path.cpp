#include "image/rolling_ini_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ascii.h"

namespace praxor {
namespace {

std::size_t FolderEnd(std::string_view path) {
  std::size_t sep = path.rfind('/');
  if (sep == std::string_view::npos) sep = path.rfind('\\');
  return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

std::string FileTitle(std::string_view fullPath) {
  std::string_view name = fullPath.substr(FolderEnd(fullPath));
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string RollingIniPath(std::string_view fullPath, std::string_view fileTitle) {
  const std::string folder(fullPath.substr(0, FolderEnd(fullPath)));
  const std::string name = std::string(fileTitle) + ".INI";
  std::string exact = folder + name;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  // Linux names are case-sensitive where the files' authors did not expect it; the smallest
  // matching name wins so that the choice does not depend on the folder's order.
  std::string best;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (EqualsIgnoringAsciiCase(candidate, name) && (best.empty() || candidate < best))
      best = candidate;
  }
  return best.empty() ? exact : folder + best;
}

}  // namespace praxor
