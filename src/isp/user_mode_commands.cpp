/*
 * Builds the vendor feature reports that user-mode firmware understands, sends them and decodes
 * the answers. The boot switch is a single set-report followed by a 10 ms spin. The two queries go
 * through Query, which sets a 64-byte report, spins 10 ms and gets the 64-byte answer, using the
 * transport, vid, pid and index from UserModeTarget.
 */
#include "isp/user_mode_commands.h"

#include <cstdio>
#include <span>

#include "platform/ascii.h"

namespace praxor {
namespace {

constexpr int kBootSwitchGroup6 = 6;
constexpr int kWidePayload = 64;

// Reads "0x" + two characters as the number parser does: the leading hex digits count.
uint8_t HexPair(char high, char low) {
  const int h = HexDigitValue(high);
  if (h < 0) return 0;
  const int l = HexDigitValue(low);
  return static_cast<uint8_t>(l < 0 ? h : h * 16 + l);
}

// Sends a 64-byte query, spins 10 ms and fetches the 64-byte answer.
bool Query(const UserModeTarget& t, const std::array<uint8_t, kWidePayload>& packet,
           std::array<uint8_t, kWidePayload>& answer) {
  if (!t.hid.SetFeatureReport(t.vid, t.pid, packet, t.index)) return false;
  SpinDelay(t.clock, 10);
  return t.hid.GetFeatureReport(t.vid, t.pid, answer, t.index);
}

}  // namespace

std::array<uint8_t, 8> BootSwitchReport(int32_t group, std::string_view configuredCommand) {
  std::array<uint8_t, 8> report{0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC};
  if (group == kBootSwitchGroup6) report[7] = 0x81;
  // Any other length, empty included, leaves the built-in report as it is; a 16-character string
  // overwrites all eight bytes, the group 6 change included.
  if (configuredCommand.size() == 16) {
    for (size_t i = 0; i < 16; i += 2)
      report[i / 2] = HexPair(configuredCommand[i], configuredCommand[i + 1]);
  }
  return report;
}

bool SwitchToBootMode(const UserModeTarget& target, int32_t group,
                      std::string_view configuredCommand) {
  const std::array<uint8_t, 8> report = BootSwitchReport(group, configuredCommand);
  if (!target.hid.SetFeatureReport(target.vid, target.pid, report, target.index)) return false;
  SpinDelay(target.clock, 10);
  return true;
}

std::optional<DeviceInfo> ReadDeviceInfo(const UserModeTarget& target) {
  std::array<uint8_t, kWidePayload> packet{0x12, 0x05, 0x5A, 0x00};
  std::array<uint8_t, kWidePayload> answer{};
  if (!Query(target, packet, answer)) return std::nullopt;
  if (answer[0] != 0x12 || answer[1] != 0x05 || answer[2] != 0x5A || answer[3] != 0x01)
    return std::nullopt;
  // The bytes are promoted to int before the shift: answer[4] = 0x34 and answer[5] = 0x12 give
  // version 0x1234.
  return DeviceInfo{static_cast<uint32_t>(answer[4] | answer[5] << 8), answer[7]};
}

std::optional<uint16_t> ReadDeviceWord(const UserModeTarget& target) {
  std::array<uint8_t, kWidePayload> packet{0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01};
  std::array<uint8_t, kWidePayload> answer{};
  if (!Query(target, packet, answer)) return std::nullopt;
  return static_cast<uint16_t>(answer[0] | answer[1] << 8);
}

std::string FormatDeviceWord(uint16_t value) {
  char text[16];
  // Example: 5 gives "0x05" and 0x1234 gives "0x1234"; the longest result, "0xFFFF", fits the
  // buffer.
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace praxor
