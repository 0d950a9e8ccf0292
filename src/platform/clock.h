// Time for the whole system goes through one Clock, so that a test can run a complete
// programming run on a virtual clock in microseconds of real time and still assert every wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace praxor {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary origin.
  virtual std::chrono::nanoseconds now() = 0;
  // Gives the processor away for about `ms` milliseconds.
  virtual void sleepMs(uint32_t ms) = 0;
  // Busy-waits `ms` milliseconds on the high-resolution counter without yielding.
  virtual void spinMs(uint32_t ms) = 0;
};

// The production clock: std::chrono::steady_clock, busy-spinning on it for spins.
class SteadyClock final : public Clock {
 public:
  std::chrono::nanoseconds now() override;
  void sleepMs(uint32_t ms) override;
  void spinMs(uint32_t ms) override;
};

// The clock every front end uses unless it is given another one.
Clock& SystemClock();

// A clock for tests: time advances only by the waits asked of it, instantly, and every wait is
// recorded. Safe to use from a worker thread while another thread reads it.
class VirtualClock final : public Clock {
 public:
  enum class WaitKind { Sleep, Spin };
  struct Wait {
    WaitKind kind;
    uint32_t ms;
    bool operator==(const Wait&) const = default;
  };

  std::chrono::nanoseconds now() override;
  void sleepMs(uint32_t ms) override;
  void spinMs(uint32_t ms) override;

  // Moves time forward without recording a wait (time spent by something outside the protocol).
  void advance(std::chrono::nanoseconds by);
  std::vector<Wait> waits() const;
  // Sum of every recorded wait, in milliseconds.
  uint64_t totalWaitMs() const;
  void clearWaits();
  // Called after each recorded wait, outside the clock's lock.
  void setOnWait(std::function<void(const Wait&)> hook);

 private:
  void record(WaitKind kind, uint32_t ms);

  mutable std::mutex mutex_;
  std::chrono::nanoseconds now_{0};
  std::vector<Wait> waits_;
  std::function<void(const Wait&)> onWait_;
};

// The shared busy wait of the window and the sequences: spins `ms` milliseconds, never sleeps.
void SpinDelay(Clock& clock, uint32_t ms);

// The ISP protocol's own wait: 5 ms and more sleep first and then spin the same time again
// (so they last about twice as long); shorter waits only spin.
void IspDelay(Clock& clock, uint32_t ms);

}  // namespace praxor
