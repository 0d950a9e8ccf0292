/*
 * Checks the per-name instance lock kept in a folder. While one holder has a name's lock, a second
 * try gets kAlreadyRunning, from the same process or another, until the lock is released. Other
 * names are independent, and a lock left by a process that died is free again. A symbolic link at
 * the lock file is refused without being followed, and names that are no plain file name are
 * refused. Other processes are made with fork, and each reports its result as an exit code.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace praxor {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "instance-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // What a second process sees when it tries to take `name`'s lock now.
  InstanceLockStatus statusInOtherProcess(const std::string& name) {
    const pid_t child = ::fork();
    // The child returns the status as its exit code; _exit ends it without running exit handlers
    // or gtest's own reporting, and its lock ends with the process.
    if (child == 0) _exit(static_cast<int>(AcquireInstanceLock(folder, name).status));
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS keeps only the low 8 bits, so this round trip holds only while every
    // InstanceLockStatus value lies in 0..255.
    return static_cast<InstanceLockStatus>(WEXITSTATUS(status));
  }

  fs::path folder;
};

TEST_F(InstanceLockTest, SecondStartOfTheSameProgramIsRefusedUntilTheFirstEnds) {
  InstanceLockResult first = AcquireInstanceLock(folder, "praxor-isp");
  ASSERT_EQ(first.status, InstanceLockStatus::kAcquired) << first.error;
  EXPECT_TRUE(first.lock.held());

  EXPECT_EQ(statusInOtherProcess("praxor-isp"), InstanceLockStatus::kAlreadyRunning);
  // The holder's own process is refused as well, not only a forked one.
  EXPECT_EQ(AcquireInstanceLock(folder, "praxor-isp").status, InstanceLockStatus::kAlreadyRunning);

  first.lock.release();
  EXPECT_EQ(statusInOtherProcess("praxor-isp"), InstanceLockStatus::kAcquired);
}

TEST_F(InstanceLockTest, ACopyUnderAnotherNameRunsBesideIt) {
  InstanceLockResult first = AcquireInstanceLock(folder, "praxor-isp");
  ASSERT_EQ(first.status, InstanceLockStatus::kAcquired);
  EXPECT_EQ(statusInOtherProcess("nimbus-updater"), InstanceLockStatus::kAcquired);
}

TEST_F(InstanceLockTest, ALockHeldByAProcessThatDiedIsFreeAgain) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child never releases; only the end of the process can free this lock.
    InstanceLockResult held = AcquireInstanceLock(folder, "praxor-isp");
    // Ends without releasing anything, as a crash would.
    _exit(held.status == InstanceLockStatus::kAcquired ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Without this, the later success could just mean the child never held the lock.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(AcquireInstanceLock(folder, "praxor-isp").status, InstanceLockStatus::kAcquired);
}

TEST_F(InstanceLockTest, ALinkPlantedAtTheLockFileIsNotFollowed) {
  const fs::path target = folder / "elsewhere";
  // The lock file is the name plus ".lock" in the folder; here it is a link to a path that does
  // not exist.
  fs::create_symlink(target, folder / "praxor-isp.lock");
  const InstanceLockResult result = AcquireInstanceLock(folder, "praxor-isp");
  EXPECT_EQ(result.status, InstanceLockStatus::kUnavailable);
  EXPECT_NE(result.error.find("praxor-isp.lock"), std::string::npos) << result.error;
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(InstanceLockTest, NamesThatAreNoFileNameAreRefused) {
  for (const char* name : {"", "../praxor-isp", "a/b"}) {
    const InstanceLockResult result = AcquireInstanceLock(folder, name);
    EXPECT_EQ(result.status, InstanceLockStatus::kUnavailable) << name;
    EXPECT_FALSE(result.error.empty()) << name;
  }
}

TEST(ProgramBaseNameTest, IsTheFileNameWithoutItsExtension) {
  EXPECT_EQ(ProgramBaseName("/usr/bin/praxor-isp"), "praxor-isp");
  EXPECT_EQ(ProgramBaseName("/opt/Nimbus Updater.bin"), "Nimbus Updater");
  // Only the last extension goes: "praxor-isp.v2.exe" keeps ".v2".
  EXPECT_EQ(ProgramBaseName("praxor-isp.v2.exe"), "praxor-isp.v2");
  EXPECT_FALSE(CurrentProgramBaseName().empty());
}

}  // namespace
}  // namespace praxor
