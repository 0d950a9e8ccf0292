/*
 * Turns the platform's instance lock into a start decision. If the lock is held, it is returned
 * for the run to keep. If another instance holds it, the user is told and nothing is returned. If
 * the lock cannot be taken at all, an unheld lock is returned, so the program still starts.
 */
#include "workflow/single_instance.h"

#include <string>

#include "platform/paths.h"
#include "platform/trace.h"

namespace praxor {

std::optional<InstanceLock> ClaimSingleInstance(const std::filesystem::path& folder,
                                                std::string_view programName,
                                                MessageSink& messages) {
  InstanceLockResult result = AcquireInstanceLock(folder, programName);
  switch (result.status) {
    case InstanceLockStatus::kAcquired:
      return std::move(result.lock);
    case InstanceLockStatus::kAlreadyRunning:
      messages.showMessage(std::string(kAlreadyOpenText), std::string(kAlreadyOpenCaption),
                           MessageKind::kPlain);
      return std::nullopt;
    case InstanceLockStatus::kUnavailable:
      break;
  }
  // Only kUnavailable breaks out of the switch; the default-built InstanceLock holds nothing.
  Trace("Running without the one-instance lock: " + result.error);
  return InstanceLock();
}

std::optional<InstanceLock> ClaimSingleInstance(MessageSink& messages) {
  std::string error;
  // Without the private folder there is nowhere to put the lock, so this is handled like an
  // unavailable lock.
  const std::optional<std::filesystem::path> folder = PrivateTempFolder(&error);
  if (!folder) {
    Trace("Running without the one-instance lock: " + error);
    return InstanceLock();
  }
  return ClaimSingleInstance(*folder, CurrentProgramBaseName(), messages);
}

}  // namespace praxor
