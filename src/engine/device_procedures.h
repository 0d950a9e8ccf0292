// The device procedures: switch one device from its own firmware into the boot loader, identify
// the boot loader by its firmware version, check that the image was built for it, select the
// flash layout and hand over to the group's programming sequence.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/isp_run_record.h"
#include "hid/hid_transport.h"
#include "isp/report_command_result.h"
#include "platform/clock.h"

namespace praxor {

inline constexpr int kProcedureCount = 12;  // procedure selectors 0..11

inline constexpr std::string_view kBootSwitchFailedTrace = "Failed to return Kernel Mode!!";
inline constexpr std::string_view kBootSwitchFailedMessage = "Return Boot Mode Failed!!";
inline constexpr std::string_view kBootSwitchFailedCaption = "Error";
inline constexpr std::string_view kNoGroup6DeviceTrace = "No ISP device is found for MCU-A24!!";

enum class SequenceId { A, B, C, D, E, F, G, H, I };

// What the stamp rules decide for an 8-bit boot loader: the sequence to run, or the command
// number (11 or 12) that reports the refusal.
struct StampDecision {
  std::optional<SequenceId> sequence;
  int refusal = 0;
};

// The stamp rules of the 8-bit procedures (every selector but 9). `version` is FV0..FV3 as the
// boot loader reported it, `stamp` the image's 4 bytes at the selected variant's version word.
// A stamp "equals" when all four bytes do; selectors 8, 10 and 11 compare bytes 0 and 1 only.
StampDecision DecideSequence(int32_t selector, int32_t group, const std::array<uint8_t, 4>& version,
                             const std::array<uint8_t, 4>& stamp);

// Runs procedure `selector` (0..11) for the device at table entry run.deviceNumber. True when
// the device was programmed and returned to user mode. The caller has checked that the run
// carries a command object, a host, a password and an image.
bool RunDeviceProcedure(int32_t selector, IspRunRecord& run, HidTransport& hid, Clock& clock);

}  // namespace praxor
