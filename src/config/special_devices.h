// The customer device list ([SpecialPID] and [SpecialPID0], [SpecialPID1], ...) and the country
// names ([CountryCode]) of the settings package.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/special_device.h"

namespace praxor {

class IniFile;
class MessageSink;

// A Count larger than this reads only this many entries: a damaged Count must not make the
// program walk (and keep) billions of empty entries.
inline constexpr int32_t kMaxListEntries = 1000;

// Appends the valid entries, in section order. An entry whose CodeSecurity is above 2 (read as
// an unsigned number) is skipped after "The code security setting of special VID %s, PID %s is
// wrong." Nothing else is checked here.
void ReadSpecialDevices(const IniFile& ini, const std::filesystem::path& settingsFolder,
                        MessageSink& messages, std::string_view caption, SpecialDeviceList* out);

// Appends the texts of Country0 .. Country<Count-1>.
void ReadCountryCodes(const IniFile& ini, std::vector<std::string>* out);

}  // namespace praxor
