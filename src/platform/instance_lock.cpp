/*
 * Holds a single-instance lock as an owned descriptor on a per-name lock file. AcquireInstanceLock
 * checks the name, opens or creates the file and tries a non-blocking exclusive flock. Only on
 * success does the descriptor leave inside the returned result; otherwise the InstanceLock that
 * owns it closes it on return. Moves hand the descriptor over and leave -1 behind, so one object
 * at a time closes it.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace praxor {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  // The self check keeps a self-move from releasing the lock and then taking back the -1 it just
  // stored.
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  release();
}

void InstanceLock::release() {
  // Closing the only descriptor of the open file drops the flock with it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

InstanceLockResult AcquireInstanceLock(const std::filesystem::path& folder,
                                       std::string_view programName) {
  InstanceLockResult result;
  // An empty name would lock ".lock" and a '/' would put the file outside `folder`; both leave the
  // status kUnavailable.
  if (programName.empty() || programName.find('/') != std::string_view::npos) {
    result.error =
        "No usable program name for the instance lock: \"" + std::string(programName) + "\"";
    return result;
  }
  const std::filesystem::path file = folder / (std::string(programName) + ".lock");
  // O_NOFOLLOW makes open fail when the last path part is a symbolic link; 0600 keeps a new lock
  // file to its owner.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    result.error = "Cannot open the instance lock " + file.string() + ": " + std::strerror(errno);
    return result;
  }
  // Owned from here on, so every early return below closes the descriptor.
  InstanceLock lock(fd);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // EWOULDBLOCK means another open file holds the flock; this case leaves error empty.
    if (errno == EWOULDBLOCK) {
      result.status = InstanceLockStatus::kAlreadyRunning;
    } else {
      result.error = "Cannot lock " + file.string() + ": " + std::strerror(errno);
    }
    return result;
  }
  result.status = InstanceLockStatus::kAcquired;
  result.lock = std::move(lock);
  return result;
}

std::string ProgramBaseName(const std::filesystem::path& executable) {
  return executable.stem().string();
}

std::string CurrentProgramBaseName() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string name = ec ? std::string() : ProgramBaseName(self);
  // When /proc/self/exe cannot be read, read_symlink sets ec and the fixed name is used instead.
  return name.empty() ? std::string("praxor-isp") : name;
}

}  // namespace praxor
