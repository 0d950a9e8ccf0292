/*
 * Implements the real steady-clock timing and the recording test clock, plus the two delay helpers
 * every protocol step uses.
 */
#include "platform/clock.h"

#include <thread>

namespace praxor {

std::chrono::nanoseconds SteadyClock::now() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

void SteadyClock::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Checks std::chrono::steady_clock itself rather than now(), and ms = 0 returns at once.
void SteadyClock::spinMs(uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
  }
}

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

std::chrono::nanoseconds VirtualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualClock::sleepMs(uint32_t ms) { record(WaitKind::Sleep, ms); }
void VirtualClock::spinMs(uint32_t ms) { record(WaitKind::Spin, ms); }

void VirtualClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
}

std::vector<VirtualClock::Wait> VirtualClock::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

uint64_t VirtualClock::totalWaitMs() const {
  std::lock_guard lock(mutex_);
  uint64_t total = 0;
  for (const Wait& w : waits_) total += w.ms;
  return total;
}

void VirtualClock::clearWaits() {
  std::lock_guard lock(mutex_);
  waits_.clear();
}

void VirtualClock::setOnWait(std::function<void(const Wait&)> hook) {
  std::lock_guard lock(mutex_);
  onWait_ = std::move(hook);
}

// The hook is copied under the lock and run after the lock is released, so a hook may call now()
// or waits() without deadlocking.
void VirtualClock::record(WaitKind kind, uint32_t ms) {
  std::function<void(const Wait&)> hook;
  const Wait wait{kind, ms};
  {
    std::lock_guard lock(mutex_);
    waits_.push_back(wait);
    now_ += std::chrono::milliseconds(ms);
    hook = onWait_;
  }
  if (hook) hook(wait);
}

void SpinDelay(Clock& clock, uint32_t ms) { clock.spinMs(ms); }

// Example: 10 ms sleeps 10 and then spins 10, which a VirtualClock records as two waits totalling
// 20; 4 ms records one 4 ms spin.
void IspDelay(Clock& clock, uint32_t ms) {
  if (ms >= 5) clock.sleepMs(ms);
  clock.spinMs(ms);
}

}  // namespace praxor
