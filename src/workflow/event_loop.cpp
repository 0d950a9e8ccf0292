/*
 * Each pass makes one poll over the queue's wake descriptor and the device source's descriptor,
 * bounded by the nearest timer, then drains the queue, hands out device events and runs the due
 * timers, in that order.
 */
#include "workflow/event_loop.h"

#include <poll.h>

#include <cerrno>

#include "platform/trace.h"

namespace praxor {

void EventLoop::watch(DeviceEventSource* source, std::function<void(DeviceEvent)> onEvent) {
  source_ = source;
  onEvent_ = std::move(onEvent);
}

void EventLoop::runOnce(std::chrono::milliseconds maxWait) {
  std::chrono::nanoseconds wait = maxWait;
  if (const auto next = timers_.timeUntilNext()) wait = std::min(wait, *next);
  // Rounding up keeps a timer due in 0.3 ms from becoming a zero wait that returns at once, over
  // and over, until it is due.
  const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();

  pollfd fds[2] = {{queue_.wakeFd(), POLLIN, 0}, {-1, POLLIN, 0}};
  // Without a live source the slot stays -1, which poll skips.
  if (source_ && source_->alive()) fds[1].fd = source_->fd();
  const int rc = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(waitMs, 0)));
  if (rc < 0 && errno != EINTR) Trace("The event loop could not wait: poll failed");

  queue_.drain();
  if (source_ && fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
    for (DeviceEvent event : source_->readEvents()) {
      if (onEvent_) onEvent_(event);
    }
    // Dropping a dead source stops later passes from polling it.
    if (!source_->alive()) {
      Trace("Device changes are no longer watched: " + source_->error());
      source_ = nullptr;
    }
  }
  timers_.runDue();
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Returns done() rather than false so a condition met during the last pass still counts.
    if (left.count() <= 0) return done();
    // The 100 ms cap rechecks done() at least that often when nothing wakes poll.
    runOnce(std::min(left, std::chrono::milliseconds(100)));
  }
  return true;
}

}  // namespace praxor
