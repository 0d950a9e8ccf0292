/*
 * Implements the steps the sequences chain with &&. Each step picks the first- or second-set
 * command from its CommandSet argument, passes the result through ctx.report with the matching
 * command number, and returns false at the first failure. The caller then stops and sends nothing
 * more. WriteDataPhase is the single data loop; the 8-byte and 64-byte sequences configure it
 * through DataPhase. The verify compares the chip's 16-bit sum with ByteSum16 of the image.
 */
#include "engine/sequence_steps.h"

#include <array>

#include "engine/image_sums.h"

namespace praxor {
namespace {

constexpr bool First(CommandSet set) {
  return set == CommandSet::kFirst;
}

// Sequence G: after each data block the boot loader answers a report whose first byte is 0xFA
// once it has taken the block. It gets three reads; a read that fails counts as one of them.
constexpr int kAcknowledgementReads = 3;
constexpr uint8_t kBlockAccepted = 0xFA;

// Returns true at the first read whose first byte is 0xFA. Three failed or unaccepted reads end
// the data phase with false.
bool BlockAcknowledged(ISP_Command& isp) {
  for (int read = 0; read < kAcknowledgementReads; ++read) {
    std::array<uint8_t, 8> answer{};
    if (isp.ReadDataBlock(answer) && answer[0] == kBlockAccepted) return true;
  }
  return false;
}

}  // namespace

// offset + length must stay within kFlashBytes. For example, offset 16 with length 8 gives image
// bytes 16..23.
std::span<const uint8_t> ImageBytes(const SequenceContext& ctx, size_t offset, size_t length) {
  return std::span<const uint8_t>(ctx.image).subspan(offset, length);
}

bool ComparePasswordStep(SequenceContext& ctx, CommandSet set) {
  // A missing password ends the run before any command reaches the chip.
  if (ctx.run.password == nullptr) {
    ctx.trace("No ISP password was given!!");
    return false;
  }
  if (First(set))
    return ctx.report(ctx.isp.ComparePassword02(*ctx.run.password), kCmdComparePassword02);
  return ctx.report(ctx.isp.ComparePassword22(*ctx.run.password), kCmdComparePassword22);
}

bool CrystalCheckStep(SequenceContext& ctx, CommandSet set) {
  std::array<uint8_t, 8> chip{};
  if (First(set)) {
    if (!ctx.report(ctx.isp.GetCodeOption09(chip), kCmdGetCodeOption09)) return false;
  } else {
    if (!ctx.report(ctx.isp.GetCodeOption29(chip), kCmdGetCodeOption29)) return false;
  }
  return CheckCrystal(ctx, chip);
}

bool SetEncryptionStep(SequenceContext& ctx, CommandSet set) {
  if (First(set)) return ctx.report(ctx.isp.SetEncryption03(0), kCmdSetEncryption03);
  return ctx.report(ctx.isp.SetEncryption23(0), kCmdSetEncryption23);
}

bool ErasePhase(SequenceContext& ctx, CommandSet set, EraseStyle style) {
  ctx.host.SetOperationName(kOperationErase);
  ctx.setPhase(kPhaseErase);
  if (style.resetBar) ctx.host.SetProgress(0);
  // One command number reports both the enable and the later result, so a failure of either is
  // reported against the erase command.
  const int number = First(set) ? kCmdEnableErase04 : kCmdEnableErase24;
  const uint16_t start = ctx.variant.eraseStart;
  const uint16_t count = ctx.variant.eraseCount;
  if (!ctx.report(
          First(set) ? ctx.isp.EnableErase04(start, count) : ctx.isp.EnableErase24(start, count),
          number))
    return false;
  // The chip erases on its own while the bar moves; the answer is fetched only afterwards.
  for (int step = 1; step <= kEraseProgressSteps; ++step) {
    // Integer division: divisor 1 moves the bar 1..100, and divisor 2 gives 0, 1, 1, 2, … 50,
    // leaving the second half of the bar for the data.
    ctx.host.SetProgress(step / style.progressDivisor);
    ctx.spin(static_cast<uint32_t>(ctx.run.eraseStepWaitMs));
  }
  // The first set fetches the result with GetEraseResult04, while the second set waits on
  // WaitEraseResult24.
  if (!ctx.report(First(set) ? ctx.isp.GetEraseResult04() : ctx.isp.WaitEraseResult24(), number))
    return false;
  ctx.trace("Chip Erase OK!!");
  return true;
}

bool BlankCheckStep(SequenceContext& ctx, CommandSet set) {
  uint16_t checksum = 0;
  if (First(set)) {
    if (!ctx.report(ctx.isp.GetCheckSum06(0, 0, checksum), kCmdGetCheckSum06)) return false;
  } else {
    if (!ctx.report(ctx.isp.GetCheckSum26(0, checksum), kCmdGetCheckSum26)) return false;
  }
  // Any sum other than the variant's blank checksum means the erased range still holds data.
  if (checksum != ctx.variant.blankChecksum) {
    ctx.trace("Blank Check Failed!!");
    return false;
  }
  ctx.trace("Blank Check OK!!");
  return true;
}

void EnterProgramPhase(SequenceContext& ctx) {
  ctx.host.SetOperationName(kOperationProgram);
  ctx.setPhase(kPhaseProgram);
}

bool WriteDataPhase(SequenceContext& ctx, const DataPhase& phase) {
  for (int k = 0; k < phase.count; ++k) {
    // For example, ProgramPhase8 in the first set uses offset 16 with 8-byte blocks, so block 2
    // sends image bytes 32..39.
    const size_t offset = phase.offset + static_cast<size_t>(k) * phase.blockBytes;
    if (!ctx.isp.WriteDataBlock(ImageBytes(ctx, offset, phase.blockBytes))) {
      if (phase.traceFailure) ctx.trace("Program Failed!!");
      return false;
    }
    // Progress is set before the wait. The last block passes k = n - 1, so 100 * k / n + 1 never
    // exceeds 100.
    if (phase.progress) phase.progress(k);
    ctx.spin(phase.waitMs);
    // The acknowledgement is read only after the block's wait has been spun.
    if (phase.afterBlock && !phase.afterBlock()) return false;
  }
  return true;
}

bool WriteBlocks64(SequenceContext& ctx, int count, uint32_t waitMs, bool traceFailure,
                   std::function<void(int k)> progress) {
  // The defaults keep offset 0 and no afterBlock, so the 64-byte sequences send from byte 0 with
  // no acknowledgement reads.
  DataPhase phase;
  phase.blockBytes = 64;
  phase.count = count;
  phase.waitMs = waitMs;
  phase.traceFailure = traceFailure;
  phase.progress = std::move(progress);
  return WriteDataPhase(ctx, phase);
}

bool ProgramPhase8(SequenceContext& ctx, CommandSet set, bool finalProgress) {
  EnterProgramPhase(ctx);
  ctx.host.SetProgress(0);
  // The first-generation parts keep their entry vectors in words 0-7, the second-generation
  // part in words 0-3: the data phase starts right after them.
  const uint16_t startWord = First(set) ? 8 : 4;
  const uint16_t n = ctx.variant.programPackets;
  const IspResult enabled =
      First(set) ? ctx.isp.EnableProgram05(startWord, n) : ctx.isp.EnableProgram25(startWord, n);
  if (!ctx.report(enabled, First(set) ? kCmdEnableProgram05 : kCmdEnableProgram25)) return false;
  DataPhase phase;
  // Words are two bytes: start word 8 gives byte offset 16, and start word 4 gives byte offset 8.
  phase.offset = 2 * size_t{startWord};
  phase.blockBytes = 8;
  phase.count = n;
  phase.waitMs = static_cast<uint32_t>(ctx.run.packetWaitMs);
  // For example, with n = 64 the bar goes 1 at k = 0 and 99 at k = 63.
  phase.progress = [&ctx, n](int k) { ctx.host.SetProgress(100 * k / n + 1); };
  // Only the second-generation boot loader acknowledges blocks.
  if (!First(set)) phase.afterBlock = [&ctx] { return BlockAcknowledged(ctx.isp); };
  if (!WriteDataPhase(ctx, phase)) return false;
  ctx.trace("Program OK!!");
  // SequenceE passes false, which leaves the bar's last position to the page method that follows.
  if (finalProgress) ctx.host.SetProgress(100);
  return true;
}

VerifyOutcome CompareDataChecksum(SequenceContext& ctx, CommandSet set) {
  uint16_t checksum = 0;
  if (First(set)) {
    if (!ctx.report(ctx.isp.GetCheckSum06(0, 0, checksum), kCmdGetCheckSum06))
      return VerifyOutcome::kCommandFailed;
  } else {
    if (!ctx.report(ctx.isp.GetCheckSum26(0, checksum), kCmdGetCheckSum26))
      return VerifyOutcome::kCommandFailed;
  }
  // The chip sums into 16 bits, so only the low 16 bits of the image's sum can be compared.
  const uint16_t expected = ByteSum16(ImageBytes(ctx, 0, ctx.variant.verifyBytes));
  // The sum covers only variant.verifyBytes, which need not be the whole image.
  return checksum == expected ? VerifyOutcome::kMatch : VerifyOutcome::kMismatch;
}

bool DataVerified(SequenceContext& ctx, CommandSet set) {
  switch (CompareDataChecksum(ctx, set)) {
    case VerifyOutcome::kCommandFailed:
      return false;
    case VerifyOutcome::kMismatch:
      ctx.trace("Data Verify Failed!!");
      return false;
    case VerifyOutcome::kMatch:
      break;
  }
  return true;
}

bool VerifyAndReturn(SequenceContext& ctx, CommandSet set) {
  if (!DataVerified(ctx, set)) return false;
  ctx.trace("Data Verify OK!!");
  if (First(set)) {
    // Only the first set ignores this answer; the second set reports ReturnUserMode27 below.
    ctx.isp.ReturnUserMode07();  // the chip is programmed and verified whatever this answers
    return true;
  }
  return ctx.report(ctx.isp.ReturnUserMode27(), kCmdReturnUserMode27);
}

// Does no comparison itself, so the caller must already have matched the checksum.
bool FinishVerified(SequenceContext& ctx) {
  ctx.trace("Data Verify OK!!");
  ctx.host.SetProgress(100);
  ctx.isp.ReturnUserMode07();  // the chip is programmed and verified whatever this answers
  return true;
}

}  // namespace praxor
