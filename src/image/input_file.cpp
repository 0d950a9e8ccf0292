/*
 * Wraps a read-only file descriptor whose size is taken once at open. The file is read either in
 * full at an offset with readAt, or chunk by chunk from the current position with readSome. Errors
 * become "<path>: <reason>" text in an optional error string.
 */
#include "image/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace praxor {
namespace {

bool Fail(std::string* error, const std::string& path, int err) {
  if (error) *error = path + ": " + std::strerror(err);
  return false;
}

}  // namespace

std::optional<InputFile> InputFile::Open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, path, errno);
    return std::nullopt;
  }
  struct stat st {};
  // Opening a directory read-only can succeed, so fstat tells it apart; it is refused with EISDIR.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // When fstat fails, st stays zeroed, so S_ISDIR is false and errno from fstat is reported.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    Fail(error, path, err);
    return std::nullopt;
  }
  return InputFile(fd, static_cast<int64_t>(st.st_size), path);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::readAt(int64_t offset, std::span<uint8_t> out, std::string* error) const {
  while (!out.empty()) {
    // pread leaves the file position alone, so readAt does not disturb where readSome continues.
    const ssize_t n = ::pread(fd_, out.data(), out.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(error, path_, errno);
    // A zero-byte read means the file ended before out was full, for example when it shrank after
    // the size was taken.
    if (n == 0) {
      if (error) *error = path_ + ": the file ended early";
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

int64_t InputFile::readSome(std::span<char> out, std::string* error) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    // Returns 0 at end of file. Only EINTR leads to a retry.
    if (n >= 0) return n;
    if (errno != EINTR) {
      Fail(error, path_, errno);
      return -1;
    }
  }
}

}  // namespace praxor
