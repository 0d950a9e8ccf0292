#include "platform/version_record.h"

#include <cstdio>

// The build defines these from the CMake project version; a build that does not shows zeros.
#ifndef PRAXOR_VERSION_MAJOR
#define PRAXOR_VERSION_MAJOR 0
#define PRAXOR_VERSION_MINOR 0
#define PRAXOR_VERSION_PATCH 0
#define PRAXOR_VERSION_TWEAK 0
#endif

namespace praxor {

VersionRecord ExecutableVersion() {
  return VersionRecord{
      {PRAXOR_VERSION_MAJOR, PRAXOR_VERSION_MINOR, PRAXOR_VERSION_PATCH, PRAXOR_VERSION_TWEAK}};
}

std::string VersionText(const VersionRecord& version) {
  char text[64];
  std::snprintf(text, sizeof text, "Version %d.%d.%d.%d", version.parts[0], version.parts[1],
                version.parts[2], version.parts[3]);
  return text;
}

}  // namespace praxor
