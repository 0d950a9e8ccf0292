// The RunHost a worker thread talks to: every call is carried to the window thread through the
// UiQueue and handled there by `window`, the host that may touch the View. Progress, operation
// names, messages and questions wait until the window thread has handled them, as a sent window
// message would; trace lines and the final result are posted and do not wait.
#pragma once

#include "engine/run_host.h"
#include "workflow/ui_queue.h"

namespace praxor {

class QueuedRunHost final : public RunHost {
 public:
  // Both must outlive every run that uses this host.
  QueuedRunHost(UiQueue& queue, RunHost& window) : queue_(queue), window_(window) {}

  void trace(std::string_view line) override;
  void SetProgress(int position) override;
  void ReportProgress(int percentage) override;
  void SetOperationName(int code) override;
  // No (false) when the window went away before it could answer.
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
  void RunFinished(bool success) override;

 private:
  UiQueue& queue_;
  RunHost& window_;
};

}  // namespace praxor
