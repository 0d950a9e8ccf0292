// Small report descriptors the HID tests share.
#pragma once

#include <cstdint>
#include <vector>

namespace praxor::testing {

// A vendor-page application collection with one feature item of `payloadBytes` bytes of report
// size 8, numbered `reportId` when that is not 0.
inline std::vector<uint8_t> VendorDescriptor(uint16_t payloadBytes, uint8_t reportId = 0) {
  std::vector<uint8_t> d = {0x06, 0x00, 0xFF,              // Usage Page (vendor 0xFF00)
                            0x09, 0x01,                    // Usage (1)
                            0xA1, 0x01};                   // Collection (Application)
  if (reportId != 0) d.insert(d.end(), {0x85, reportId});  // Report ID
  d.insert(d.end(), {0x09, 0x02,                           // Usage (2)
                     0x75, 0x08,                           // Report Size (8)
                     0x96, static_cast<uint8_t>(payloadBytes & 0xFF),
                     static_cast<uint8_t>(payloadBytes >> 8),  // Report Count
                     0xB1, 0x02,                               // Feature (Data, Variable)
                     0xC0});                                   // End Collection
  return d;
}

}  // namespace praxor::testing
