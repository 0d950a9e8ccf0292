// The device check, the device search and the window's handlers. The Update action is in
// start_update.cpp, the set-up and the ISP tool's Load File in window_setup.cpp.
#include "workflow/update_workflow.h"

#include <cstdio>

#include "config/embedded_customisation.h"
#include "engine/chip_tables.h"
#include "image/special_device_firmware.h"
#include "isp/user_mode_commands.h"
#include "platform/device_events.h"
#include "platform/numbers.h"
#include "workflow/control_ids.h"

namespace praxor {
namespace {

// Device events arrive as plain numbers; the check reacts only to these two.
constexpr uint32_t kArrival = static_cast<uint32_t>(DeviceEvent::kArrival);
constexpr uint32_t kRemovalComplete = static_cast<uint32_t>(DeviceEvent::kRemovalComplete);
constexpr Rgb kOperationColour{0, 0, 192};

// Maps the engine's message icons onto the View's kinds; None, and anything outside the switch,
// gives a plain message.
MessageKind KindOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop:
      return MessageKind::kError;
    case MessageIcon::Exclamation:
      return MessageKind::kWarning;
    case MessageIcon::Question:
      return MessageKind::kInformation;
    case MessageIcon::None:
      break;
  }
  return MessageKind::kPlain;
}

// An identifier text of an edit box: always hexadecimal, with or without "0x".
uint16_t HexField(const std::string& text) {
  // The cast keeps the low 16 bits of the parsed number.
  return static_cast<uint16_t>(parseIntEx("0x" + text));
}

}  // namespace

// Members are built in declaration order. services_ comes first, so the references taken from its
// pointers are bound to the stored copy. queuedHost_ comes last and gets the queue and the already
// built windowHost_. The view, hid, clock and queue pointers are dereferenced here, so they must
// be set.
UpdateWorkflow::UpdateWorkflow(WorkflowServices services)
    : services_(std::move(services)),
      view_(*services_.view),
      hid_(*services_.hid),
      clock_(*services_.clock),
      state_(std::make_unique<WindowState>()),
      isp_(hid_, clock_),
      windowHost_(*this),
      queuedHost_(*services_.queue, windowHost_) {}

UpdateWorkflow::~UpdateWorkflow() {
  StopBackgroundWork();
}

// The queue is closed before the join, because a worker waiting in postAndWait would otherwise
// wait for a drain that never comes, and the join would never return.
void UpdateWorkflow::StopBackgroundWork() {
  CancelPendingSearch();
  if (worker_.joinable()) {
    // The window is going away under a run: release the worker from every wait and let it end.
    services_.queue->close();
    worker_.join();
  }
}

void UpdateWorkflow::CancelPendingSearch() {
  // Zero means no search waits, since Scheduler ids are never 0. Resetting it after the cancel
  // makes a second call harmless.
  if (pendingSearch_ != 0) services_.scheduler->cancel(pendingSearch_);
  pendingSearch_ = 0;
}

// ---- handlers ----

void UpdateWorkflow::OnCommand(int control) {
  WindowState& s = *state_;
  // The worker owns the device table and the image until its result is handled.
  if (s.inProgress && control != control::kUpdate) return;
  // While a run is in progress only kUpdate gets here, and StartUpdate then returns at once on
  // inProgress.
  switch (control) {
    case control::kUpdate:
      StartUpdate();
      break;
    case control::kLoadFile:
      LoadFile();
      break;
    case control::kIspDevice:
      // Choosing the ISP device restores the default identifiers and clears kVidPid, which makes
      // ApplyUiState disable both identifier boxes.
      view_.setText(control::kVidEdit, std::string(kDefaultVid));
      view_.setText(control::kPidEdit, std::string(kDefaultPid));
      s.uiStateFlags &= static_cast<uint8_t>(~ui_state::kVidPid);
      ApplyUiState();
      break;
    case control::kCustomerDevice:
      s.uiStateFlags |= ui_state::kVidPid;
      ApplyUiState();
      break;
    case control::kDeviceInfoButton:
      RefreshDeviceInfo();
      break;
    case control::kExit:
      CloseWindow();
      break;
    default:
      // Any id from kCodeSecurity0 to kCodeSecurity3 stores its offset from the first; for
      // example, kCodeSecurity0 + 2 stores 2.
      if (control >= control::kCodeSecurity0 && control <= control::kCodeSecurity3)
        s.codeSecurity = control - control::kCodeSecurity0;
      break;
  }
}

bool UpdateWorkflow::OnKey(Key key) {
  switch (key) {
    case Key::kEnter:
      // Enter follows the Update button: while the button is disabled nothing starts, yet the key
      // is still consumed.
      if (view_.isEnabled(control::kUpdate)) StartUpdate();
      return true;
    case Key::kEscape:
    case Key::kSpace:
      // Neither closes the window nor presses whichever button has the focus.
      return true;
    case Key::kOther:
      break;
  }
  return false;
}

bool UpdateWorkflow::OnDeviceChange(uint32_t eventType) {
  if (eventType == kArrival || eventType == kRemovalComplete) DeviceCheck(eventType);
  return true;
}

// WindowRunHost routes the run's result and progress through here, as a window procedure would
// receive them. Any non-zero lParam counts as success, and the answer is always 0.
intptr_t UpdateWorkflow::OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case kRunResultMessage:
      OnRunResult(lParam != 0);
      break;
    case kRunProgressMessage:
      OnRunProgress(static_cast<int>(wParam));
      break;
    case kSuppressUpdatedMessage:
      state_->updatedCheckSuppressed = true;
      break;
    default:
      break;
  }
  return 0;
}

bool UpdateWorkflow::OnCloseRequest() {
  // While a run is in progress the request is refused; OnRunResult later ends the window itself
  // through CloseWindow.
  if (state_->inProgress) return false;
  // The window closes itself; only the workflow's own bookkeeping is left.
  state_->closing = true;
  CancelPendingSearch();
  return true;
}

void UpdateWorkflow::CloseWindow() {
  WindowState& s = *state_;
  // The closing flag makes this run once. The first call cancels a waiting search and tells the
  // View to close; later calls do nothing.
  if (s.closing) return;
  s.closing = true;
  CancelPendingSearch();
  view_.closeWindow();
}

void UpdateWorkflow::ApplyUiState() {
  const uint8_t flags = state_->uiStateFlags;
  view_.setTextColour(control::kOperationLabel, kOperationColour);
  // The bits under kOperationMask pick the operation's name from kOperationNames.
  view_.setText(control::kOperationLabel,
                std::string(kOperationNames[flags & ui_state::kOperationMask]));
  // With no image loaded, both rolling-code controls are disabled. With one loaded, they are
  // enabled only when rollingCode is set; otherwise their state is left as it was.
  if ((flags & ui_state::kImageLoaded) == 0) {
    view_.setEnabled(control::kEnableRollingCode, false);
    view_.setEnabled(control::kSetRollingCode, false);
  } else if (state_->rollingCode) {
    view_.setEnabled(control::kEnableRollingCode, true);
    view_.setEnabled(control::kSetRollingCode, true);
  }
  view_.setEnabled(control::kLoadFile, (flags & ui_state::kLoadFile) != 0);
  view_.setEnabled(control::kPasswordEdit, (flags & ui_state::kPassword) != 0);
  view_.setEnabled(control::kIspDevice, (flags & ui_state::kDeviceKind) != 0);
  view_.setEnabled(control::kCustomerDevice, (flags & ui_state::kDeviceKind) != 0);
  view_.setEnabled(control::kVidEdit, (flags & ui_state::kVidPid) != 0);
  view_.setEnabled(control::kPidEdit, (flags & ui_state::kVidPid) != 0);
}

// ---- the device check ----

void UpdateWorkflow::DeviceCheck(uint32_t eventType) {
  WindowState& s = *state_;
  if (!s.ui.deviceChangeCheck || s.inProgress || s.closing) return;
  // A search already waits for its time: whatever happened since, it will see the result.
  if (pendingSearch_ != 0) return;
  // Only arrivals after the first check wait for kArrivalSettleTime (3000 ms). The first check and
  // removals search at once.
  if (!s.firstCheck && eventType == kArrival) {
    // The new device needs a moment to enumerate. The window keeps running meanwhile.
    pendingSearch_ = services_.scheduler->schedule(kArrivalSettleTime, [this] {
      // Cleared first, so the search this runs, and any later DeviceCheck, see no pending search.
      // The state is read again because a run or closing may have begun during the wait.
      pendingSearch_ = 0;
      const WindowState& now = *state_;
      if (now.ui.deviceChangeCheck && !now.inProgress && !now.closing) SearchForDevice();
    });
    return;
  }
  SearchForDevice();
}

void UpdateWorkflow::SearchForDevice() {
  WindowState& s = *state_;
  SetReportLengthFor(SearchModel());
  s.devicePresent = FindTargetDevice();
  if (!s.devicePresent) {
    // A missing device ends the window only on the first check. Later, it just clears
    // devicePresent, which StartUpdate tests before it runs.
    if (s.firstCheck) {
      view_.showMessage(s.ui.noDeviceFoundMsg, s.ui.messageBoxTitle, MessageKind::kPlain);
      CloseWindow();
    }
  } else {
    // With programOneTime set, a device already reporting a version at or above curVersion is
    // taken as updated: the window says so and closes, unless kSuppressUpdatedMessage turned the
    // check off. Both sides are compared as unsigned.
    if (s.ui.programOneTime && !s.updatedCheckSuppressed &&
        static_cast<uint32_t>(hid_.GetLastVersionNumber()) >=
            static_cast<uint32_t>(s.ui.curVersion)) {
      view_.showMessage(s.ui.ispFwUpdatedMsg, s.ui.ispTitle, MessageKind::kPlain);
      CloseWindow();
    }
    ShowDeviceVersion();
  }
  // Cleared whatever the outcome, so only the very first search can end the window for lack of a
  // device.
  s.firstCheck = false;
}

void UpdateWorkflow::ShowDeviceVersion() {
  const WindowState& s = *state_;
  const UserModeTarget target{hid_, clock_, s.targetVid, s.targetPid, 0};
  uint32_t version;
  // The version is read from the device itself. When that read fails, the HID layer's last version
  // number is shown instead. The country label changes only for an index inside countryNames.
  if (const std::optional<DeviceInfo> info = ReadDeviceInfo(target)) {
    version = info->firmwareVersion;
    if (info->countryIndex < s.countryNames.size())
      view_.setText(control::kCountryLabel, "Country Code: " + s.countryNames[info->countryIndex]);
  } else {
    version = static_cast<uint32_t>(hid_.GetLastVersionNumber());
  }
  char text[64];
  // %04X gives at least four hex digits; for example, 0x6103 shows as "6103", which
  // VersionFromLabel reads back from the last four characters.
  std::snprintf(text, sizeof text, "Current firmware version: %04X", version);
  view_.setText(control::kCurrentVersionLabel, text);
}

std::string UpdateWorkflow::SearchModel() const {
  const WindowState& s = *state_;
  // The ISP tool searches for the chip the user chose, not for the one of an earlier run.
  if (!s.customised && !s.image.chipModelName.empty()) return s.image.chipModelName;
  return s.targetModel;
}

void UpdateWorkflow::SetReportLengthFor(const std::string& model) {
  // The HID report length depends on the model's protocol group, so it is set before each search
  // or device read.
  hid_.SetReportPayloadLength(GroupRecord(GetProtocolGroup(model)).packetSize);
}

bool UpdateWorkflow::FindTargetDevice() {
  WindowState& s = *state_;
  // With a special-device list, the VID and PID boxes are not read; the list decides both the
  // device and the model.
  if (!s.specialDevices.empty()) return FindSpecialDevice();
  const uint16_t vid = HexField(view_.text(control::kVidEdit));
  const uint16_t pid = HexField(view_.text(control::kPidEdit));
  // FindHidDevice returning 0 means found. The boxes' identifiers are tried before the group's
  // bootloader identifiers, and the first match sets targetVid and targetPid.
  if (hid_.FindHidDevice(vid, pid) == 0) {
    s.targetVid = vid;
    s.targetPid = pid;
    return true;
  }
  if (s.ui.checkBootLoaderId) {
    const ProtocolGroupRecord& group = GroupRecord(GetProtocolGroup(SearchModel()));
    if (hid_.FindHidDevice(group.bootVid, group.bootPid) == 0) {
      s.targetVid = group.bootVid;
      s.targetPid = group.bootPid;
      return true;
    }
  }
  return false;
}

// Tries the list in order, skipping entries whose chip name has no protocol group; each entry sets
// its own report length before it is searched for. The first entry found, by its own identifiers
// or its group's bootloader ones, becomes targetModel, and the result is that of loading its
// firmware.
bool UpdateWorkflow::FindSpecialDevice() {
  WindowState& s = *state_;
  const SpecialDevice* match = nullptr;
  for (const SpecialDevice& entry : s.specialDevices) {
    const std::optional<int32_t> group = FindProtocolGroup(entry.chipName);
    if (!group) continue;
    const ProtocolGroupRecord& record = GroupRecord(*group);
    hid_.SetReportPayloadLength(record.packetSize);
    // The settings write "0x" before hexadecimal; without it the digits are decimal.
    const auto vid = static_cast<uint16_t>(parseIntEx(entry.vid));
    const auto pid = static_cast<uint16_t>(parseIntEx(entry.pid));
    if (hid_.FindHidDevice(vid, pid) == 0) {
      s.targetVid = vid;
      s.targetPid = pid;
      match = &entry;
      break;
    }
    if (s.ui.checkBootLoaderId && hid_.FindHidDevice(record.bootVid, record.bootPid) == 0) {
      s.targetVid = record.bootVid;
      s.targetPid = record.bootPid;
      match = &entry;
      break;
    }
  }
  if (!match) return false;
  s.targetModel = match->chipName;
  return LoadSpecialDeviceFirmware(s.image, *match, view_, &s.codeSecurity);
}

void UpdateWorkflow::RefreshDeviceInfo() {
  SetReportLengthFor(SearchModel());
  std::optional<uint16_t> value;
  if (FindTargetDevice()) {
    const WindowState& s = *state_;
    value = ReadDeviceWord(UserModeTarget{hid_, clock_, s.targetVid, s.targetPid, 0});
  }
  // The identifier texts come from the edit boxes with "0x" put in front. No device, or no word
  // read, blanks all three texts.
  if (value) {
    view_.setText(control::kDeviceVidText, "0x" + view_.text(control::kVidEdit));
    view_.setText(control::kDevicePidText, "0x" + view_.text(control::kPidEdit));
    view_.setText(control::kDeviceValueText, FormatDeviceWord(*value));
  } else {
    view_.setText(control::kDeviceVidText, "");
    view_.setText(control::kDevicePidText, "");
    view_.setText(control::kDeviceValueText, "");
  }
}

// ---- the worker's calls, on the window thread ----

void UpdateWorkflow::WindowRunHost::trace(std::string_view line) {
  TraceSink* sink = owner_.services_.trace;
  // Without a trace sink, the line goes to the process trace.
  if (sink)
    sink->trace(line);
  else
    Trace(line);
}

void UpdateWorkflow::WindowRunHost::SetProgress(int position) {
  // Moves only the bar; ReportProgress goes through OnRunProgress, which also sets the progress
  // label.
  owner_.view_.setProgress(position);
}

void UpdateWorkflow::WindowRunHost::ReportProgress(int percentage) {
  owner_.OnUserMessage(kRunProgressMessage, static_cast<uintptr_t>(percentage), 0);
}

void UpdateWorkflow::WindowRunHost::SetOperationName(int code) {
  // Only codes 0 to 3 change the label; other codes are ignored.
  if (code >= 0 && code < 4)
    owner_.view_.setText(control::kOperationLabel, std::string(kOperationNames[code]));
}

bool UpdateWorkflow::WindowRunHost::AskYesNo(std::string_view text, std::string_view caption) {
  // Only an explicit Yes gives true; any other answer gives false.
  return owner_.view_.ask(std::string(text), std::string(caption), MessageButtons::kYesNo,
                          MessageKind::kWarning) == MessageAnswer::kYes;
}

void UpdateWorkflow::WindowRunHost::ShowMessage(std::string_view text, std::string_view caption,
                                                MessageIcon icon) {
  owner_.view_.showMessage(std::string(text), std::string(caption), KindOf(icon));
}

void UpdateWorkflow::WindowRunHost::RunFinished(bool success) {
  // Success becomes lParam 1 and failure 0, so OnRunResult sees the same value a kRunResultMessage
  // would carry.
  owner_.OnUserMessage(kRunResultMessage, 0, success ? 1 : 0);
}

}  // namespace praxor
