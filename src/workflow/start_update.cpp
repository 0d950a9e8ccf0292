// The Update action, the worker it starts and the handling of the worker's progress and result.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "engine/chip_tables.h"
#include "engine/run_driver.h"
#include "image/isp_password.h"
#include "workflow/control_ids.h"
#include "workflow/update_workflow.h"
#include "workflow/worker_thread.h"

namespace praxor {
namespace {

constexpr Rgb kGreyText{128, 128, 128};
constexpr Rgb kRunBarColour{144, 8, 8};
constexpr int kKmfHeaderBytes = 256;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

int32_t VersionFromLabel(std::string_view text) {
  if (text.size() < 4) return 0;
  const std::string_view digits = text.substr(text.size() - 4);
  int32_t value = 0;
  for (char c : digits) {
    if (!IsHexDigit(c)) return 0;
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

bool UpdateWorkflow::ConfirmUpdateByVersion() {
  const WindowState& s = *state_;
  const int32_t current = VersionFromLabel(view_.text(control::kCurrentVersionLabel));
  const int32_t offered = VersionFromLabel(view_.text(control::kNewVersionLabel));
  const std::string& question =
      current < offered ? s.ui.newVersionAvailableMsg : s.ui.lastVersionMsg;
  if (view_.ask(question, s.ui.messageBoxTitle, MessageButtons::kYesNo, MessageKind::kPlain) !=
      MessageAnswer::kYes) {
    CloseWindow();
    return false;
  }
  return true;
}

std::string UpdateWorkflow::RunProblem(const std::string& model) const {
  const WindowState& s = *state_;
  // Programming a chip as whichever group a name that is no chip's falls back to would destroy
  // its firmware; so would programming an image that was never loaded.
  if (!FindProtocolGroup(model)) {
    if (model.empty()) return "No chip model is chosen for the device; nothing was programmed.";
    return "The chip model \"" + model + "\" is not known; nothing was programmed.";
  }
  if (!s.customised && !s.image.loaded && !s.imageEmbedded)
    return "No firmware file is loaded; load the chip's firmware file first.";
  return {};
}

void UpdateWorkflow::StartUpdate() {
  WindowState& s = *state_;
  if (s.inProgress || s.closing) return;
  if (!ConfirmUpdateByVersion()) return;
  // Without device checks nothing ever marks the device present; the search below is the test.
  if (s.ui.deviceChangeCheck && !s.devicePresent) return;

  view_.setTextColour(control::kUpdate, kGreyText);
  view_.setProgressColour(kRunBarColour);

  if (!ValidateIspPassword(view_.text(control::kPasswordEdit), s.password, view_)) {
    view_.showMessage(std::string(kWrongPasswordFormat), std::string(kErrorCaption),
                      MessageKind::kPlain);
    return;
  }
  SpinDelay(clock_, 200);

  const std::string searchModel = SearchModel();
  SetReportLengthFor(searchModel);
  if (!FindTargetDevice()) {
    view_.showMessage(std::string(kDeviceNotFound), std::string(kErrorCaption),
                      MessageKind::kPlain);
    return;
  }
  if (!s.specialDevices.empty()) SetReportLengthFor(s.targetModel);

  uint32_t selection = 1;
  if (const int32_t count = hid_.GetHidDeviceCount(); count >= 2) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(hid_.GetHidDeviceName(i));
    const std::optional<uint32_t> ticked = view_.chooseDevices(names);
    // Only rows 0 to 7 that name a device can be chosen. OK with none of them ticked programs
    // nothing: the same as Cancel.
    const uint32_t rows = count >= kMaxSelectableDevices ? 0xFFu : (1u << count) - 1;
    if (!ticked || (*ticked & rows) == 0) return;
    selection = *ticked & rows;
    SpinDelay(clock_, 250);
  }

  const std::string runModel = s.customised ? s.targetModel : searchModel;
  if (const std::string problem = RunProblem(runModel); !problem.empty()) {
    view_.showMessage(problem, std::string(kErrorCaption), MessageKind::kError);
    return;
  }
  const int32_t group = GetProtocolGroup(runModel);

  rolling_.reset();
  rollingValuesPlaced_ = 0;
  s.imageSize = 0;
  if (!s.customised) {
    // A box ticked for an earlier file whose INI this file lacks is disabled and cannot be
    // unticked: it must not stop the start, so the load's verdict counts too.
    if (s.rollingCode && view_.isChecked(control::kEnableRollingCode)) {
      rolling_ = ReserveRollingValues(s.image, group, std::popcount(selection), view_);
      if (!rolling_) return;
    }
    const int32_t header = s.imageHasKmfHeader ? kKmfHeaderBytes : 0;
    s.imageSize = std::max(s.image.dataLength - header, 0);
  }

  s.savedUiStateFlags = s.uiStateFlags;
  s.uiStateFlags = 0;
  ApplyUiState();
  s.targetModel = runModel;
  StartWorker(selection);
}

void UpdateWorkflow::StartWorker(uint32_t selection) {
  WindowState& s = *state_;
  run_ = IspRunRecord{};
  run_.deviceSelection = static_cast<int32_t>(selection);
  run_.image = s.image.flash.data();
  run_.imageSize = s.imageSize;
  run_.imageSize2 = s.imageSize;
  run_.command = &isp_;
  run_.host = &queuedHost_;
  run_.vid = s.targetVid;
  run_.pid = s.targetPid;
  run_.password = &s.password;
  run_.uiState = &s.savedUiStateFlags;
  run_.codeSecurity = s.codeSecurity;
  run_.bootCommand = s.ui.checkDeviceCmd;
  if (rolling_) {
    // On the worker, just before each device: that device's own value goes into the image.
    run_.beforeDevice = [this](int position, int) {
      rolling_->place(state_->image, position);
      ++rollingValuesPlaced_;
    };
  }
  std::string error;
  if (!PrepareRun(s.targetModel, hid_, run_, &error)) {
    // RunProblem has ruled this out; should it happen anyway, the window stays usable.
    s.uiStateFlags = s.savedUiStateFlags;
    ApplyUiState();
    view_.showMessage(error, std::string(kErrorCaption), MessageKind::kError);
    return;
  }

  view_.setText(control::kStatusLabel, s.ui.ispStartMsg);
  view_.appendLog(s.ui.ispStartMsg);
  view_.setProgress(0);
  view_.setVisible(control::kWarningLabel, true);

  // Set in every mode before the worker exists: from here on no second run, no device check and
  // no closing of the window until the result has been handled.
  s.inProgress = true;
  auto body = [this] { IspRunDriver(run_, hid_, clock_); };
  worker_ = services_.startWorker ? services_.startWorker(body) : StartWorkerThread(body);
}

void UpdateWorkflow::OnRunProgress(int percentage) {
  const WindowState& s = *state_;
  view_.setProgress(percentage);
  if (percentage > 99) {
    view_.setText(control::kProgressLabel, s.ui.updateFinishedText);
  } else {
    view_.setText(control::kProgressLabel,
                  s.ui.progressInfoText + " " + std::to_string(percentage) + "%");
  }
}

void UpdateWorkflow::OnRunResult(bool success) {
  WindowState& s = *state_;
  // A result that no run of ours sent changes nothing.
  if (!s.inProgress) return;
  // The result is the worker's last act; after the join its writes (the phase byte, the image)
  // are plainly visible here.
  if (worker_.joinable()) worker_.join();
  s.uiStateFlags = s.savedUiStateFlags;
  StepRollingAfterRun(success);
  SpinDelay(clock_, 500);
  ApplyUiState();
  const std::string& text = success ? s.ui.ispSuccessMsg : s.ui.ispFailMsg;
  view_.appendLog(text);
  view_.setText(control::kStatusLabel, text);
  if (!success) view_.setProgressColour(kRunBarColour);
  if (s.ui.showMessageBox)
    view_.showMessage(text, s.ui.messageBoxTitle,
                      success ? MessageKind::kPlain : MessageKind::kError);
  s.inProgress = false;
  CloseWindow();
}

void UpdateWorkflow::StepRollingAfterRun(bool success) {
  if (!rolling_) return;
  const int32_t placed = rollingValuesPlaced_;
  rolling_.reset();
  // A failed run of one device keeps Count: that chip gets the same value when it is programmed
  // again. Once several devices were started, the others may carry their values although one
  // failed, so Count moves past every value handed out: no value is ever given twice.
  if (success || placed > 1)
    StepRollingValue(state_->image.rollingIniPath, state_->image.chipModelName, placed, view_);
}

}  // namespace praxor
