// Whether the machine runs on mains power, from the kernel's power-supply class. A programming
// run that loses power half way leaves a chip without firmware, so the updater can insist on it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace praxor {

inline constexpr const char* kPowerSupplyRoot = "/sys/class/power_supply";

struct PowerStatus {
  // True when an external supply (type Mains, or a USB charger) reports online = 1, and when the
  // machine has neither an external supply nor a battery to tell (a desktop or a virtual
  // machine, which runs on mains).
  bool acOnline = true;
  int externalSupplies = 0;  // supplies of type Mains or USB
  int batteries = 0;
};

// Reads every entry of `root` (a fake tree in tests). Unreadable entries count as absent.
PowerStatus ReadPowerStatus(const std::filesystem::path& root = kPowerSupplyRoot);

}  // namespace praxor
