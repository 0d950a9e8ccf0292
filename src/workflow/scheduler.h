// Timers of the window thread. The workflow never sleeps on the window thread: what must happen
// later is scheduled, and the front end's event loop runs it when its time has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace praxor {

class Scheduler {
 public:
  using TaskId = uint64_t;
  virtual ~Scheduler() = default;
  // Runs `task` once, on the window thread, `delay` from now. Ids are never 0.
  virtual TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Forgets a task that has not run yet; an unknown id is ignored.
  virtual void cancel(TaskId id) = 0;
};

// Timers measured on a Clock and run by whoever owns the loop: the command-line loop and tests
// (on a VirtualClock, a test moves time on and calls runDue). Window thread only; not locked.
class TimerQueue final : public Scheduler {
 public:
  explicit TimerQueue(Clock& clock) : clock_(clock) {}

  TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  void cancel(TaskId id) override;

  // Runs every task whose time has come, earliest first (tasks of equal time in the order they
  // were scheduled). A task may schedule more; those run in a later call. Returns how many ran.
  int runDue();
  // How long until the next task is due (zero when one is overdue); std::nullopt when none waits.
  std::optional<std::chrono::nanoseconds> timeUntilNext() const;
  size_t pending() const { return tasks_.size(); }

 private:
  Clock& clock_;
  // Keyed by (due time, id): the order in which they run.
  std::map<std::pair<std::chrono::nanoseconds, TaskId>, std::function<void()>> tasks_;
  TaskId nextId_ = 1;
};

}  // namespace praxor
