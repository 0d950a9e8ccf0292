// The table of accepted HID interfaces that every transfer addresses by entry number.
#pragma once

#include <array>
#include <cstdint>

#include "hid/report_descriptor.h"

namespace praxor {

inline constexpr int kHidTableSize = 10;
inline constexpr int kHidNameSize = 256;  // path and instance name, terminating zero included
inline constexpr int kHidBufferSize = 4096;
inline constexpr int32_t kHidFindFailed = static_cast<int32_t>(0x80004005);  // E_FAIL

struct HidAttributes {
  uint32_t size = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;
};

struct HidDeviceRecord {
  int32_t ordinal = 0;
  char path[kHidNameSize] = {};
  char instanceName[kHidNameSize] = {};
  HidCaps capabilities;
  HidAttributes attributes;
};

struct HidDeviceTable {
  std::array<HidDeviceRecord, kHidTableSize> entries{};
  int32_t count = 0;
};

// The three interface classes, searched in this order. On Linux every hidraw node is of class
// Hid; Mouse and Keyboard are the nodes whose top-level application collection is Generic
// Desktop Mouse (0x01:0x02) or Keyboard (0x01:0x06).
enum class HidInterfaceClass { Hid, Mouse, Keyboard };

}  // namespace praxor
