// The per-user private temporary folder T and a tree removal that never follows a symbolic link.
//
// The settings package is written to T and unpacked beside it at every start. A folder every user
// can write to (/tmp itself) would let another local user plant or redirect those files, so T is
// a folder of our own: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, plus "praxor-isp-<uid>",
// created with mode 0700 and refused when it is a symbolic link, belongs to another user or can
// be opened by other users.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace praxor {

// Where T is looked for; the environment in production, anything in tests.
struct TempFolderEnvironment {
  std::string runtimeDir;  // $XDG_RUNTIME_DIR (ignored unless absolute)
  std::string tmpDir;      // $TMPDIR (ignored unless absolute)
  uint32_t uid = 0;        // the user T must belong to
};

TempFolderEnvironment CurrentTempFolderEnvironment();

// T, created when missing. std::nullopt and *error when it cannot be had safely.
std::optional<std::filesystem::path> PrivateTempFolder(const TempFolderEnvironment& env,
                                                       std::string* error = nullptr);
std::optional<std::filesystem::path> PrivateTempFolder(std::string* error = nullptr);

// Removes `path` with everything below it. A symbolic link, at the top or anywhere inside, is
// removed itself and never followed. A path that does not exist counts as removed.
bool DeleteFolderTree(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace praxor
