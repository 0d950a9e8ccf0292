/*
 * Tests the virtual clock's record of IspDelay and SpinDelay, checks that a real SteadyClock spin
 * lasts at least its time, and checks that TraceLog both passes each line to a callback and
 * appends it to its file.
 */
#include "platform/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "platform/trace.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using Wait = VirtualClock::Wait;
using Kind = VirtualClock::WaitKind;

TEST(IspDelay, SleepsThenSpinsFromFiveMillisecondsOnAndOnlySpinsBelow) {
  VirtualClock clock;
  // Below 5 ms IspDelay only spins. From 5 ms up it sleeps and then spins the same time, so a 150
  // ms delay counts 300 ms in all.
  IspDelay(clock, 4);
  IspDelay(clock, 5);
  IspDelay(clock, 150);
  SpinDelay(clock, 200);
  EXPECT_THAT(clock.waits(),
              ElementsAre(Wait{Kind::Spin, 4}, Wait{Kind::Sleep, 5}, Wait{Kind::Spin, 5},
                          Wait{Kind::Sleep, 150}, Wait{Kind::Spin, 150}, Wait{Kind::Spin, 200}));
  // 4 + 10 + 300 + 200 = 514, which is also how far the virtual now has moved.
  EXPECT_EQ(clock.totalWaitMs(), 4u + 10u + 300u + 200u);
  EXPECT_EQ(clock.now(), std::chrono::milliseconds(514));
}

TEST(SteadyClock, SpinLastsAtLeastItsTime) {
  SteadyClock clock;
  const auto start = clock.now();
  clock.spinMs(2);
  EXPECT_GE(clock.now() - start, std::chrono::milliseconds(2));
}

TEST(TraceLog, AppendsLinesAndForwardsThem) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("praxor-trace-" + std::to_string(::getpid()));
  // The folder is removed first, so the expected file content shows the log creates its folder.
  std::filesystem::remove_all(dir);
  TraceLog& log = TraceLog::instance();
  // TraceLog is a shared instance, so its file and callback are restored before the test ends so
  // that other tests do not write here.
  const auto saved = log.file();
  std::vector<std::string> seen;
  log.setFile(dir / "trace.log");
  log.setCallback([&](std::string_view line) { seen.emplace_back(line); });
  Trace("Chip Erase OK!!");
  Trace("Blank Check OK!!");
  log.setCallback({});
  log.setFile(saved);
  EXPECT_THAT(seen, ElementsAre("Chip Erase OK!!", "Blank Check OK!!"));
  std::ifstream in(dir / "trace.log");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // Each traced line is appended with a newline.
  EXPECT_EQ(all, "Chip Erase OK!!\nBlank Check OK!!\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace praxor
