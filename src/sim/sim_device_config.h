// What a simulated USB device is: the customer's own firmware (optional) and the boot loader of
// one protocol group, with the values a test or the `sim` command may choose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace praxor {
struct ChipVariant;
}

namespace praxor::sim {

// The customer firmware that runs before the boot-mode switch.
struct UserPersonality {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t release = 0;  // USB release number the device enumerates with
  uint16_t firmwareVersion = 0;
  uint8_t countryIndex = 0;
  uint16_t deviceValue = 0;
  // The 8-byte report that switches into the boot loader; unset: the group's default.
  std::optional<std::array<uint8_t, 8>> bootSwitchCommand;
};

struct SimDeviceConfig {
  int group = 0;
  // Which of the group's flash layouts the chip has (the version byte that selects the variant).
  uint8_t variantOffset = 0;
  // Unset: a blank chip that enumerates under its group's boot VID/PID and starts in the boot
  // loader.
  std::optional<UserPersonality> personality;
  uint16_t bootRelease = 0x0100;  // USB release number of a blank chip
  // Feature report length, report ID byte included; 0: the group's packet size + 1.
  int reportLength = 0;
  // Replaces the vendor-page descriptor the device normally presents.
  std::optional<std::vector<uint8_t>> reportDescriptor;
  // Unset: the bus names the interface after its port.
  std::string instanceName;

  // FV0..FV3 the boot loader reports; unset: the group's ID bytes, then 0 and the variant offset
  // (8-bit groups) or the group's static bytes 2 and 3 (32-bit groups).
  std::optional<std::array<uint8_t, 4>> firmwareVersion;
  // Bytes 12 and 13 of the 64-byte version answer (32-bit groups): the host sends them back
  // ahead of the code-security word.
  std::array<uint8_t, 2> versionExtra{0x00, 0x00};
  // Protection bytes P1, P2 (bytes 14 and 15 of the 64-byte version answer). FF FF: unprotected.
  uint8_t protection1 = 0xFF;
  uint8_t protection2 = 0xFF;
  // The ISP password as 4 packed BCD bytes ("12345678" is 12 34 56 78).
  std::array<uint8_t, 4> password{0x00, 0x00, 0x00, 0x00};
  // Contents of the flash words the boot loader keeps for itself; unset: zeros over the words
  // the group's sequence never programs.
  std::optional<std::vector<uint8_t>> bootVectors;
  // Initial code option: 8 bytes (command method), 16 (option page) or 32 (option block);
  // unset: all 0xFF (security off, crystal bits set).
  std::optional<std::vector<uint8_t>> codeOption;
};

// How a group's chips keep their code option.
enum class OptionMethod {
  Command,  // 8 bytes apart from the flash, written by Set Code Option
  Page,     // the last 16 bytes of an option page in flash (groups 8, 15, 12)
  Block,    // a 32-byte block written by the wide Set Encryption (group 16)
  None,     // 32-bit groups: a code-security word instead
};

// Which command set and packet layout the group's boot loader speaks.
enum class BootProtocol {
  FirstGeneration,   // 0x01..0x09, 8-byte commands (also padded into 64-byte reports)
  SecondGeneration,  // 0x20..0x2A with busy polling (group 6)
  Wide32,            // 0x01..0x07 in 64-byte packets with result reports (32-bit groups)
};

OptionMethod OptionMethodOf(int group);
BootProtocol BootProtocolOf(int group);

// Checks group, variant, report length and the sizes of the optional byte strings.
bool ValidateConfig(const SimDeviceConfig& config, std::string* error);

// The derived values; the config must be valid.
const ChipVariant& VariantOf(const SimDeviceConfig& config);
int ReportLengthOf(const SimDeviceConfig& config);
std::array<uint8_t, 4> FirmwareVersionOf(const SimDeviceConfig& config);
std::vector<uint8_t> BootVectorsOf(const SimDeviceConfig& config);
std::vector<uint8_t> InitialCodeOptionOf(const SimDeviceConfig& config);
std::array<uint8_t, 8> BootSwitchCommandOf(const SimDeviceConfig& config);
uint16_t EnumeratedVendorId(const SimDeviceConfig& config);
uint16_t EnumeratedProductId(const SimDeviceConfig& config);
uint16_t EnumeratedRelease(const SimDeviceConfig& config);

// A vendor-page descriptor with one feature item of (reportLength - 1) bytes, report size 8 and
// no report ID: what our parser reads as feature report length `reportLength`, report ID 0.
std::vector<uint8_t> VendorFeatureDescriptor(int reportLength);

}  // namespace praxor::sim
