// What the main window remembers between its handlers: the mode, the workflow's flags, the
// device being updated, the control-state byte, the firmware and the settings of the package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings_package.h"
#include "config/ui_settings.h"
#include "image/firmware_image.h"
#include "image/isp_password.h"

namespace praxor {

// UiStateFlags: bits 0-1 pick the operation label's text; the others enable controls.
namespace ui_state {
inline constexpr uint8_t kOperationMask = 0x03;
inline constexpr uint8_t kImageLoaded = 0x08;  // rolling-code check box and button
inline constexpr uint8_t kLoadFile = 0x10;     // "Load File"
inline constexpr uint8_t kPassword = 0x20;     // password edit
inline constexpr uint8_t kDeviceKind = 0x40;   // "ISP device" / "Customer device"
inline constexpr uint8_t kVidPid = 0x80;       // VID and PID edits
inline constexpr uint8_t kInitial = 0xF2;
}  // namespace ui_state

struct WindowState {
  // Customised: the program carries a settings package and works as the one-button updater.
  // Otherwise it is the ISP tool, whose chip model, file, password and rolling code the user
  // chooses in the window.
  bool customised = false;
  bool inProgress = false;     // a worker runs; nothing may start a run, check or close
  bool devicePresent = false;  // the last device check found the device
  bool firstCheck = false;     // the check at the end of start-up runs
  bool updatedCheckSuppressed = false;
  bool closing = false;  // the window was told to close

  std::string targetModel;  // chip model of the device being updated
  uint16_t targetVid = 0;
  uint16_t targetPid = 0;

  uint8_t uiStateFlags = 0;
  uint8_t savedUiStateFlags = 0;  // the run's phase byte while a worker runs

  int32_t codeSecurity = 0;
  IspPasswordBytes password{};
  // ISP tool: the rolling-code INI of the loaded file can be used; a run uses it when the
  // rolling-code box is ticked as well.
  bool rollingCode = false;

  FirmwareImage image;
  // Bytes of the image the run is told about. Nothing sets it in the updater, where the chip
  // variant gives every length the run uses; it starts at 0 rather than at anything stale.
  int32_t imageSize = 0;
  // The image's data length counts a 256-byte KMF header (a KMF file loaded in the ISP tool).
  bool imageHasKmfHeader = false;
  // An image came with the program (resource) and needs no Load File.
  bool imageEmbedded = false;

  UiSettings ui;
  UiBitmaps bitmaps;
  SpecialDeviceList specialDevices;
  std::vector<std::string> countryNames;
  SettingsPackageResult package;  // where the package was unpacked, for the clean-up
};

}  // namespace praxor
