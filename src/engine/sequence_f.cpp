// Sequence F (group 12): 64-byte data packets from byte 0, the erase on the first half of the
// bar and the data on the second, then the option page rewritten after the verify.
#include "engine/sequence_steps.h"

namespace praxor {

bool SequenceF(SequenceContext& ctx) {
  constexpr CommandSet kSet = CommandSet::kFirst;
  if (!ComparePasswordStep(ctx, kSet) ||
      !ErasePhase(ctx, kSet, {.progressDivisor = 2, .resetBar = false}) ||
      !BlankCheckStep(ctx, kSet))
    return false;
  EnterProgramPhase(ctx);  // the bar goes on from where the erase left it
  const uint16_t n = ctx.variant.programPackets;
  if (!ctx.report(ctx.isp.EnableProgram05(0, n), kCmdEnableProgram05)) return false;
  // This boot loader needs twice the usual time to take a 64-byte block.
  const uint32_t wait = 2 * static_cast<uint32_t>(ctx.run.packetWaitMs);
  if (!WriteBlocks64(ctx, n, wait, /*traceFailure=*/true,
                     [&ctx, n](int k) { ctx.host.SetProgress(95 * k / n / 2 + 51); }))
    return false;
  ctx.trace("Program OK!!");
  return DataVerified(ctx, kSet) && UpdateOptionPage(ctx);
}

}  // namespace praxor
