/*
 * Reads the [UISettings] section, the bitmap files and the device and country lists of an unpacked
 * settings package into one PackageSettings. ReadUiSettings finds UISettings.ini and the Image
 * files without regard to letter case. A missing or unreadable INI is replaced by an empty one, so
 * every key then reads its default. Texts are cut to the INI buffer length before their escapes
 * are expanded.
 */
#include "config/ui_settings.h"

#include <cstdio>

#include "config/folder_ops.h"
#include "config/ini_text.h"
#include "config/special_devices.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"

namespace praxor {
namespace {

constexpr std::string_view kSection = "UISettings";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that contains the searched
  // text is not expanded again.
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

int32_t ReadInt(const IniFile& ini, std::string_view key) {
  return ini.getInt(kSection, key, 0);
}

// A number text: "0x" and hexadecimal digits, or decimal; 0 when it starts with no number.
int32_t ReadNumberText(const IniFile& ini, std::string_view key) {
  return parseIntEx(CutToIniBuffer(ini.getString(kSection, key, "")));
}

std::string BitmapPath(const std::filesystem::path& settingsFolder, std::string_view name) {
  const std::optional<std::filesystem::path> found =
      FindPathNoCase(settingsFolder, "Image/" + std::string(name));
  std::error_code ec;
  // A bitmap that is missing, or found but not a regular file, gives an empty path.
  return found && std::filesystem::is_regular_file(*found, ec) ? found->string() : std::string();
}

UiBitmaps ReadBitmaps(const std::filesystem::path& settingsFolder) {
  auto path = [&](std::string_view name) { return BitmapPath(settingsFolder, name); };
  UiBitmaps b;
  b.background = path("Background.bmp");
  b.start = path("Start.bmp");
  b.startMo = path("Start_Mo.bmp");
  b.startD = path("Start_d.bmp");
  b.starting = path("Starting.bmp");
  b.startingMo = path("Starting_Mo.bmp");
  b.startingD = path("Starting_d.bmp");
  b.exit = path("Exit.bmp");
  b.exitMo = path("Exit_mo.bmp");
  return b;
}

UiSettings ReadUiSection(const IniFile& ini) {
  auto text = [&](std::string_view key) { return ReadUiString(ini, key); };
  UiSettings s;
  s.ispTitle = text("ISPTitle");
  s.ispStartMsg = text("ISPStartMSG");
  s.ispSuccessMsg = text("ISPSuccessMSG");
  s.ispFailMsg = text("ISPFailMSG");
  s.msgFontColorR = ReadInt(ini, "ISPMSGFontColorR");
  s.msgFontColorG = ReadInt(ini, "ISPMSGFontColorG");
  s.msgFontColorB = ReadInt(ini, "ISPMSGFontColorB");
  // The font size is read from the key ISPMSGFontColorSize, spelled as the settings file names it.
  s.msgFontSize = ReadInt(ini, "ISPMSGFontColorSize");
  s.ispWarningMsg = text("ISPWarningMSG");
  s.ispWarningMsg2 = text("ISPWarningMSG2");
  s.ispFwUpdatedMsg = text("ISPFWUpdatedMsg");
  s.startButtonString = text("StartButtonString");
  s.deviceButtonString = text("DeviceButtonString");
  s.ispProgramText = text("ISPProgramText");
  s.programOneTime = ReadInt(ini, "ProgramOneTime") != 0;
  s.closeSetting = ReadInt(ini, "CloseSetting");
  s.curVersion = ReadNumberText(ini, "CurVersion");
  // The only switch that must be exactly 1; every other one is on when it is not 0.
  s.acPowerCheck = ReadInt(ini, "ACPowerCheck") == 1;
  s.acPowerCheckWarningMsg = text("ACPowerCheckWarningMsg");
  s.checkDeviceCmd = text("CheckDeviceCmd");
  s.checkBootLoaderId = ReadInt(ini, "CheckBootLoaderID") != 0;
  s.deviceChangeCheck = ReadInt(ini, "DeviceChangeCheck") != 0;
  s.showMessageBox = ReadInt(ini, "ShowMessageBox") != 0;
  s.newUserFwVersion = ReadNumberText(ini, "NewUserFWVersion");
  s.copyrightText = text("CopyrightText");
  s.messageBoxTitle = text("MessageBoxTitle");
  s.noDeviceFoundMsg = text("NoDeviceFoundMsg");
  s.progressInfoText = text("ProgressInfoText");
  s.lastVersionMsg = text("LastVersionMsg");
  s.newVersionAvailableMsg = text("NewVersionAvailableMsg");
  s.updateFinishedText = text("UpdateFinishedText");
  return s;
}

}  // namespace

std::string NewVersionLabelText(int32_t version) {
  char text[64];
  // The version is printed as at least four upper-case hexadecimal digits of its unsigned value,
  // so 0x12 gives "0012" and -1 gives "FFFFFFFF".
  std::snprintf(text, sizeof text, "New firmware version:     %04X",
                static_cast<unsigned>(version));
  return text;
}

std::string ReadUiString(const IniFile& ini, std::string_view key) {
  // A missing key reads as kNotFoundText. The cut happens before each two-character escape becomes
  // one character, so the result can be shorter than 259 characters.
  std::string text = CutToIniBuffer(ini.getString(kSection, key, kNotFoundText));
  ReplaceAll(text, "\\n", "\n");
  ReplaceAll(text, "\\r", "\r");
  ReplaceAll(text, "\\t", "\t");
  return text;
}

std::string ReadUiString(const std::filesystem::path& iniPath, std::string_view key) {
  // A file that cannot be loaded is read as an empty INI, so the key yields kNotFoundText.
  return ReadUiString(IniFile::Load(iniPath).value_or(IniFile()), key);
}

PackageSettings ReadUiSettings(const std::filesystem::path& settingsFolder, MessageSink& messages,
                               std::string_view caption) {
  const std::optional<std::filesystem::path> iniPath =
      FindPathNoCase(settingsFolder, "UISettings.ini");
  const IniFile ini = iniPath ? IniFile::Load(*iniPath).value_or(IniFile()) : IniFile();
  PackageSettings out;
  out.ui = ReadUiSection(ini);
  out.bitmaps = ReadBitmaps(settingsFolder);
  // A device entry with a bad CodeSecurity shows its warning through messages at this step.
  ReadSpecialDevices(ini, settingsFolder, messages, caption, &out.devices);
  ReadCountryCodes(ini, &out.countryNames);
  return out;
}

}  // namespace praxor
