/*
 * Checks a SimDeviceConfig against the static protocol-group and chip-variant tables and derives
 * from it what a simulated device enumerates and boots with. ValidateConfig must pass first: the
 * derived functions index the tables by the config's group and variant offset without checking
 * them. Each derived value takes the config's explicit setting when one is present, otherwise a
 * default from the group's static record. VendorFeatureDescriptor builds the HID report descriptor
 * that matches a report length.
 */
#include "sim/sim_device_config.h"

#include "engine/chip_tables.h"

namespace praxor::sim {
namespace {

constexpr int kMaxReportLength = 4096;

const ProtocolGroupRecord& StaticGroup(int group) {
  // The static columns only: the run-time fields may be changed by an engine in the same process.
  return ProtocolGroupTable()[static_cast<size_t>(group)];
}

// Returns false so that a check can end with `return Fail(...)`; a null error just drops the text.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

size_t CodeOptionSize(OptionMethod method) {
  switch (method) {
    case OptionMethod::Command:
      return 8;
    case OptionMethod::Page:
      return 16;
    case OptionMethod::Block:
      return 32;
    case OptionMethod::None:
      return 0;
  }
  // Reached only by a value outside the listed enumerators, which gets no code option.
  return 0;
}

// The first variant row of a group and the rows after it that carry the same family name are
// the group's layouts.
bool VariantBelongsToGroup(int group, unsigned offset) {
  const unsigned base = StaticGroup(group).variantBase;
  const auto variants = ChipVariantTable();
  const unsigned row = base + offset;
  // Offset 0 compares the base row with itself, so it belongs whenever that row exists; `row <
  // size` is tested before indexing, and for a larger offset it also puts the base row in range.
  return row < variants.size() && variants[row].familyName == variants[base].familyName;
}

}  // namespace

OptionMethod OptionMethodOf(int group) {
  // These groups are decided by number before the boot protocol is looked at, so their protocol
  // does not change the result.
  if (group == 8 || group == 15 || group == 12) return OptionMethod::Page;
  if (group == 16) return OptionMethod::Block;
  if (BootProtocolOf(group) == BootProtocol::Wide32) return OptionMethod::None;
  return OptionMethod::Command;
}

BootProtocol BootProtocolOf(int group) {
  // The range test lets an out-of-range group fall to FirstGeneration without indexing the table.
  if (group == 6) return BootProtocol::SecondGeneration;
  // Procedure 9 runs the 32-bit boot loaders.
  if (group >= 0 && group < kProtocolGroupCount && StaticGroup(group).procedureSelector == 9)
    return BootProtocol::Wide32;
  return BootProtocol::FirstGeneration;
}

bool ValidateConfig(const SimDeviceConfig& config, std::string* error) {
  // Checked first because every later check indexes the group table by this number.
  if (config.group < 0 || config.group >= kProtocolGroupCount)
    return Fail(error, "protocol group " + std::to_string(config.group) + " does not exist (0-18)");
  // Tested before the variant check so that a 32-bit group with a nonzero offset gets this
  // specific message.
  if (BootProtocolOf(config.group) == BootProtocol::Wide32 && config.variantOffset != 0)
    return Fail(error, "32-bit groups have one flash layout: variant must be 0");
  if (!VariantBelongsToGroup(config.group, config.variantOffset))
    return Fail(error, "group " + std::to_string(config.group) + " has no variant " +
                           std::to_string(config.variantOffset));
  // With reportLength 0 and packet size 8 this is 9; at least 2 leaves one payload byte after the
  // report ID.
  const int length = ReportLengthOf(config);
  if (length < 2 || length > kMaxReportLength)
    return Fail(error, "report length " + std::to_string(length) + " is outside 2-4096");
  const size_t optionSize = CodeOptionSize(OptionMethodOf(config.group));
  // An unset option skips the check; e.g. group 16 keeps 32 bytes, so a 16-byte option is refused,
  // and a group with method None refuses any non-empty option.
  if (config.codeOption && config.codeOption->size() != optionSize)
    return Fail(error, "group " + std::to_string(config.group) + " keeps " +
                           std::to_string(optionSize) + " code-option bytes, not " +
                           std::to_string(config.codeOption->size()));
  // VariantOf can be called here because group and variant have already passed.
  if (config.bootVectors && config.bootVectors->size() > VariantOf(config).imageBytes)
    return Fail(error, "boot vectors are longer than the flash");
  return true;
}

const ChipVariant& VariantOf(const SimDeviceConfig& config) {
  return ChipVariantTable()[StaticGroup(config.group).variantBase + config.variantOffset];
}

int ReportLengthOf(const SimDeviceConfig& config) {
  // The + 1 is the report ID byte that leads each report.
  return config.reportLength != 0 ? config.reportLength : StaticGroup(config.group).packetSize + 1;
}

std::array<uint8_t, 4> FirmwareVersionOf(const SimDeviceConfig& config) {
  if (config.firmwareVersion) return *config.firmwareVersion;
  const ProtocolGroupRecord& g = StaticGroup(config.group);
  if (BootProtocolOf(config.group) == BootProtocol::Wide32)
    return {g.idByte0, g.idByte1, g.versionByte2, g.versionByte3};
  // For an 8-bit group with variant offset 2 this is the two ID bytes, 0x00, 0x02.
  return {g.idByte0, g.idByte1, 0x00, config.variantOffset};
}

std::vector<uint8_t> BootVectorsOf(const SimDeviceConfig& config) {
  if (config.bootVectors) return *config.bootVectors;
  // Sequences A to E program from word 8 and sequence G from word 4: the words below hold the
  // boot loader's entry vectors. The 64-byte sequences program from byte 0.
  if (StaticGroup(config.group).packetSize == 8)
    return std::vector<uint8_t>(config.group == 6 ? 8 : 16, 0x00);
  return {};
}

std::vector<uint8_t> InitialCodeOptionOf(const SimDeviceConfig& config) {
  if (config.codeOption) return *config.codeOption;
  return std::vector<uint8_t>(CodeOptionSize(OptionMethodOf(config.group)), 0xFF);
}

std::array<uint8_t, 8> BootSwitchCommandOf(const SimDeviceConfig& config) {
  // Only a personality's own command overrides; a blank chip always gets the default, whose last
  // byte differs for group 6.
  if (config.personality && config.personality->bootSwitchCommand)
    return *config.personality->bootSwitchCommand;
  return {0xAA, 0x55, 0xA5, 0x5A,
          0xFF, 0x00, 0x33, static_cast<uint8_t>(config.group == 6 ? 0x81 : 0xCC)};
}

uint16_t EnumeratedVendorId(const SimDeviceConfig& config) {
  // A personality's IDs are used as they stand, zeros included; without one the chip enumerates
  // under its group's boot IDs.
  return config.personality ? config.personality->vendorId : StaticGroup(config.group).bootVid;
}

uint16_t EnumeratedProductId(const SimDeviceConfig& config) {
  return config.personality ? config.personality->productId : StaticGroup(config.group).bootPid;
}

uint16_t EnumeratedRelease(const SimDeviceConfig& config) {
  return config.personality ? config.personality->release : config.bootRelease;
}

std::vector<uint8_t> VendorFeatureDescriptor(int reportLength) {
  // Payload bytes only: the descriptor has no Report ID item, so the ID byte is not counted.
  const int count = reportLength - 1;
  std::vector<uint8_t> d{
      0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xA1, 0x01,        // Collection (Application)
      0x09, 0x01,        //   Usage (1)
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xFF, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
  };
  // Counts up to 255 fit the one-byte Report Count item; larger ones use the two-byte form, low
  // byte first: length 65 gives 0x95 0x40, length 4096 gives 0x96 0xFF 0x0F.
  if (count <= 0xFF) {
    d.insert(d.end(), {0x95, static_cast<uint8_t>(count)});  // Report Count
  } else {
    d.insert(d.end(), {0x96, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
  }
  d.insert(d.end(), {0xB1, 0x02,  //   Feature (Data, Variable, Absolute)
                     0xC0});      // End Collection
  return d;
}

}  // namespace praxor::sim
