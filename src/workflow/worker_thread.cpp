#include "workflow/worker_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace praxor {

int RaiseCurrentThreadPriority() {
  // On Linux a nice value set for a thread id applies to that thread alone.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return 0;
  for (int nice = -20; nice < current; ++nice) {
    if (::setpriority(PRIO_PROCESS, tid, nice) == 0) return nice;
  }
  return current;
}

std::thread StartWorkerThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    RaiseCurrentThreadPriority();
    body();
  });
}

}  // namespace praxor
