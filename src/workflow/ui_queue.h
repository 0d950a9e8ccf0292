// How the worker thread reaches the window thread: tasks posted to a queue that the owner of the
// window's event loop drains. post() is the posted window message (the run's result);
// postAndWait() the sent one, which returns only once the window thread has handled it (progress,
// operation name, message boxes, questions). The Qt window watches wakeFd() and drains on its
// own thread; the command-line loop and tests drain it themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "hid/unique_fd.h"

namespace praxor {

class UiQueue {
 public:
  UiQueue();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Any thread: `task` runs on the owner's thread at its next drain. Dropped once closed.
  void post(std::function<void()> task);
  // Any thread but the owner's: posts `task` and waits until it has run. False, with the task not
  // run, when the queue is or gets closed before it ran (the window is going away).
  bool postAndWait(std::function<void()> task);

  // Owner's thread: runs the tasks posted so far, oldest first. Returns how many ran.
  int drain();
  // Owner's thread: waits up to `timeout` for a task to arrive, then drains.
  int waitAndDrain(std::chrono::milliseconds timeout);
  // Readable while tasks wait (an eventfd), for poll() or a socket notifier.
  int wakeFd() const { return wake_.get(); }

  // Runs nothing more: waiting posters are released (postAndWait returns false), later posts are
  // dropped. Callable from any thread, more than once.
  void close();
  bool closed() const;

 private:
  struct Waiter {
    bool finished = false;
    bool ran = false;
  };
  struct Item {
    std::function<void()> task;
    std::shared_ptr<Waiter> waiter;  // null for post()
  };

  void push(Item item);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  bool closed_ = false;
  UniqueFd wake_;
};

}  // namespace praxor
