// The resource half of the window's start-up customisation: the target chip model, an embedded
// firmware image, the code-security byte, the password / VID / PID texts and the settings
// package, turned into one plain record that the window and the CLI read.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings_package.h"

namespace praxor {

class ResourceSet;
struct FirmwareImage;

inline constexpr std::string_view kDefaultPassword = "80417263";
inline constexpr std::string_view kDefaultVid = "7C3D";
inline constexpr std::string_view kDefaultPid = "8616";

struct EmbeddedCustomisation {
  // False only when an embedded image was refused; then none of the fields below the image
  // fields were set from the resources.
  bool customised = false;
  std::string targetModel;     // resource 4010; empty when absent
  bool imageEmbedded = false;  // resource 4000 is present
  std::size_t imageBytes = 0;  // bytes of it copied into the image (0 when refused)
  std::string imageError;      // why it was refused
  int32_t codeSecurity = 0;    // first byte of resource 4012
  std::string password = std::string(kDefaultPassword);
  std::string vid = std::string(kDefaultVid);
  std::string pid = std::string(kDefaultPid);
  SettingsPackageResult package;
};

// The largest embedded image a chip of this core kind takes: 0x8400 bytes for KMF chips,
// 0x40000 for word-sum HEX/BIN chips and 0x3000 for byte-sum HEX/BIN chips.
std::size_t EmbeddedImageLimit(int32_t coreKind);

// Applies the resources in order. An embedded image is refused (before any group record is
// read) when the target model names no chip, and when it is larger than the limit of the
// model's core kind; it is copied to the start of `image` otherwise (data length and chip model
// set with it).
EmbeddedCustomisation ApplyEmbeddedCustomisation(const ResourceSet& resources, FirmwareImage& image,
                                                 const PackageEnvironment& env);

}  // namespace praxor
