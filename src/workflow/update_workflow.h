// The main window's logic, without the window: set-up and clean-up, the device check on start-up
// and on USB arrival or removal, the Update action with its chain of checks, the worker thread
// and the handling of its progress and result. It talks to the window only through a View and
// runs entirely on the window thread; the run's worker reaches it only through the UiQueue.
//
// Every run ends the window: one start of the program updates one device (or the devices chosen
// in the device list).
//
// How a front end drives it: ClaimSingleInstance first; then build the View, the HID transport,
// a Scheduler (TimerQueue, or the toolkit's timers) and a UiQueue, call SetUp(), and until the
// View is told to close, forward commands, keys, device events (a DeviceEventSource) and drain
// the queue on the window thread (EventLoop does all of this for a front end without a loop of
// its own). Call CleanUp() when the window has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/isp_run_record.h"
#include "engine/run_host.h"
#include "hid/hid_transport.h"
#include "isp/isp_command.h"
#include "platform/clock.h"
#include "platform/device_events.h"
#include "platform/power_status.h"
#include "platform/resources.h"
#include "platform/trace.h"
#include "platform/version_record.h"
#include "rolling/rolling_values.h"
#include "workflow/queued_run_host.h"
#include "workflow/scheduler.h"
#include "workflow/ui_queue.h"
#include "workflow/view.h"
#include "workflow/window_state.h"

namespace praxor {

// Window messages of the workflow (WM_USER = 0x400).
inline constexpr uint32_t kRunResultMessage = 0x401;        // lParam: 1 success, 0 failure
inline constexpr uint32_t kSuppressUpdatedMessage = 0x404;  // turns the already-updated check off
inline constexpr uint32_t kRunProgressMessage = 0x405;      // wParam: percentage

// The number in the last four characters of a version label ("Current firmware version: 6103"
// gives 0x6103); 0 unless all four are hexadecimal digits.
int32_t VersionFromLabel(std::string_view text);

// The keys the window filters before its controls see them.
enum class Key { kEnter, kEscape, kSpace, kOther };

// The pause after a device arrives, so that it has enumerated before it is looked for.
inline constexpr std::chrono::milliseconds kArrivalSettleTime{3000};

inline constexpr std::string_view kWrongPasswordFormat = "Wrong Password Format!!";
inline constexpr std::string_view kDeviceNotFound = "Can't Find USB HID Device!!";
inline constexpr std::string_view kErrorCaption = "Error";

// What the workflow works with. Everything referenced must outlive the workflow.
struct WorkflowServices {
  View* view = nullptr;
  HidTransport* hid = nullptr;
  Clock* clock = nullptr;
  Scheduler* scheduler = nullptr;
  UiQueue* queue = nullptr;    // the worker's way back; drained by the owner of the event loop
  TraceSink* trace = nullptr;  // run diagnostics (window thread); nullptr: the process log

  // Read by the set-up.
  ResourceSet resources;        // the program's own resources
  PackageEnvironment package;   // where the settings package goes; messages go to the View
  std::string applicationName;  // caption of the settings package's messages
  VersionRecord version;        // "Version %d.%d.%d.%d"
  std::function<PowerStatus()> powerStatus;  // empty: /sys/class/power_supply
  // Starts the run's thread; empty: a thread at the highest priority the process may set.
  std::function<std::thread(std::function<void()>)> startWorker;
};

class UpdateWorkflow {
 public:
  explicit UpdateWorkflow(WorkflowServices services);
  // Waits for a worker that still runs (its calls into the closed queue return at once).
  ~UpdateWorkflow();
  UpdateWorkflow(const UpdateWorkflow&) = delete;
  UpdateWorkflow& operator=(const UpdateWorkflow&) = delete;

  // ---- start-up and end of the window ----
  // The set-up in its order, ending with the first device check. False when the window is
  // already ending (the mains-power box was cancelled).
  bool SetUp();
  // Removes the unpacked settings and frees the device list. Call once the window has ended.
  void CleanUp();

  // ---- what the window forwards ----
  void OnCommand(int control);
  // True when the key was consumed (Enter, Escape and Space always are).
  bool OnKey(Key key);
  // Device-change notification; other event types than arrival and removal-complete are
  // ignored. Always true, as the window procedure answers.
  bool OnDeviceChange(uint32_t eventType);
  intptr_t OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The platform's close command (Alt+F4): refused while a run is in progress.
  bool OnCloseRequest();

  // ---- the workflow's operations ----
  void DeviceCheck(uint32_t eventType);
  bool FindTargetDevice();
  bool ConfirmUpdateByVersion();
  void StartUpdate();
  void OnRunProgress(int percentage);
  void OnRunResult(bool success);
  void ApplyUiState();
  bool CheckAcPower();
  void RefreshDeviceInfo();
  void LoadFile();

  const WindowState& state() const { return *state_; }
  bool runInProgress() const { return state_->inProgress; }
  bool windowClosed() const { return state_->closing; }
  // True while the search after an arrival waits for its time.
  bool deviceSearchPending() const { return pendingSearch_ != 0; }

 private:
  // The host the worker's calls end at, on the window thread.
  class WindowRunHost final : public RunHost {
   public:
    explicit WindowRunHost(UpdateWorkflow& owner) : owner_(owner) {}
    void trace(std::string_view line) override;
    void SetProgress(int position) override;
    void ReportProgress(int percentage) override;
    void SetOperationName(int code) override;
    bool AskYesNo(std::string_view text, std::string_view caption) override;
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    void RunFinished(bool success) override;

   private:
    UpdateWorkflow& owner_;
  };

  // set-up
  void ApplyCustomisation();
  void ApplyPackageSettings(PackageSettings settings);
  void ShowFormControls();
  // device check
  void SearchForDevice();
  bool FindSpecialDevice();
  // The chip model whose identifiers the search uses.
  std::string SearchModel() const;
  void ShowDeviceVersion();
  void SetReportLengthFor(const std::string& model);
  // Update action
  std::string RunProblem(const std::string& model) const;
  void StartWorker(uint32_t selection);
  void StepRollingAfterRun(bool success);
  // ISP tool
  void LoadFileOfModel(const std::string& model);
  void RefreshRollingControls();
  void CloseWindow();
  void CancelPendingSearch();
  // Cancels the waiting search and, should a worker still run, releases and joins it.
  void StopBackgroundWork();

  WorkflowServices services_;
  View& view_;
  HidTransport& hid_;
  Clock& clock_;
  std::unique_ptr<WindowState> state_;
  ISP_Command isp_;
  WindowRunHost windowHost_;
  QueuedRunHost queuedHost_;
  IspRunRecord run_;
  std::thread worker_;
  Scheduler::TaskId pendingSearch_ = 0;
  // Rolling values of the run in hand: placed into the image just before each device, counted
  // by the worker, read by the window thread after the worker has ended.
  std::optional<RollingAllocation> rolling_;
  std::atomic<int32_t> rollingValuesPlaced_{0};
};

}  // namespace praxor
