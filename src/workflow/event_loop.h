// An event loop for front ends without one of their own (the command-line tool) and for tests
// that run in real time: it waits on the worker's queue, a device-change source and the timers,
// and hands each to the window thread's handlers. The Qt window uses its own loop instead and
// watches the same descriptors.
#pragma once

#include <chrono>
#include <functional>

#include "platform/device_events.h"
#include "workflow/scheduler.h"
#include "workflow/ui_queue.h"

namespace praxor {

class EventLoop {
 public:
  // The timers must run on a clock that passes in real time (poll waits for them).
  EventLoop(UiQueue& queue, TimerQueue& timers) : queue_(queue), timers_(timers) {}

  // Device events go to onEvent (usually the workflow's OnDeviceChange); nullptr stops watching.
  void watch(DeviceEventSource* source, std::function<void(DeviceEvent)> onEvent);

  // Waits at most maxWait for anything to do, then does all that is ready.
  void runOnce(std::chrono::milliseconds maxWait);
  // Runs until done() holds or `limit` has passed; returns done().
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  UiQueue& queue_;
  TimerQueue& timers_;
  DeviceEventSource* source_ = nullptr;
  std::function<void(DeviceEvent)> onEvent_;
};

}  // namespace praxor
