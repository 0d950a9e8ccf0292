// The program's version record: four 16-bit numbers, most significant first, taken from the
// project version the build was configured with.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace praxor {

struct VersionRecord {
  std::array<uint16_t, 4> parts{};
};

// The version this program was built as; four zeros when the build supplied none.
VersionRecord ExecutableVersion();
// "Version %d.%d.%d.%d".
std::string VersionText(const VersionRecord& version);

}  // namespace praxor
