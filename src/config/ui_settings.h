// The [UISettings] section of the settings package: every text the user of the branded updater
// reads, the colour and size of the status message, the switches of the workflow and the two
// version numbers. The member initialisers are the built-in values the window uses when the
// program carries no package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/special_device.h"

namespace praxor {

class IniFile;
class MessageSink;

// The text of a missing text key.
inline constexpr std::string_view kNotFoundText = "Not found";

struct UiSettings {
  std::string ispTitle;
  std::string ispStartMsg = "Start program";
  std::string ispSuccessMsg = "Program successfully";
  std::string ispFailMsg = "Program fail";
  int32_t msgFontColorR = 255;
  int32_t msgFontColorG = 255;
  int32_t msgFontColorB = 0;
  int32_t msgFontSize = 25;
  // std::nullopt: the label keeps the text it was created with.
  std::optional<std::string> ispWarningMsg;
  std::optional<std::string> ispWarningMsg2;
  std::string ispFwUpdatedMsg;
  std::string startButtonString = "Start";
  std::string deviceButtonString = "Get Device Info";
  std::optional<std::string> ispProgramText;
  bool programOneTime = false;
  int32_t closeSetting = 0;  // kept, used by nothing
  int32_t curVersion = 0;    // a device whose release number is at least this counts as updated
  bool acPowerCheck = false;
  std::string acPowerCheckWarningMsg;
  std::string checkDeviceCmd;  // the boot-mode command replacement (used when 16 characters)
  bool checkBootLoaderId = true;
  bool deviceChangeCheck = false;
  bool showMessageBox = false;
  std::optional<int32_t> newUserFwVersion;  // std::nullopt: the label keeps its own text
  std::optional<std::string> copyrightText;
  std::string messageBoxTitle;
  std::string noDeviceFoundMsg;
  std::string progressInfoText;
  std::string lastVersionMsg;
  std::string newVersionAvailableMsg;
  std::string updateFinishedText;
};

// Paths of the window's bitmaps in the unpacked package; empty where the file is missing.
struct UiBitmaps {
  std::string background;
  std::string start, startMo, startD;
  std::string starting, startingMo, startingD;
  std::string exit, exitMo;
};

// Everything the package's INI file and image folder supply.
struct PackageSettings {
  UiSettings ui;
  UiBitmaps bitmaps;
  SpecialDeviceList devices;
  std::vector<std::string> countryNames;
};

// "New firmware version:     %04X" (five spaces after the colon).
std::string NewVersionLabelText(int32_t version);

// One [UISettings] text: "Not found" when the key is missing, cut to 259 characters, then
// backslash-n, backslash-r and backslash-t expanded (in that order) to LF, CR and tab.
std::string ReadUiString(const IniFile& ini, std::string_view key);
std::string ReadUiString(const std::filesystem::path& iniPath, std::string_view key);

// Reads the package unpacked in `settingsFolder` (the folder that holds UISettings.ini, FWFiles
// and Image): the [UISettings] keys in order, the bitmaps, the customer devices and the country
// names. A missing INI file reads as one without keys. `caption` titles the messages about bad
// [SpecialPID] entries.
PackageSettings ReadUiSettings(const std::filesystem::path& settingsFolder, MessageSink& messages,
                               std::string_view caption);

}  // namespace praxor
