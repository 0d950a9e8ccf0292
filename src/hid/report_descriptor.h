// Our own HID report-descriptor parser. It yields the capability numbers the platform's HID
// parser reports for an interface, which is all discovery needs to accept or refuse it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace praxor {

struct HidUsage {
  uint16_t page = 0;
  uint16_t id = 0;
  bool operator==(const HidUsage&) const = default;
};

struct HidCaps {
  HidUsage topLevel;                          // usage of the first top-level application collection
  std::vector<HidUsage> topLevelCollections;  // every top-level application collection
  // Longest report of each kind in bytes, plus the report-ID byte (which counts even when the
  // device numbers no reports); 0 when the descriptor has no report of that kind.
  uint16_t inputReportByteLength = 0;
  uint16_t outputReportByteLength = 0;
  uint16_t featureReportByteLength = 0;
  uint16_t numberFeatureButtonCaps = 0;
  uint16_t numberFeatureValueCaps = 0;
  // Report ID of the first feature value capability (0 when there is none).
  uint8_t firstFeatureValueReportId = 0;
};

// std::nullopt (with *error saying why) for a malformed descriptor. Never reads past `bytes`.
std::optional<HidCaps> ParseReportDescriptor(std::span<const uint8_t> bytes,
                                             std::string* error = nullptr);

}  // namespace praxor
