// Turns an operation's result into "go on" or "stop", and a failure into one diagnostic line.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "isp/isp_result.h"
#include "platform/trace.h"

namespace praxor {

// Indices into the command-name table, as the sequences pass them.
enum CommandNumber : int {
  kCmdDummy = 0,
  kCmdGetFirmwareVersion01 = 1,
  kCmdComparePassword02 = 2,
  kCmdSetEncryption03 = 3,
  kCmdEnableErase04 = 4,
  kCmdEnableProgram05 = 5,
  kCmdGetCheckSum06 = 6,
  kCmdReturnUserMode07 = 7,
  kCmdSetCodeOption08 = 8,
  kCmdGetCodeOption09 = 9,
  kCmdVersionNotForChip = 10,
  kCmdVersionNotSupported = 11,
  kCmdVersionMismatch = 12,
  kCmdEnterIspMode20 = 13,
  kCmdGetFirmwareVersion21 = 14,
  kCmdComparePassword22 = 15,
  kCmdSetEncryption23 = 16,
  kCmdEnableErase24 = 17,
  kCmdEnableProgram25 = 18,
  kCmdGetCheckSum26 = 19,
  kCmdReturnUserMode27 = 20,
  kCmdSetCodeOption28 = 21,
  kCmdGetCodeOption29 = 22,
  kCmdPollStatus2A = 23,
};

inline constexpr int kCommandNameCount = 24;

extern const std::array<std::string_view, 6> kResultLabels;
extern const std::array<std::string_view, kCommandNameCount> kCommandNames;

// The line a failure produces: label, command name and " Failed!!" with no separators.
// Out-of-range indices give a readable placeholder instead of reading past a table.
std::string ComposeCommandResult(IspResult result, int commandNumber);

// True only for IspResult::OK; otherwise hands the composed line to `trace` and returns false.
bool ReportCommandResult(IspResult result, int commandNumber, TraceSink& trace);

}  // namespace praxor
