/*
 * Reads, checks and rewrites a chip's code option through the ISP command object, and builds the
 * code-security word of the 32-bit parts. CheckCrystal and SecurityAllowsUpdate both test byte 6
 * of the chip's code-option answer against a mask from the selected variant. UpdateOptionByCommand
 * reads that answer, writes the image's 8 bytes found through ImageCodeOption and reads them back,
 * picking its commands by CommandSet. UpdateOptionBlock does the same for the 32-byte block at the
 * image's end, and SendCodeSecurity sends the word CodeSecurityWord picks.
 */
#include "engine/code_options.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace praxor {
namespace {

constexpr size_t kSecurityByte = 6;  // byte of the code option with crystal and security bits
constexpr size_t kOptionBlockBytes = 32;
constexpr size_t kOptionBlockOffset = 0x3FE0;  // group 16: the image's last 32 bytes
// Writing an option block that turns bit 0 of its last byte from 0 to 1 keeps the chip busy
// for a while before the read-back may follow.
constexpr uint32_t kOptionBlockSettleMs = 3300;

IspResult GetCodeOption(SequenceContext& ctx, CommandSet set, std::span<uint8_t, 8> out) {
  // kFirst reads with 0x09; any other set reads with 0x29.
  return set == CommandSet::kFirst ? ctx.isp.GetCodeOption09(out) : ctx.isp.GetCodeOption29(out);
}

int GetCodeOptionNumber(CommandSet set) {
  return set == CommandSet::kFirst ? kCmdGetCodeOption09 : kCmdGetCodeOption29;
}

}  // namespace

std::span<const uint8_t, 8> ImageCodeOption(const SequenceContext& ctx) {
  // The variant gives a word address, doubled to a byte offset: word 0x1000 starts at image byte
  // 0x2000.
  return std::span<const uint8_t, 8>(ctx.image.data() + 2 * size_t{ctx.variant.codeOptionWord}, 8);
}

bool CrystalMatches(uint8_t chipByte6, uint8_t imageByte6, uint16_t crystalMask) {
  return (chipByte6 & crystalMask) == (imageByte6 & crystalMask);
}

bool CheckCrystal(SequenceContext& ctx, std::span<const uint8_t, 8> chipOption) {
  if (CrystalMatches(chipOption[kSecurityByte], ImageCodeOption(ctx)[kSecurityByte],
                     ctx.variant.crystalMask))
    return true;
  return ctx.host.AskYesNo(kCrystalQuestion, kCrystalQuestionCaption);
}

bool SecurityAllowsUpdate(uint8_t chipByte6, uint16_t securityMask) {
  // Every bit of the mask must read 1: mask 0x03 with byte 0x07 allows the update, with byte 0x05
  // refuses it. A mask of 0 always allows.
  return (uint16_t{chipByte6} & securityMask) == securityMask;
}

bool UpdateOptionByCommand(SequenceContext& ctx, CommandSet set) {
  std::array<uint8_t, 8> chip{};
  if (!ctx.report(GetCodeOption(ctx, set, chip), GetCodeOptionNumber(set))) return false;
  if (!SecurityAllowsUpdate(chip[kSecurityByte], ctx.variant.securityMask)) {
    ctx.trace("Security bit is Enabled. Code Option can not be updated!!");
    // True, not false, so the caller's sequence goes on to its data verify.
    return true;
  }
  const std::span<const uint8_t, 8> wanted = ImageCodeOption(ctx);
  const IspResult written =
      set == CommandSet::kFirst ? ctx.isp.SetCodeOption08(wanted) : ctx.isp.SetCodeOption28(wanted);
  if (!ctx.report(written, set == CommandSet::kFirst ? kCmdSetCodeOption08 : kCmdSetCodeOption28))
    return false;
  if (!ctx.report(GetCodeOption(ctx, set, chip), GetCodeOptionNumber(set))) return false;
  // The data verify that follows decides the run; a code option that did not take is traced.
  for (size_t half = 0; half < 2; ++half) {
    // Compared as two little-endian 32-bit halves; the first half that differs traces once and
    // ends the loop.
    if (Le32(chip.data() + 4 * half) != Le32(wanted.data() + 4 * half)) {
      ctx.trace("Update Code Option failed!!");
      break;
    }
  }
  return true;
}

bool UpdateOptionBlock(SequenceContext& ctx) {
  std::array<uint8_t, kOptionBlockBytes> before{};
  if (!ctx.report(ctx.isp.GetCodeOption09Wide(before), kCmdGetCodeOption09)) return false;
  const std::span<const uint8_t, kOptionBlockBytes> wanted(ctx.image.data() + kOptionBlockOffset,
                                                           kOptionBlockBytes);
  if (!ctx.report(ctx.isp.SetEncryption03Wide32(wanted), kCmdSetEncryption03)) return false;
  // Waits only when bit 0 of byte 31 is 0 on the chip before and 1 in the image.
  if ((wanted[31] & 0x01) != 0 && (before[31] & 0x01) == 0) ctx.spin(kOptionBlockSettleMs);
  std::array<uint8_t, kOptionBlockBytes> after{};
  if (!ctx.report(ctx.isp.GetCodeOption09Wide(after), kCmdGetCodeOption09)) return false;
  // False when any of the 32 read-back bytes differs from the image.
  return std::equal(after.begin(), after.end(), wanted.begin());
}

uint16_t CodeSecurityWord(int group, int32_t level) {
  switch (level) {
    case 0:
      // Groups 13 and 14 take 0 for "no protection"; the other 32-bit parts take all ones.
      return group == 13 || group == 14 ? 0x0000 : 0xFFFF;
    case 1:
      return 0x5A5A;
    case 2:
      return 0xA5A5;
    default:
      return 0x55AA;
  }
}

bool SendCodeSecurity(SequenceContext& ctx) {
  const uint16_t word = CodeSecurityWord(ctx.run.group, ctx.run.codeSecurity);
  // The word goes low byte first, so level 1 sends versionSecond[0], versionSecond[1], 0x5A, 0x5A.
  const std::array<uint8_t, 4> bytes{ctx.versionSecond[0], ctx.versionSecond[1],
                                     static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  return ctx.report(ctx.isp.SetEncryption03Wide(bytes), kCmdSetEncryption03);
}

}  // namespace praxor
