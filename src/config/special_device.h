// One customer device of the settings package: the identifiers it answers to in its own firmware,
// the chip inside it and the firmware file that belongs to it. The list keeps the order of the
// [SpecialPID0], [SpecialPID1], ... sections; the device check tries the entries in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace praxor {

struct SpecialDevice {
  // Texts exactly as the settings file writes them ("0x" and four hexadecimal digits in the
  // shipped packages); the device check converts them, messages quote them unchanged.
  std::string vid;
  std::string pid;
  std::string chipName;      // chip model name; may name no row of the chip table
  std::string firmwarePath;  // UTF-8: <settings folder>/FWFiles/<FWName>
  std::string fwType;        // "KMF" or "HEX" in any letter case; anything else loads nothing
  int32_t codeSecurity = 0;  // 0, 1 or 2 (entries with any other value are never listed)
};

using SpecialDeviceList = std::vector<SpecialDevice>;

}  // namespace praxor
