#include "platform/power_status.h"

#include <fstream>
#include <string_view>
#include <system_error>

namespace praxor {
namespace {

// The first line of a sysfs attribute, without its line end; "" when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

PowerStatus ReadPowerStatus(const std::filesystem::path& root) {
  PowerStatus status;
  bool externalOnline = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    const std::string type = ReadAttribute(entry / "type");
    if (type == "Battery") {
      ++status.batteries;
    } else if (type == "Mains" || type == "USB") {
      // A laptop charging over USB-C reports its charger as type USB and has no Mains entry.
      ++status.externalSupplies;
      if (ReadAttribute(entry / "online") == "1") externalOnline = true;
    }
  }
  status.acOnline = externalOnline || (status.externalSupplies == 0 && status.batteries == 0);
  return status;
}

}  // namespace praxor
