// The programming run's own thread, at the highest priority this process may give it.
#pragma once

#include <functional>
#include <thread>

namespace praxor {

// Raises the calling thread as far as the process is allowed: the lowest nice value the kernel
// accepts for it (RLIMIT_NICE or CAP_SYS_NICE decide; an ordinary user usually may not go below
// its current value). Never a real-time policy: the run busy-waits in places and must not starve
// the rest of the machine. Returns the nice value the thread ended with; failures are silent.
int RaiseCurrentThreadPriority();

// Starts `body` on a new thread that first raises its own priority.
std::thread StartWorkerThread(std::function<void()> body);

}  // namespace praxor
