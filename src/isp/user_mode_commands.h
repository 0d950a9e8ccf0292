// Vendor commands understood by the customer device's own (user-mode) firmware, carried in the
// same feature reports as the ISP commands: the switch into the boot loader, the firmware
// version and country query, and the 16-bit device value query.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hid/hid_transport.h"
#include "platform/clock.h"

namespace praxor {

// The device a user-mode command talks to: the transport, its table entry and the identifiers
// passed along with each transfer.
struct UserModeTarget {
  HidTransport& hid;
  Clock& clock;
  uint16_t vid = 0;
  uint16_t pid = 0;
  int32_t index = 0;
};

// AA 55 A5 5A FF 00 33 CC (the last byte 0x81 for group 6), replaced as a whole by
// `configuredCommand` when that has exactly 16 characters (two hex digits per byte, in packet
// order; a pair that is no hexadecimal number reads as its leading hex digits, or 0).
std::array<uint8_t, 8> BootSwitchReport(int32_t group, std::string_view configuredCommand);

// Sends the switch report and spins 10 ms. False when the report could not be sent; the caller
// tells the user ("Return Boot Mode Failed!!").
bool SwitchToBootMode(const UserModeTarget& target, int32_t group,
                      std::string_view configuredCommand);

struct DeviceInfo {
  uint32_t firmwareVersion = 0;  // 16-bit value
  uint32_t countryIndex = 0;     // 8-bit value
};

// 12 05 5A 00 out; the answer must start 12 05 5A 01; version in bytes 4-5, country in byte 7.
std::optional<DeviceInfo> ReadDeviceInfo(const UserModeTarget& target);

// AA 55 A5 5A FF 00 33 01 out; the value is answer bytes 0-1, low byte first.
std::optional<uint16_t> ReadDeviceWord(const UserModeTarget& target);
// "0x%02X": at least two upper-case hexadecimal digits.
std::string FormatDeviceWord(uint16_t value);

}  // namespace praxor
