/*
 * Hands tasks from any thread to the thread that drains them. post and postAndWait append items
 * under one mutex, bump an eventfd and notify a condition variable. drain takes the whole batch
 * under the lock and runs it unlocked, then marks each waiter finished and wakes its poster. close
 * empties the queue and releases the posters of queued tasks, and drain checks closed_ again
 * before each task.
 */
#include "workflow/ui_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace praxor {

UiQueue::UiQueue() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

UiQueue::~UiQueue() {
  close();
}

void UiQueue::push(Item item) {
  // Callers already hold mutex_, so items_ and changed_ are touched under the lock.
  items_.push_back(std::move(item));
  changed_.notify_all();
  if (wake_) {
    const uint64_t one = 1;
    // A full counter is still readable, which is all the owner needs to see.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }
}

void UiQueue::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  push({std::move(task), nullptr});
}

bool UiQueue::postAndWait(std::function<void()> task) {
  auto waiter = std::make_shared<Waiter>();
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return false;
  push({std::move(task), waiter});
  // The wait releases mutex_, so drain and close can take it; either one sets finished and
  // notifies.
  changed_.wait(lock, [&] { return waiter->finished; });
  return waiter->ran;
}

int UiQueue::drain() {
  std::deque<Item> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wake_) {
      uint64_t count;
      // Reading resets the eventfd counter, so the descriptor stops being readable until the next
      // push; being nonblocking, the read returns at once when nothing was written.
      [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
    }
    if (closed_) return 0;
    // The tasks run without the mutex held, so a task may itself post.
    batch.swap(items_);
  }
  int ran = 0;
  for (Item& item : batch) {
    // A task run before the queue closed still counts; the ones after it are abandoned.
    bool run;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run = !closed_;
    }
    if (run) {
      item.task();
      ++ran;
    }
    if (item.waiter) {
      std::lock_guard<std::mutex> lock(mutex_);
      item.waiter->finished = true;
      item.waiter->ran = run;
      changed_.notify_all();
    }
  }
  return ran;
}

int UiQueue::waitAndDrain(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
  }
  return drain();
}

void UiQueue::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (Item& item : items_) {
    if (item.waiter) item.waiter->finished = true;
  }
  items_.clear();
  changed_.notify_all();
}

bool UiQueue::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace praxor
