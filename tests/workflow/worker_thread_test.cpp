#include "workflow/worker_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace praxor {
namespace {

int OwnNice() {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

TEST(WorkerThreadTest, RunsItsBodyAtTheHighestPriorityItMayTakeWithoutTouchingTheCaller) {
  const int callerBefore = OwnNice();
  int workerNice = 100;
  std::thread worker = StartWorkerThread([&] { workerNice = OwnNice(); });
  worker.join();
  // Root may go to -20; anyone else keeps at least the nice value it started with.
  EXPECT_LE(workerNice, callerBefore);
  EXPECT_GE(workerNice, -20);
  EXPECT_EQ(OwnNice(), callerBefore);
}

}  // namespace
}  // namespace praxor
