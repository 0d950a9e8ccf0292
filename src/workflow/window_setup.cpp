// The window's set-up in its order, the mains-power check, the clean-up, and the ISP tool's
// Load File action.
#include <initializer_list>

#include "config/embedded_customisation.h"
#include "engine/chip_tables.h"
#include "image/hex_bin_loader.h"
#include "platform/device_events.h"
#include "rolling/load_firmware_file.h"
#include "workflow/control_ids.h"
#include "workflow/update_workflow.h"

namespace praxor {
namespace {

// What the ISP tool shows and the updater hides. The device-info fields, the spare buttons, the
// second Update button, the build captions and the status label stay hidden in both forms.
constexpr int kIspToolControls[] = {
    control::kLoadFile,          control::kIspDevice,         control::kCustomerDevice,
    control::kVidEdit,           control::kPidEdit,           control::kVidCaption,
    control::kPidCaption,        control::kLogList,           control::kOperationLabel,
    control::kEnableRollingCode, control::kSetRollingCode,    control::kCodeSecurityGroup,
    control::kCodeSecurity0,     control::kCodeSecurity0 + 1, control::kCodeSecurity0 + 2,
    control::kCodeSecurity3};
// Hidden in both forms by ShowFormControls before the ISP tool's controls are shown or hidden by
// form; the password caption and edit box are listed here, yet LoadFileOfModel shows them again
// through ShowPassword once a KMF chip is chosen.
constexpr int kAlwaysHidden[] = {
    control::kEnableEncryption, control::kPasswordEdit,       control::kPasswordCaption,
    control::kChipNameCaption,  control::kChecksumCaption,    control::kBuildTimeCaption,
    control::kVersionLabel,     control::kDeviceInfoButton,   control::kDeviceVidText,
    control::kDevicePidText,    control::kDeviceValueText,    control::kDeviceVidCaption,
    control::kDevicePidCaption, control::kDeviceValueCaption, control::kStatusLabel,
    control::kWarningLabel,     control::kSecondWarningLabel, control::kSpare1,
    control::kSpare2,           control::kSecondUpdate};

// Walks every identifier from kCodeSecurity0 to kCodeSecurity3 inclusive, so it relies on the
// code-security radio buttons having consecutive identifiers, as kIspToolControls does by listing
// kCodeSecurity0 + 1 and + 2.
void SetCodeSecurityEnabled(View& view, bool enabled) {
  for (int id = control::kCodeSecurity0; id <= control::kCodeSecurity3; ++id)
    view.setEnabled(id, enabled);
}

// Caption and edit box always change together: shown for a KMF chip, hidden for a HEX/BIN chip.
void ShowPassword(View& view, bool visible) {
  view.setVisible(control::kPasswordCaption, visible);
  view.setVisible(control::kPasswordEdit, visible);
}

}  // namespace

// Returns false when the window must close before it is used: the user declined the mains-power
// question, or the start-up device check set closing. The order matters, because
// ApplyCustomisation may overwrite the default password, VID and PID written above, and may
// replace the UI settings that ShowFormControls, the power check and the device check read.
bool UpdateWorkflow::SetUp() {
  WindowState& s = *state_;
  view_.setText(control::kVersionLabel, VersionText(services_.version));

  view_.setChecked(control::kIspDevice, true);
  view_.setChecked(control::kCustomerDevice, false);
  view_.setMaxLength(control::kVidEdit, 4);
  view_.setText(control::kVidEdit, std::string(kDefaultVid));
  view_.setMaxLength(control::kPidEdit, 4);
  view_.setText(control::kPidEdit, std::string(kDefaultPid));

  // kInitial is 0xF2: the VID/PID, device-kind, password and Load File bits are set, kImageLoaded
  // is clear, and the operation bits hold 2.
  s.uiStateFlags = ui_state::kInitial;
  ApplyUiState();

  view_.setMaxLength(control::kPasswordEdit, 8);
  view_.setText(control::kPasswordEdit, std::string(kDefaultPassword));

  // Runs after the defaults so that values found in the program's own resources win over them.
  ApplyCustomisation();

  // The rolling-code and code-security controls start disabled whatever ApplyUiState did; only
  // LoadFileOfModel and RefreshRollingControls enable them again.
  view_.setEnabled(control::kSetRollingCode, false);
  view_.setEnabled(control::kEnableRollingCode, false);
  // The first code-security option is preselected while the whole group stays disabled.
  view_.setChecked(control::kCodeSecurity0, true);
  SetCodeSecurityEnabled(view_, false);
  ShowFormControls();

  // The power question is asked only when the settings ask for it; on a refusal CheckAcPower has
  // already called CloseWindow, so SetUp only reports false.
  if (s.ui.acPowerCheck && !CheckAcPower()) return false;

  // firstCheck is true only around this one arrival event made up at start-up, so DeviceCheck can
  // tell it from real device events; that check may close the window, which closing then reports.
  s.firstCheck = true;
  DeviceCheck(static_cast<uint32_t>(DeviceEvent::kArrival));
  s.firstCheck = false;
  return !s.closing;
}

// The package environment is a local copy, so filling in its defaults (the View as message sink,
// the application name as caption) leaves services_.package unchanged.
void UpdateWorkflow::ApplyCustomisation() {
  WindowState& s = *state_;
  // Reset first: every early return below leaves the program in the ISP-tool form.
  s.customised = false;
  PackageEnvironment env = services_.package;
  if (!env.messages) env.messages = &view_;
  if (env.caption.empty()) env.caption = services_.applicationName;
  EmbeddedCustomisation found = ApplyEmbeddedCustomisation(services_.resources, s.image, env);
  // Taken even when the embedded customisation is refused.
  s.targetModel = found.targetModel;
  // A refused embedded image leaves every other resource unread.
  if (!found.customised) return;

  // An embedded image of zero bytes counts as no embedded image.
  s.imageEmbedded = found.imageBytes > 0;
  s.codeSecurity = found.codeSecurity;
  view_.setText(control::kPasswordEdit, found.password);
  view_.setText(control::kVidEdit, found.vid);
  view_.setText(control::kPidEdit, found.pid);
  s.package = found.package;
  // The settings are moved out and then reset, so the package kept in the state holds no settings
  // afterwards, only what CleanUp needs.
  if (s.package.settings) ApplyPackageSettings(std::move(*s.package.settings));
  s.package.settings.reset();
  // Without device checks nothing else would ever make the Update button usable.
  if (!s.ui.deviceChangeCheck) view_.setEnabled(control::kUpdate, true);

  // OR-ed in, keeping the bits SetUp set, before ApplyUiState applies the combined byte.
  s.uiStateFlags |= ui_state::kImageLoaded;
  ApplyUiState();
  // The one-button updater is the program that carries a settings package; without one it is
  // the ISP tool, whose chip, file and password the user chooses.
  s.customised = s.package.present;
  // Only the updater hides Load File here; ShowFormControls later hides it again along with the
  // rest of kIspToolControls.
  if (s.customised) view_.setVisible(control::kLoadFile, false);
  for (int id : {control::kChipNameCaption, control::kChecksumCaption, control::kBuildTimeCaption})
    view_.setVisible(id, false);
}

// Takes the settings by value and moves each part into the window state; each optional text is
// written only when the package has it, so a control without one keeps the text it already shows.
void UpdateWorkflow::ApplyPackageSettings(PackageSettings settings) {
  WindowState& s = *state_;
  s.ui = std::move(settings.ui);
  s.bitmaps = std::move(settings.bitmaps);
  s.specialDevices = std::move(settings.devices);
  s.countryNames = std::move(settings.countryNames);
  view_.setText(control::kTitleLabel, s.ui.ispTitle);
  view_.setWindowTitle(s.ui.ispTitle);
  if (s.ui.ispWarningMsg) view_.setText(control::kWarningLabel, *s.ui.ispWarningMsg);
  if (s.ui.ispWarningMsg2) view_.setText(control::kSecondWarningLabel, *s.ui.ispWarningMsg2);
  if (s.ui.ispProgramText) view_.setText(control::kStatusLabel, *s.ui.ispProgramText);
  if (s.ui.copyrightText) view_.setText(control::kNoticeLabel, *s.ui.copyrightText);
  if (s.ui.newUserFwVersion)
    view_.setText(control::kNewVersionLabel, NewVersionLabelText(*s.ui.newUserFwVersion));
}

// Hides kAlwaysHidden first, then shows the ISP-tool controls only when the program is not
// customised. Status colour, font size and bitmaps come from the current settings, so this must
// run after ApplyCustomisation.
void UpdateWorkflow::ShowFormControls() {
  const WindowState& s = *state_;
  for (int id : kAlwaysHidden) view_.setVisible(id, false);
  for (int id : kIspToolControls) view_.setVisible(id, !s.customised);
  WindowLook look;
  look.customised = s.customised;
  look.statusColour =
      Rgb{static_cast<uint8_t>(s.ui.msgFontColorR), static_cast<uint8_t>(s.ui.msgFontColorG),
          static_cast<uint8_t>(s.ui.msgFontColorB)};
  look.statusFontSize = s.ui.msgFontSize;
  look.bitmaps = s.bitmaps;
  view_.applyLook(look);
}

// Loops until mains power is reported or the user declines. OK reads the power status again and,
// if it is still off, asks again; any other answer closes the window. A powerStatus function in
// the services, when set, is used instead of ReadPowerStatus.
bool UpdateWorkflow::CheckAcPower() {
  const WindowState& s = *state_;
  for (;;) {
    const PowerStatus power = services_.powerStatus ? services_.powerStatus() : ReadPowerStatus();
    if (power.acOnline) return true;
    if (view_.ask(s.ui.acPowerCheckWarningMsg, s.ui.ispTitle, MessageButtons::kOkCancel,
                  MessageKind::kPlain) != MessageAnswer::kOk) {
      CloseWindow();
      return false;
    }
  }
}

// Background work is stopped before the device list is cleared. A failure to delete the unpacked
// settings is only traced, never shown to the user.
void UpdateWorkflow::CleanUp() {
  WindowState& s = *state_;
  StopBackgroundWork();
  s.specialDevices.clear();
  std::string error;
  if (!DeleteUnpackedSettings(s.package, &error)) windowHost_.trace(error);
}

// ---- the ISP tool's Load File ----

void UpdateWorkflow::LoadFile() {
  // Does nothing in the updater form or while a worker runs; cancelling the chip list changes
  // nothing either.
  const WindowState& s = *state_;
  if (s.customised || s.inProgress) return;
  if (const std::optional<std::string> model = view_.chooseChipModel()) LoadFileOfModel(*model);
}

// The chip's protocol group gives the core kind, and the core kind picks the dialog. A KMF chip
// shows the password and disables code security; a HEX/BIN chip hides the password and enables
// code security. Any other core kind returns without touching the state.
void UpdateWorkflow::LoadFileOfModel(const std::string& model) {
  WindowState& s = *state_;
  const int group = GetProtocolGroup(model);
  const int32_t coreKind = GroupRecord(group).coreKind;
  FirmwareLoadResult load;
  if (coreKind == kCoreKmf) {
    SetCodeSecurityEnabled(view_, false);
    ShowPassword(view_, true);
    const std::optional<std::string> path = view_.chooseFirmwareFile(FirmwareFileKind::kKmf);
    // Cancelling still records the chosen model, but marks the image as not loaded and drops the
    // rolling-code permission, so RefreshRollingControls disables both rolling controls.
    if (!path) {
      s.image.chipModelName = model;
      s.image.loaded = false;
      s.rollingCode = false;
      RefreshRollingControls();
      return;
    }
    // Saved before the load so that a kUnchanged outcome can put it back.
    const std::string previousModel = s.image.chipModelName;
    load = LoadFirmwareFile(s.image, model, *path, view_);
    // A file that does not name the chip changes nothing at all, the chip model included: the
    // image it keeps was made for the previous one.
    if (load.outcome == FirmwareLoadResult::Outcome::kUnchanged) {
      s.image.chipModelName = previousModel;
      return;
    }
  } else if (coreKind == kCoreHexWordSum || coreKind == kCoreHexByteSum) {
    const std::optional<std::string> path = view_.chooseFirmwareFile(FirmwareFileKind::kHexOrBin);
    if (path) {
      load = LoadFirmwareFile(s.image, model, *path, view_);
    } else {
      // With no file chosen the HEX/BIN branch still records the new model, clears the file type,
      // and shows the caption that FinishHexOrBinLoad returns; the code below then runs as it does
      // after a load.
      s.image.chipModelName = model;
      s.image.fileType = ImageFileType::kNone;
      load.caption = FinishHexOrBinLoad(s.image, group, 0);
    }
    // For HEX/BIN chips the password and code-security controls change after the dialog closes,
    // whether or not a file was chosen.
    ShowPassword(view_, false);
    SetCodeSecurityEnabled(view_, true);
  } else {
    return;
  }
  // s.rollingCode changes only when the load reports a rolling-code state; otherwise it keeps its
  // earlier value.
  if (load.rollingCode) {
    s.rollingCode = *load.rollingCode;
    view_.setEnabled(control::kEnableRollingCode, s.rollingCode);
    view_.setEnabled(control::kSetRollingCode, s.rollingCode);
  }
  view_.setText(control::kChecksumCaption, load.caption);
  // Only a loaded KMF image sets imageHasKmfHeader; imageSize is copied from the image's data
  // length in both branches.
  s.imageHasKmfHeader = coreKind == kCoreKmf && s.image.loaded;
  s.imageSize = s.image.dataLength;
  RefreshRollingControls();
}

// Disables both controls when no image is loaded, and enables both when rolling code is allowed; a
// loaded image without rolling code leaves them as they were.
void UpdateWorkflow::RefreshRollingControls() {
  const WindowState& s = *state_;
  if (!s.image.loaded) {
    view_.setEnabled(control::kEnableRollingCode, false);
    view_.setEnabled(control::kSetRollingCode, false);
  } else if (s.rollingCode) {
    view_.setEnabled(control::kEnableRollingCode, true);
    view_.setEnabled(control::kSetRollingCode, true);
  }
}

}  // namespace praxor
