#include "workflow/queued_run_host.h"

#include <string>

namespace praxor {

// The views passed in point into the worker's own storage, which may be gone by the time a
// posted call runs: every text is copied before it crosses.

void QueuedRunHost::trace(std::string_view line) {
  queue_.post([this, text = std::string(line)] { window_.trace(text); });
}

void QueuedRunHost::SetProgress(int position) {
  queue_.postAndWait([this, position] { window_.SetProgress(position); });
}

void QueuedRunHost::ReportProgress(int percentage) {
  queue_.postAndWait([this, percentage] { window_.ReportProgress(percentage); });
}

void QueuedRunHost::SetOperationName(int code) {
  queue_.postAndWait([this, code] { window_.SetOperationName(code); });
}

bool QueuedRunHost::AskYesNo(std::string_view text, std::string_view caption) {
  bool answer = false;
  queue_.postAndWait(
      [&, t = std::string(text), c = std::string(caption)] { answer = window_.AskYesNo(t, c); });
  return answer;
}

void QueuedRunHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  queue_.postAndWait([this, t = std::string(text), c = std::string(caption), icon] {
    window_.ShowMessage(t, c, icon);
  });
}

void QueuedRunHost::RunFinished(bool success) {
  queue_.post([this, success] { window_.RunFinished(success); });
}

}  // namespace praxor
