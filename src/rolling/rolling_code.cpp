/*
 * Reads the [Rolling Code] keys of an INI file and turns them into the byte range of the flash
 * image that the value occupies for the chip's core kind. It also checks that a freshly loaded
 * image leaves that range at its placeholder. GetRollingCellLayout depends only on the spec and
 * the group. IsUsableRollingLayout must pass before the range is indexed, which is the order
 * CheckRollingIni keeps before it takes its span.
 */
#include "rolling/rolling_code.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/chip_tables.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"

namespace praxor {

RollingCellLayout GetRollingCellLayout(const RollingCodeSpec& spec, int group) {
  const int64_t wl = spec.wordLength, bl = spec.byteLength, address = spec.address;
  switch (GroupRecord(group).coreKind) {
    case kCoreKmf:
      // Core kind 0 counts in two-byte words. For example, Address 0x10 with WL 2 gives bytes 32
      // to 35, 8 digits and 2 cells of 4 digits.
      return {2 * address, 2 * wl, 4 * wl, wl, 4, 0x00};
    case kCoreHexWordSum:
      // Core kind 1 uses a byte address and four bytes per word. Its placeholder is the group's
      // fill byte.
      return {address, 4 * wl, 8 * wl, wl, 8, FillByteForGroup(group)};
    case kCoreHexByteSum:
      return {address, bl, 2 * bl, bl, 2, 0xFF};
    default:
      // An unknown core kind gets an all-zero layout with no field, which IsUsableRollingLayout
      // accepts.
      return {};
  }
}

bool IsUsableRollingLayout(const RollingCellLayout& layout) {
  if (layout.fieldBytes < 0 || layout.fieldBytes > kRollingMaxFieldBytes) return false;
  // An empty field passes whatever firstByte holds. A non-empty field must start at 0 or later and
  // end within kFlashBytes.
  return layout.fieldBytes == 0 || (layout.firstByte >= 0 && layout.firstByte + layout.fieldBytes <=
                                                                 static_cast<int64_t>(kFlashBytes));
}

std::optional<RollingCodeSpec> ReadRollingIni(const std::string& iniPath, std::string* error) {
  const std::optional<IniFile> ini = IniFile::Load(iniPath, error);
  if (!ini) return std::nullopt;
  RollingCodeSpec spec;
  // Address is read as text and converted by parseIntEx, while the two lengths come from getInt.
  spec.address = parseIntEx(ini->getString(kRollingSection, "Address", ""));
  spec.wordLength = ini->getInt(kRollingSection, "Word_Length", 0);
  spec.byteLength = ini->getInt(kRollingSection, "Byte_Length", 0);
  spec.count = ini->getString(kRollingSection, "Count", "");
  spec.step = ini->getString(kRollingSection, "Step", "");
  return spec;
}

bool CheckRollingIni(const FirmwareImage& image, int group, MessageSink& messages) {
  std::error_code ec;
  // The error code is set aside, so a path that cannot be examined counts as no INI file, with no
  // message.
  if (!std::filesystem::exists(image.rollingIniPath, ec)) return false;
  const auto question = [&] {
    messages.showMessage(std::string(kRollingIniQuestion), "", MessageKind::kPlain);
    return false;
  };
  // From here on, every failure shows the same question message and returns false.
  const std::optional<RollingCodeSpec> spec = ReadRollingIni(image.rollingIniPath);
  if (!spec) return question();
  const RollingCellLayout layout = GetRollingCellLayout(*spec, group);
  if (!IsUsableRollingLayout(layout)) return question();
  const auto field = std::span(image.flash)
                         .subspan(static_cast<std::size_t>(layout.firstByte),
                                  static_cast<std::size_t>(layout.fieldBytes));
  // A single byte other than the placeholder is enough to refuse.
  if (std::ranges::any_of(field, [&](uint8_t b) { return b != layout.placeholder; }))
    return question();
  // Only the lengths of Count and Step are compared here. Their digits are checked when values are
  // reserved.
  if (static_cast<int64_t>(spec->count.size()) > layout.digitCount ||
      static_cast<int64_t>(spec->step.size()) > layout.digitCount)
    return question();
  return true;
}

}  // namespace praxor
