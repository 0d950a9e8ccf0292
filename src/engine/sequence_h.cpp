// Sequence H (the 32-bit groups 9, 10, 11, 13, 14, 17, 18): 64-byte packets throughout, the
// blank and verify sums read from result reports, the code-security word at the end. Progress
// goes to the window (which also shows it as text) rather than straight to the bar.
#include <algorithm>
#include <array>

#include "engine/image_sums.h"
#include "engine/sequence_steps.h"

namespace praxor {
namespace {

// The parts of groups 13 and 14 take no erase command and need a pause after Enable Program.
bool ErasesOnProgram(int group) {
  return group == 13 || group == 14;
}
constexpr uint32_t kProgramSettleMs = 20;

// Blank and verify results come as a report with the 16-bit sum in bytes 8 (low) and 9 (high).
// A report that cannot be fetched ends the run.
bool ReadResultSum(SequenceContext& ctx, uint16_t& sum) {
  std::array<uint8_t, 64> report{};
  if (!ctx.isp.ReadDataBlock(report)) return false;
  sum = static_cast<uint16_t>(report[8] | report[9] << 8);
  return true;
}

bool EraseAndBlankCheckWide(SequenceContext& ctx) {
  if (!ctx.report(ctx.isp.ComparePassword02Wide(), kCmdComparePassword02)) return false;
  ctx.host.SetOperationName(kOperationErase);
  ctx.setPhase(kPhaseErase);
  ctx.host.ReportProgress(0);
  if (!ctx.report(ctx.isp.EnableErase04Wide(ctx.variant.eraseStart, ctx.variant.eraseCount),
                  kCmdEnableErase04))
    return false;
  // Larger parts erase longer: each progress step waits `extra` erase step waits.
  for (int step = 1; step <= kEraseProgressSteps; ++step) {
    ctx.host.ReportProgress(step);
    for (int i = 0; i < ctx.variant.extra; ++i)
      ctx.spin(static_cast<uint32_t>(ctx.run.eraseStepWaitMs));
  }
  uint16_t blank = 0;
  return ReadResultSum(ctx, blank) && blank == ctx.variant.blankChecksum;
}

bool ProgramWide(SequenceContext& ctx) {
  EnterProgramPhase(ctx);
  ctx.host.ReportProgress(0);
  const uint16_t n = ctx.variant.programPackets;
  if (!ctx.report(ctx.isp.EnableProgram05Wide(0, n), kCmdEnableProgram05)) return false;
  if (ErasesOnProgram(ctx.run.group)) ctx.spin(kProgramSettleMs);
  // 100 is kept for the end of the phase: the window reads it as "done".
  if (!WriteBlocks64(ctx, n, static_cast<uint32_t>(ctx.run.packetWaitMs), /*traceFailure=*/false,
                     [&ctx, n](int k) { ctx.host.ReportProgress(std::min(100 * k / n + 1, 99)); }))
    return false;
  ctx.host.ReportProgress(100);
  return true;
}

// Group 13 sets its protection only when the chip did not already carry the requested level;
// group 14 received it before programming.
bool SetsProtectionAtEnd(const SequenceContext& ctx) {
  if (ctx.run.group == 14) return false;
  if (ctx.run.group == 13) return ctx.protectAtEnd;
  return true;
}

}  // namespace

bool SequenceH(SequenceContext& ctx) {
  if (!ErasesOnProgram(ctx.run.group) && !EraseAndBlankCheckWide(ctx)) return false;
  if (!ProgramWide(ctx)) return false;
  uint16_t sum = 0;
  if (!ReadResultSum(ctx, sum) || sum != WordSum16(ImageBytes(ctx, 0, ctx.variant.imageBytes)))
    return false;
  if (SetsProtectionAtEnd(ctx) && !SendCodeSecurity(ctx)) return false;
  ctx.isp.ReturnUserMode07();  // the chip is programmed and verified whatever this answers
  return true;
}

}  // namespace praxor
