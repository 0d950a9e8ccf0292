#include "workflow/scheduler.h"

#include <algorithm>

namespace praxor {

Scheduler::TaskId TimerQueue::schedule(std::chrono::milliseconds delay,
                                       std::function<void()> task) {
  const TaskId id = nextId_++;
  const auto due = clock_.now() + std::max(delay, std::chrono::milliseconds(0));
  tasks_.emplace(std::make_pair(std::chrono::nanoseconds(due), id), std::move(task));
  return id;
}

void TimerQueue::cancel(TaskId id) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == id) {
      tasks_.erase(it);
      return;
    }
  }
}

int TimerQueue::runDue() {
  const std::chrono::nanoseconds now = clock_.now();
  // Tasks scheduled while this call runs wait for the next call, so a task that schedules
  // itself again cannot keep this loop going; one cancelled by an earlier task does not run.
  const TaskId firstLater = nextId_;
  int ran = 0;
  for (;;) {
    auto it = tasks_.begin();
    while (it != tasks_.end() && it->first.first <= now && it->first.second >= firstLater) ++it;
    if (it == tasks_.end() || it->first.first > now) break;
    std::function<void()> task = std::move(it->second);
    tasks_.erase(it);
    task();
    ++ran;
  }
  return ran;
}

std::optional<std::chrono::nanoseconds> TimerQueue::timeUntilNext() const {
  if (tasks_.empty()) return std::nullopt;
  const std::chrono::nanoseconds left = tasks_.begin()->first.first - clock_.now();
  return std::max(left, std::chrono::nanoseconds(0));
}

}  // namespace praxor
