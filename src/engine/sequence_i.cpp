// Sequence I (group 16): no erase command; the 32-byte option block is written first, then the
// program data in 64-byte packets from byte 0.
#include "engine/sequence_steps.h"

namespace praxor {

bool SequenceI(SequenceContext& ctx) {
  constexpr CommandSet kSet = CommandSet::kFirst;
  if (!ComparePasswordStep(ctx, kSet) || !UpdateOptionBlock(ctx)) return false;
  ctx.trace("Code Option Data Verify OK!!");
  EnterProgramPhase(ctx);
  ctx.host.SetProgress(0);
  const uint16_t n = ctx.variant.programPackets;
  if (!ctx.report(ctx.isp.EnableProgram05(0, n), kCmdEnableProgram05)) {
    ctx.host.ShowMessage("Program Failed!!", "error", MessageIcon::None);
    return false;
  }
  if (!WriteBlocks64(ctx, n, static_cast<uint32_t>(ctx.run.packetWaitMs), /*traceFailure=*/false,
                     [&ctx, n](int k) { ctx.host.SetProgress(95 * k / n + 1); }))
    return false;
  ctx.trace("Program OK!!");
  if (CompareDataChecksum(ctx, kSet) != VerifyOutcome::kMatch) return false;
  ctx.host.SetProgress(100);
  ctx.isp.ReturnUserMode07();  // the chip is programmed and verified whatever this answers
  return true;
}

}  // namespace praxor
