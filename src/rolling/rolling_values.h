// Handing out rolling values at Start and advancing Count after a successful run.
//
// A run may program several devices; device i of the run receives Count + i x Step, and after
// the run Count advances by Step once for every value handed out, so no two chips ever share a
// value. Every value must fit its field: a Count that has grown past its digits, or a run whose
// last value would, is refused before anything is programmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/firmware_image.h"
#include "platform/message_sink.h"
#include "rolling/rolling_code.h"

namespace praxor {

inline constexpr std::string_view kRollingSaveFailed =
    "The next rolling code value could not be saved: ";

// The values of one run, taken from the INI file at Start.
struct RollingAllocation {
  RollingCellLayout layout;
  uint64_t first = 0;
  uint64_t step = 0;
  int32_t devices = 0;  // values reserved

  // Count + device x Step (device counts from 0).
  uint64_t valueFor(int32_t device) const;
  // Writes valueFor(device) into the image's field, least significant byte first (a layout
  // without field bytes writes nothing). false, and nothing written, for a device outside the
  // reserved ones.
  bool place(FirmwareImage& image, int32_t device) const;
};

// Reads the INI file at image.rollingIniPath again (it may have been edited since the load) and
// reserves `devices` values. Refused with kRollingIniQuestion when the file cannot be read, its
// field is unusable, Count is empty, not hexadecimal or longer than its digits, or Step is not
// hexadecimal or longer than its digits; refused with its own message when the run's last value
// would need more digits than the field has.
std::optional<RollingAllocation> ReserveRollingValues(const FirmwareImage& image, int group,
                                                      int32_t devices, MessageSink& messages);

// The Start action's placement for a run of one device: the current Count goes into the image.
bool ApplyRollingValue(FirmwareImage& image, int group, MessageSink& messages);

// After a successful run: Count := Count + valuesHandedOut x Step (modulo 2^64), written in
// lower-case digits, zero-padded to the field's digit count (a sum that needs more digits keeps
// all of them; the next load then refuses the file). Only Count is written, atomically. The
// chip model picks the layout. A layout without digits hands out nothing and writes nothing.
// A failure is shown as kRollingSaveFailed + reason and returns false.
bool StepRollingValue(const std::string& iniPath, std::string_view chipModelName,
                      int32_t valuesHandedOut, MessageSink& messages);

// "%0*llx": `value` in lower-case hexadecimal, zero-padded on the left to `digits`.
std::string FormatRollingValue(uint64_t value, int64_t digits);

}  // namespace praxor
