/*
 * Finds or creates the per-user temporary folder and vets it through a descriptor opened without
 * following links: owner and permission bits come from that descriptor, not from the path. The
 * tree removal walks folders through descriptors with fstatat, openat and unlinkat relative to the
 * parent, so a link met anywhere is unlinked as an entry and never entered. Errors go out as text
 * through an optional pointer, with false or std::nullopt as the result.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace praxor {
namespace {

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Empties the folder open as `fd` (which this call takes over) without following any link.
bool RemoveContents(int fd, const std::string& where, std::string* error) {
  // fdopendir takes over fd on success; on failure it is closed here, so the caller never closes
  // it.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return Fail(error, "Cannot read the folder " + where + ": " + ErrnoText(err));
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = where + "/" + name;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so it falls to unlinkat below instead of being
    // descended into. An entry already gone (ENOENT) is skipped.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      ok = Fail(error, "Cannot remove " + path + ": " + ErrnoText(errno));
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // Opened relative to this folder's descriptor; the recursive call owns and closes `child`.
      const int child =
          ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ok = Fail(error, "Cannot remove " + path + ": " + ErrnoText(errno));
        break;
      }
      if (!RemoveContents(child, path, error)) {
        ok = false;
        break;
      }
    }
    // A folder can be removed only after its contents, hence AT_REMOVEDIR after the recursion; the
    // first error stops the walk and closedir still closes the descriptor.
    if (::unlinkat(::dirfd(dir), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      ok = Fail(error, "Cannot remove " + path + ": " + ErrnoText(errno));
      break;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

TempFolderEnvironment CurrentTempFolderEnvironment() {
  // The effective user id: the folder must belong to the user the process acts as.
  return TempFolderEnvironment{EnvText("XDG_RUNTIME_DIR"), EnvText("TMPDIR"),
                               static_cast<uint32_t>(::geteuid())};
}

std::optional<std::filesystem::path> PrivateTempFolder(const TempFolderEnvironment& env,
                                                       std::string* error) {
  std::filesystem::path base = "/tmp";
  // Relative values are ignored; runtimeDir "" with tmpDir "/var/tmp" and uid 1000 gives
  // "/var/tmp/praxor-isp-1000".
  if (!env.runtimeDir.empty() && env.runtimeDir.front() == '/') {
    base = env.runtimeDir;
  } else if (!env.tmpDir.empty() && env.tmpDir.front() == '/') {
    base = env.tmpDir;
  }
  const std::filesystem::path folder = base / ("praxor-isp-" + std::to_string(env.uid));
  const std::string name = folder.string();

  // An existing folder (EEXIST) is accepted here because every check below applies to it too.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(error, "Cannot create the temporary folder " + name + ": " + ErrnoText(errno));
    return std::nullopt;
  }
  // Everything is judged on the opened folder itself, so nothing can be swapped in between.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    // O_NOFOLLOW makes open fail on a link; lstat only chooses the message.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      Fail(error, "The temporary folder " + name + " is a symbolic link; it is not used.");
    } else if (err == ENOTDIR) {
      Fail(error, "The temporary folder " + name + " is not a folder; it is not used.");
    } else {
      Fail(error, "Cannot open the temporary folder " + name + ": " + ErrnoText(err));
    }
    return std::nullopt;
  }
  struct stat st {};
  const bool statOk = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!statOk) {
    Fail(error, "Cannot open the temporary folder " + name + ": " + ErrnoText(errno));
    return std::nullopt;
  }
  // The uid compared is env.uid, not read from the process, so tests can pass any user.
  if (st.st_uid != env.uid) {
    Fail(error, "The temporary folder " + name + " belongs to another user; it is not used.");
    return std::nullopt;
  }
  // Any group or other permission bit refuses the folder; mode 0755 is reported as "(mode 0755)".
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Fail(error, "The temporary folder " + name + " is open to other users (mode " + mode +
                    "); it is not used.");
    return std::nullopt;
  }
  return folder;
}

std::optional<std::filesystem::path> PrivateTempFolder(std::string* error) {
  return PrivateTempFolder(CurrentTempFolderEnvironment(), error);
}

bool DeleteFolderTree(const std::filesystem::path& path, std::string* error) {
  const std::string name = path.string();
  // An empty path is refused before it reaches lstat.
  if (name.empty()) return Fail(error, "No folder to remove.");
  struct stat st {};
  // lstat, not stat, so a link at the top is unlinked below rather than its target's tree removed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return Fail(error, "Cannot remove " + name + ": " + ErrnoText(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW refuses a link put in the folder's place after the lstat.
    if (fd < 0) return Fail(error, "Cannot remove " + name + ": " + ErrnoText(errno));
    if (!RemoveContents(fd, name, error)) return false;
    if (::rmdir(path.c_str()) != 0) {
      return Fail(error, "Cannot remove " + name + ": " + ErrnoText(errno));
    }
    return true;
  }
  // Files, links and anything else that is no folder are unlinked; one that vanished meanwhile
  // counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Fail(error, "Cannot remove " + name + ": " + ErrnoText(errno));
  }
  return true;
}

}  // namespace praxor
