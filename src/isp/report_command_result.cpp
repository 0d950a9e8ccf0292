/*
 * Turns an IspResult and a command index into a go-on or stop answer, and a failure into one text
 * line for the trace sink. ReportCommandResult checks for OK first and only then asks
 * ComposeCommandResult for the line. That line joins a result label, a command name and a fixed
 * ending. Both tables are indexed directly by number, so their order must follow the IspResult
 * values and the CommandNumber enum.
 */
#include "isp/report_command_result.h"

namespace praxor {

const std::array<std::string_view, 6> kResultLabels = {
    "Command Out :",      "Command In :",       "Command Header :",
    "Command Sequence :", "Command Response :", "Command OK:",
};

// Entries 10 to 13 end in a blank that the composed line keeps.
const std::array<std::string_view, kCommandNameCount> kCommandNames = {
    "Dummy",
    "Get Firmware Version (0x01)",
    "Compare ISP Password (0x02)",
    "Set Encryption Algorithm (0x03)",
    "Enable Erase (0x04)",
    "Enable Program (0x05)",
    "Get Check Sum (0x06)",
    "Return User Mode (0x07)",
    "Set Code Option (0x08)",
    "Get Code Option (0x09)",
    "FW Version is not for this chip. ",
    "This FW Version. is not supported. ",
    "FW Version in KMF does not match that of USB Device. ",
    "Enter ISP Mode (0x20) ",
    "Get Firmware Version (0x21)",
    "Compare ISP Password (0x22)",
    "Set Encryption Algorithm (0x23)",
    "Enable Erase (0x24)",
    "Enable Program (0x25)",
    "Get Check Sum (0x26)",
    "Return User Mode (0x27)",
    "Set Code Option (0x28)",
    "Get Code Option (0x29)",
    "Enable Check Data (0x2A)",
};

// Example: a result whose value is 4 with command 2 gives "Command Response :Compare ISP Password
// (0x02) Failed!!"; value 9 with command 30 gives "Command Result 9 :Command 30 Failed!!".
std::string ComposeCommandResult(IspResult result, int commandNumber) {
  const auto r = static_cast<int>(result);
  std::string line;
  if (r >= 0 && r < static_cast<int>(kResultLabels.size()))
    line += kResultLabels[static_cast<size_t>(r)];
  else
    line += "Command Result " + std::to_string(r) + " :";
  if (commandNumber >= 0 && commandNumber < kCommandNameCount)
    line += kCommandNames[static_cast<size_t>(commandNumber)];
  else
    line += "Command " + std::to_string(commandNumber);
  line += " Failed!!";
  return line;
}

bool ReportCommandResult(IspResult result, int commandNumber, TraceSink& trace) {
  if (result == IspResult::OK) return true;
  trace.trace(ComposeCommandResult(result, commandNumber));
  return false;
}

}  // namespace praxor
