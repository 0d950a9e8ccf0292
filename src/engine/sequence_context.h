// What a programming sequence works with: the run, the command object, the front end, the
// clock, the group record with its selected variant, and what the device procedure learned.
#pragma once

#include <cstdint>
#include <span>

#include "engine/chip_tables.h"
#include "engine/isp_run_record.h"
#include "engine/run_host.h"
#include "isp/report_command_result.h"
#include "platform/clock.h"

namespace praxor {

struct SequenceContext {
  IspRunRecord& run;
  ISP_Command& isp;
  RunHost& host;
  Clock& clock;
  ProtocolGroupRecord& group;
  const ChipVariant& variant;
  std::span<uint8_t, kFlashBytes> image;
  // Filled by the procedure of the 32-bit groups: the second 4-byte group of the version
  // answer (bytes 12-15; bytes 14 and 15 are the protection bytes P1 and P2) and whether the
  // protection still has to be set at the end (group 13).
  uint8_t versionSecond[4] = {};
  bool protectAtEnd = true;

  bool report(IspResult result, int commandNumber) {
    return ReportCommandResult(result, commandNumber, host);
  }
  void trace(std::string_view text) { host.trace(text); }
  void spin(uint32_t ms) { SpinDelay(clock, ms); }
  // Bits 0-1 of the saved UiStateFlags select the operation text while the run works.
  void setPhase(uint8_t phaseBits) {
    if (run.uiState) *run.uiState = static_cast<uint8_t>((*run.uiState & ~0x03) | phaseBits);
  }
};

// The nine sequences; each returns true for success and sends nothing after a failing command.
bool SequenceA(SequenceContext& ctx);
bool SequenceB(SequenceContext& ctx);
bool SequenceC(SequenceContext& ctx);
bool SequenceD(SequenceContext& ctx);
bool SequenceE(SequenceContext& ctx);
bool SequenceF(SequenceContext& ctx);
bool SequenceG(SequenceContext& ctx);
bool SequenceH(SequenceContext& ctx);
bool SequenceI(SequenceContext& ctx);

}  // namespace praxor
