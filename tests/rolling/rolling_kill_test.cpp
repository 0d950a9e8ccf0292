// A process killed at any moment while it steps the Count leaves the INI file with either the
// value before the step or the value after it: never a mixture, a short file or nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "image/scratch_dir.h"
#include "platform/message_sink.h"
#include "rolling/rolling_values.h"

namespace praxor {
namespace {

using testing::ScratchDir;

std::string IniWith(uint64_t count) {
  return "; serial numbers of the production line\r\n[Rolling Code]\r\nAddress=0x40\r\n"
         "Byte_Length=4\r\nCount=" +
         FormatRollingValue(count, 8) + "\r\nStep=00000001\r\n[Other]\r\nKeep=this\r\n";
}

TEST(StepRollingValueKill, AKilledStepLeavesTheOldOrTheNewValue) {
  ScratchDir dir;
  const std::string path = dir.write("fw.INI", IniWith(0)).string();
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 2000);
  uint64_t seen = 0;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Say so once the first step is done, so that the kill lands while stepping is under way
      // however busy the machine is.
      NullMessageSink quiet;
      StepRollingValue(path, "MCU-A32", 1, quiet);  // core kind 2, 8 digits
      [[maybe_unused]] const ssize_t n = ::write(ready[1], "s", 1);
      for (;;) StepRollingValue(path, "MCU-A32", 1, quiet);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    const bool started = ::poll(&wait, 1, 10000) == 1;
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(started) << "round " << round;
    ASSERT_TRUE(WIFSIGNALED(status));

    // The file is whole: exactly the text of a value past the last one seen.
    const std::string text = dir.read("fw.INI");
    const std::size_t at = text.find("Count=");
    ASSERT_NE(at, std::string::npos) << text;
    const uint64_t count = std::stoull(text.substr(at + 6, 8), nullptr, 16);
    ASSERT_EQ(text, IniWith(count)) << "round " << round;
    ASSERT_GT(count, seen) << "round " << round;
    seen = count;
  }
  RecordProperty("steps", static_cast<int>(seen));
  const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  RecordProperty("leftover_temporary_files", static_cast<int>(entries - 1));
  std::cout << "steps " << seen << ", leftover temporary files " << entries - 1 << "\n";
}

}  // namespace
}  // namespace praxor
