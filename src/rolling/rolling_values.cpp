/*
 * Turns the rolling-code INI into concrete values for a programming run and advances the stored
 * Count afterwards. ReserveRollingValues reads and checks the spec, fixes the first value and the
 * step for a number of devices, and refuses a run whose last value would not fit the field.
 * RollingAllocation then writes the value for device n, which is first plus n steps, into the
 * image lowest byte first. StepRollingValue later rereads the INI and stores Count plus the number
 * of values handed out times Step.
 */
#include "rolling/rolling_values.h"

#include <algorithm>
#include <cstdio>

#include "engine/chip_tables.h"
#include "platform/ascii.h"
#include "platform/ini_file.h"

namespace praxor {
namespace {

// Hexadecimal digits only (empty reads 0); at most 16 of them, the width of the 64-bit value.
std::optional<uint64_t> ParseHexDigits(std::string_view text) {
  // More than 16 digits could not fit in 64 bits, so such text is refused before any shift. Empty
  // text gives 0.
  if (text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

bool FitsDigits(std::string_view text, int64_t digits) {
  return static_cast<int64_t>(text.size()) <= digits;
}

std::optional<RollingAllocation> Question(MessageSink& messages) {
  messages.showMessage(std::string(kRollingIniQuestion), "", MessageKind::kPlain);
  return std::nullopt;
}

}  // namespace

uint64_t RollingAllocation::valueFor(int32_t device) const {
  // The arithmetic wraps modulo 2^64. ReserveRollingValues refuses a run whose last value exceeds
  // the field.
  return first + static_cast<uint64_t>(device) * step;
}

bool RollingAllocation::place(FirmwareImage& image, int32_t device) const {
  if (device < 0 || device >= devices) return false;  // no value was reserved for it
  const uint64_t value = valueFor(device);
  // The value goes in lowest byte first. For example, 0x1234 in a 2-byte field at byte 100 gives
  // flash[100] = 0x34 and flash[101] = 0x12. A zero-length field writes nothing.
  for (int64_t i = 0; i < layout.fieldBytes; ++i)
    image.flash[static_cast<std::size_t>(layout.firstByte + i)] =
        static_cast<uint8_t>(value >> (8 * i));
  return true;
}

std::optional<RollingAllocation> ReserveRollingValues(const FirmwareImage& image, int group,
                                                      int32_t devices, MessageSink& messages) {
  const std::optional<RollingCodeSpec> spec = ReadRollingIni(image.rollingIniPath);
  if (!spec) return Question(messages);
  RollingAllocation run;
  run.layout = GetRollingCellLayout(*spec, group);
  // A negative device count becomes zero, and place then refuses every device.
  run.devices = std::max(devices, 0);
  if (!IsUsableRollingLayout(run.layout)) return Question(messages);
  const std::optional<uint64_t> count = ParseHexDigits(spec->count);
  const std::optional<uint64_t> step = ParseHexDigits(spec->step);
  // Only a layout with digits needs a Count. Without a field, an empty Count reads 0 and passes.
  const bool countNeeded = run.layout.digitCount > 0;
  if (!count || !step || (countNeeded && spec->count.empty()) ||
      !FitsDigits(spec->count, run.layout.digitCount) ||
      !FitsDigits(spec->step, run.layout.digitCount))
    return Question(messages);
  run.first = *count;
  run.step = *step;
  // The last value is computed in 128 bits so that it cannot wrap, and the limit is all ones over
  // the field. For example, Count FFFFFFF0 and Step 10 over 3 devices on a 4-byte field give
  // 0x100000010, which is above 0xFFFFFFFF, so the run is refused.
  if (countNeeded && run.devices > 1) {
    const unsigned __int128 last = static_cast<unsigned __int128>(run.first) +
                                   static_cast<unsigned __int128>(run.devices - 1) * run.step;
    const unsigned __int128 limit =
        (static_cast<unsigned __int128>(1) << (8 * run.layout.fieldBytes)) - 1;
    if (last > limit) {
      messages.showMessage(
          "The rolling code has no room for " + std::to_string(run.devices) + " values: Count " +
              spec->count + " plus " + std::to_string(run.devices - 1) + " steps of " + spec->step +
              " needs more than " + std::to_string(run.layout.digitCount) + " hexadecimal digits.",
          "", MessageKind::kWarning);
      return std::nullopt;
    }
  }
  return run;
}

bool ApplyRollingValue(FirmwareImage& image, int group, MessageSink& messages) {
  // This is a one-device reservation: the Count itself is placed into the image.
  const std::optional<RollingAllocation> run = ReserveRollingValues(image, group, 1, messages);
  if (!run) return false;
  run->place(image, 0);
  return true;
}

std::string FormatRollingValue(uint64_t value, int64_t digits) {
  char text[40];
  // Prints zero-padded lowercase hexadecimal, with the width clamped to 0..32 so it fits the
  // buffer. For example, 0x1A with 8 digits gives 0000001a. A value wider than the width is
  // printed in full.
  std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(std::clamp<int64_t>(digits, 0, 32)),
                static_cast<unsigned long long>(value));
  return text;
}

bool StepRollingValue(const std::string& iniPath, std::string_view chipModelName,
                      int32_t valuesHandedOut, MessageSink& messages) {
  const auto fail = [&](const std::string& reason) {
    messages.showMessage(std::string(kRollingSaveFailed) + reason, "", MessageKind::kError);
    return false;
  };
  std::string error;
  std::optional<IniFile> ini = IniFile::Load(iniPath, &error);
  if (!ini) return fail(error);
  RollingCodeSpec spec;
  // Address is not read, because only the lengths, Count and Step matter for the new Count.
  spec.wordLength = ini->getInt(kRollingSection, "Word_Length", 0);
  spec.byteLength = ini->getInt(kRollingSection, "Byte_Length", 0);
  spec.count = ini->getString(kRollingSection, "Count", "");
  spec.step = ini->getString(kRollingSection, "Step", "");
  const RollingCellLayout layout = GetRollingCellLayout(spec, GetProtocolGroup(chipModelName));
  // With no field, or no value handed out, the file is left untouched and the call counts as
  // success.
  if (layout.digitCount <= 0 || valuesHandedOut <= 0) return true;
  const std::optional<uint64_t> count = ParseHexDigits(spec.count);
  if (!count)
    return fail("Count \"" + spec.count + "\" is no hexadecimal number of 16 digits or fewer");
  const std::optional<uint64_t> step = ParseHexDigits(spec.step);
  if (!step)
    return fail("Step \"" + spec.step + "\" is no hexadecimal number of 16 digits or fewer");
  // The sum wraps modulo 2^64. For example, Count 0100 with Step 2 and 3 values gives 0x106,
  // written back as 0106 for a 2-byte field. Only Count is replaced.
  const uint64_t next = *count + static_cast<uint64_t>(valuesHandedOut) * *step;
  ini->set(kRollingSection, "Count", FormatRollingValue(next, layout.digitCount));
  if (!ini->save(iniPath, &error)) return fail(error);
  return true;
}

}  // namespace praxor
