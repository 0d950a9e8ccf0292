// The window thread's timers and the queue that carries the worker's calls to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include "workflow/queued_run_host.h"
#include "workflow/scheduler.h"
#include "workflow/ui_queue.h"

namespace praxor {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

TEST(TimerQueueTest, RunsTasksWhenTheirTimeHasComeInDueOrder) {
  VirtualClock clock;
  TimerQueue timers(clock);
  std::vector<std::string> ran;
  timers.schedule(milliseconds(300), [&] { ran.push_back("late"); });
  timers.schedule(milliseconds(100), [&] { ran.push_back("early"); });
  // Two tasks due at the same time run in the order they were scheduled.
  timers.schedule(milliseconds(100), [&] { ran.push_back("early too"); });
  const auto cancelled = timers.schedule(milliseconds(200), [&] { ran.push_back("cancelled"); });
  timers.cancel(cancelled);
  // Cancelling an id that was never handed out has no effect.
  timers.cancel(12345);

  EXPECT_EQ(timers.timeUntilNext(), milliseconds(100));
  EXPECT_EQ(timers.runDue(), 0);
  clock.advance(milliseconds(250));
  // At 250 ms only the two tasks due at 100 ms run. The cancelled task due at 200 ms is gone.
  EXPECT_EQ(timers.runDue(), 2);
  // The task due at 300 ms is 50 ms away.
  EXPECT_EQ(timers.timeUntilNext(), milliseconds(50));
  clock.advance(milliseconds(50));
  EXPECT_EQ(timers.runDue(), 1);
  EXPECT_THAT(ran, ElementsAre("early", "early too", "late"));
  EXPECT_EQ(timers.timeUntilNext(), std::nullopt);
  // The queue only reads the virtual clock and never waits on it.
  EXPECT_TRUE(clock.waits().empty());
}

TEST(TimerQueueTest, ATaskThatReschedulesItselfRunsOncePerCall) {
  VirtualClock clock;
  TimerQueue timers(clock);
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    // A task scheduled while runDue is running waits for the next call, even at 0 ms.
    timers.schedule(milliseconds(0), again);
  };
  timers.schedule(milliseconds(0), again);
  EXPECT_EQ(timers.runDue(), 1);
  EXPECT_EQ(timers.runDue(), 1);
  EXPECT_EQ(runs, 2);
}

TEST(TimerQueueTest, ATaskCancelledByAnEarlierOneDoesNotRun) {
  VirtualClock clock;
  TimerQueue timers(clock);
  bool secondRan = false;
  Scheduler::TaskId second = 0;
  timers.schedule(milliseconds(10), [&] { timers.cancel(second); });
  second = timers.schedule(milliseconds(10), [&] { secondRan = true; });
  clock.advance(milliseconds(10));
  // Both tasks are due, but the first one cancels the second, so runDue counts only one.
  EXPECT_EQ(timers.runDue(), 1);
  EXPECT_FALSE(secondRan);
}

TEST(UiQueueTest, PostedTasksRunOnTheDrainingThreadInOrder) {
  UiQueue queue;
  std::vector<int> ran;
  std::thread::id drainer = std::this_thread::get_id();
  std::thread poster([&] {
    // The tasks are posted from another thread, not the one that drains.
    for (int i = 0; i < 3; ++i)
      queue.post([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), drainer);
        ran.push_back(i);
      });
  });
  poster.join();
  pollfd p{queue.wakeFd(), POLLIN, 0};
  // Posting makes the wake descriptor readable.
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_EQ(queue.drain(), 3);
  // Draining consumes the wake-up as well as the tasks.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  EXPECT_THAT(ran, ElementsAre(0, 1, 2));
}

TEST(UiQueueTest, PostAndWaitReturnsOnlyOnceTheTaskRan) {
  UiQueue queue;
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    EXPECT_TRUE(queue.postAndWait([&] { ran = true; }));
    returned = true;
  });
  // The worker is held until a drain runs its task, so it cannot have returned before then.
  while (queue.waitAndDrain(milliseconds(10)) == 0) {
    EXPECT_FALSE(returned);
  }
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(returned);
}

TEST(UiQueueTest, ClosingReleasesAWaitingWorkerWithoutRunningItsTask) {
  UiQueue queue;
  bool ran = false;
  std::thread worker([&] { EXPECT_FALSE(queue.postAndWait([&] { ran = true; })); });
  // Once the task waits in the queue, the window goes away.
  while (!queue.closed()) {
    pollfd p{queue.wakeFd(), POLLIN, 0};
    if (::poll(&p, 1, 10) == 1) queue.close();
  }
  worker.join();
  EXPECT_FALSE(ran);
  // After close, postAndWait returns false at once.
  EXPECT_FALSE(queue.postAndWait([] {}));
  queue.post([&] { ran = true; });
  // Posts after close are dropped, and draining runs nothing.
  EXPECT_EQ(queue.drain(), 0);
  EXPECT_FALSE(ran);
}

class WindowSide final : public RunHost {
 public:
  // Each call is recorded as text so the test can check the order on the window side.
  void trace(std::string_view line) override { calls.push_back("trace " + std::string(line)); }
  void SetProgress(int p) override { calls.push_back("progress " + std::to_string(p)); }
  void ReportProgress(int p) override { calls.push_back("report " + std::to_string(p)); }
  void SetOperationName(int c) override { calls.push_back("operation " + std::to_string(c)); }
  bool AskYesNo(std::string_view text, std::string_view) override {
    calls.push_back("ask " + std::string(text));
    // Every question is answered Yes.
    return true;
  }
  void ShowMessage(std::string_view text, std::string_view, MessageIcon) override {
    calls.push_back("message " + std::string(text));
  }
  void RunFinished(bool success) override {
    calls.push_back(success ? "finished 1" : "finished 0");
  }
  std::vector<std::string> calls;
};

TEST(QueuedRunHostTest, CarriesEveryCallToTheWindowThreadInOrder) {
  UiQueue queue;
  WindowSide window;
  QueuedRunHost host(queue, window);
  std::atomic<bool> done{false};
  bool answer = false;
  std::thread worker([&] {
    host.trace("one");
    host.SetProgress(5);
    host.SetOperationName(1);
    answer = host.AskYesNo("crystal?", "Warning");
    host.ReportProgress(100);
    host.ShowMessage("Program Failed!!", "error", MessageIcon::None);
    host.RunFinished(true);
    done = true;
  });
  while (!done || queue.drain() > 0) queue.waitAndDrain(milliseconds(10));
  worker.join();
  // The window's answer travels back to the worker.
  EXPECT_TRUE(answer);
  EXPECT_THAT(window.calls, ElementsAre("trace one", "progress 5", "operation 1", "ask crystal?",
                                        "report 100", "message Program Failed!!", "finished 1"));
}

TEST(QueuedRunHostTest, AQuestionTheClosedWindowCannotAnswerIsNo) {
  UiQueue queue;
  WindowSide window;
  QueuedRunHost host(queue, window);
  queue.close();
  // A question that can no longer reach the window reads as No.
  EXPECT_FALSE(host.AskYesNo("crystal?", "Warning"));
  host.SetProgress(3);
  // Calls after close never reach the window.
  EXPECT_TRUE(window.calls.empty());
}

}  // namespace
}  // namespace praxor
