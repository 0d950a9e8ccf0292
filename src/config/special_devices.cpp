/*
 * Reads the customer device list and the country names from the settings INI. Every text goes
 * through CutToIniBuffer and every count is capped by kMaxListEntries. Each device's firmware name
 * becomes a path in the settings folder's FWFiles folder, matched without regard to letter case.
 */
#include "config/special_devices.h"

#include <algorithm>

#include "config/folder_ops.h"
#include "config/ini_text.h"
#include "platform/ini_file.h"
#include "platform/message_sink.h"

namespace praxor {
namespace {

std::string Key(const IniFile& ini, std::string_view section, std::string_view key) {
  return CutToIniBuffer(ini.getString(section, key, ""));
}

int32_t ListCount(const IniFile& ini, std::string_view section) {
  // A missing, zero or negative Count reads nothing, because the loops run only while i < count.
  return std::min(ini.getInt(section, "Count", 0), kMaxListEntries);
}

// The firmware file as named, found whatever letter case the archive gave it.
std::string FirmwarePath(const std::filesystem::path& settingsFolder, std::string fwName) {
  // Backslashes become slashes first, so the path returned when no file is found also treats them
  // as folder separators.
  std::replace(fwName.begin(), fwName.end(), '\\', '/');
  const std::string relative = "FWFiles/" + fwName;
  if (auto found = FindPathNoCase(settingsFolder, relative)) return found->string();
  return (settingsFolder / relative).string();
}

}  // namespace

void ReadSpecialDevices(const IniFile& ini, const std::filesystem::path& settingsFolder,
                        MessageSink& messages, std::string_view caption, SpecialDeviceList* out) {
  const int32_t count = ListCount(ini, "SpecialPID");
  for (int32_t i = 0; i < count; ++i) {
    const std::string section = "SpecialPID" + std::to_string(i);
    SpecialDevice device;
    device.vid = Key(ini, section, "VID");
    device.pid = Key(ini, section, "PID");
    device.chipName = Key(ini, section, "ChipName");
    device.firmwarePath = FirmwarePath(settingsFolder, Key(ini, section, "FWName"));
    device.fwType = Key(ini, section, "FWType");
    device.codeSecurity = ini.getInt(section, "CodeSecurity", 0);
    // The cast makes a negative value such as -1 read as a huge number, so it is refused along
    // with 3 and above.
    if (static_cast<uint32_t>(device.codeSecurity) > 2) {
      messages.showMessage("The code security setting of special VID " + device.vid + ", PID " +
                               device.pid + " is wrong.",
                           std::string(caption), MessageKind::kWarning);
      continue;
    }
    out->push_back(std::move(device));
  }
}

void ReadCountryCodes(const IniFile& ini, std::vector<std::string>* out) {
  const int32_t count = ListCount(ini, "CountryCode");
  for (int32_t i = 0; i < count; ++i) {
    out->push_back(Key(ini, "CountryCode", "Country" + std::to_string(i)));
  }
}

}  // namespace praxor
