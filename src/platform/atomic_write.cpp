/*
 * Replaces a file by writing a complete copy beside it and renaming that copy over it.
 * WriteFileAtomically resolves a symbolic link, gets a temporary file from CreateTemp and hands it
 * to WriteThrough. WriteThrough copies the old permission bits, writes and flushes the data, names
 * the file through GiveName, renames it over the target, flushes the folder and sweeps up old
 * temporaries. Named temporaries share the prefix that TempName builds, which is what
 * RemoveStaleTemps looks for.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace praxor {
namespace fs = std::filesystem;
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The moved-from object holds -1, so only one destructor closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool Fail(std::string* error, const fs::path& path, std::string_view what, int err) {
  if (error)
    *error = "cannot " + std::string(what) + " " + path.string() + ": " + std::strerror(err);
  return false;
}

// write may take only part of the data, so the rest is sent again; an interrupted call is retried,
// and any other error or a zero-byte write fails.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

fs::path FollowLinks(const fs::path& path) {
  std::error_code ec;
  // A path that is no link, or whose link cannot be resolved, is used as given.
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  const fs::path target = fs::canonical(path, ec);
  return ec ? path : target;
}

// Example: target /d/x.ini in process 42 with counter 3 gives /d/.x.ini.tmp42-3; the pid keeps
// processes apart and the atomic counter keeps threads apart.
fs::path TempName(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path name = target;
  name.replace_filename("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) +
                        "-" + std::to_string(counter++));
  return name;
}

// The file is born without a name (O_TMPFILE) and only gets one once it is complete, so a kill
// while writing leaves nothing behind. Where the file system cannot do that, a named temporary
// file is used instead.
struct TempFile {
  Fd fd;
  fs::path name;  // empty while the file is still unnamed
};

std::optional<TempFile> CreateTemp(const fs::path& target, int& err) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return TempFile{Fd(fd), {}};
  // Only a name clash is worth another name; any other error ends the attempts and its errno is
  // reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = TempName(target);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile{Fd(fd), std::move(name)};
    if (errno != EEXIST) break;
  }
  err = errno;
  return std::nullopt;
}

bool GiveName(TempFile& temp, const fs::path& target) {
  if (!temp.name.empty()) return true;
  // An unnamed file is linked into the folder through its /proc/self/fd entry, again retrying on a
  // name clash.
  const std::string proc = "/proc/self/fd/" + std::to_string(temp.fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = TempName(target);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A process killed between naming its temporary file and the rename leaves that file behind.
// Those of earlier saves are removed; the age keeps a save that is under way elsewhere safe.
void RemoveStaleTemps(const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".tmp";
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code timeError;
    if (it->last_write_time(timeError) < cutoff && !timeError) fs::remove(it->path(), timeError);
  }
}

void SyncFolder(const fs::path& target) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

bool WriteThrough(TempFile& temp, const fs::path& target, std::string_view bytes,
                  std::string* error) {
  struct stat old {};
  // Without an existing target the file keeps the mode the open gave it.
  if (::stat(target.c_str(), &old) == 0) ::fchmod(temp.fd.get(), old.st_mode & 07777);
  // The data reaches the disk before the file gets a name, so the rename can never expose a partly
  // written file.
  if (!WriteAll(temp.fd.get(), bytes) || ::fsync(temp.fd.get()) != 0)
    return Fail(error, target, "write", errno);
  if (!GiveName(temp, target)) return Fail(error, target, "write", errno);
  if (::rename(temp.name.c_str(), target.c_str()) != 0) {
    // errno is saved before unlink can change it.
    const int err = errno;
    ::unlink(temp.name.c_str());
    return Fail(error, target, "replace", err);
  }
  SyncFolder(target);
  RemoveStaleTemps(target);
  return true;
}

}  // namespace

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, std::string* error) {
  const fs::path target = FollowLinks(path);
  int err = 0;
  std::optional<TempFile> temp = CreateTemp(target, err);
  if (!temp) return Fail(error, target, "create a temporary file beside", err);
  if (WriteThrough(*temp, target, bytes, error)) return true;
  // An unnamed temporary goes away when its descriptor closes; a named one is removed here unless
  // the failed rename already removed it.
  if (!temp->name.empty() && fs::exists(temp->name)) ::unlink(temp->name.c_str());
  return false;
}

}  // namespace praxor
