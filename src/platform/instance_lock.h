// One running instance per program name. The lock is an exclusive flock on "<name>.lock" in a
// per-user folder, so a second start of the same program sees it taken while a copy of the
// program under another file name takes a lock of its own and runs beside it. The kernel drops
// the lock when the process ends, however it ends: a crashed instance never blocks the next.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace praxor {

struct InstanceLockResult;

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  bool held() const { return fd_ >= 0; }
  // Gives the lock up now (the destructor does the same).
  void release();

 private:
  friend InstanceLockResult AcquireInstanceLock(const std::filesystem::path& folder,
                                                std::string_view programName);
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

enum class InstanceLockStatus {
  kAcquired,
  kAlreadyRunning,  // another process of this name holds the lock
  kUnavailable,     // the lock file could not be used at all (error says why)
};

struct InstanceLockResult {
  InstanceLockStatus status = InstanceLockStatus::kUnavailable;
  InstanceLock lock;  // held only with kAcquired
  std::string error;
};

// Takes the lock of `programName` in `folder` without waiting. The lock file is never followed
// through a symbolic link and is left in place at exit (removing it would race a new start).
InstanceLockResult AcquireInstanceLock(const std::filesystem::path& folder,
                                       std::string_view programName);

// The name instances are told apart by: the file name of the executable without its extension
// ("/usr/bin/praxor-isp" gives "praxor-isp", "updater.bin" gives "updater").
std::string ProgramBaseName(const std::filesystem::path& executable);

// The running program's base name, from /proc/self/exe ("praxor-isp" when that cannot be read).
std::string CurrentProgramBaseName();

}  // namespace praxor
