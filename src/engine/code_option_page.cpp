// The page method: groups 8, 15 and 12 keep their code option at the end of a flash page, so
// updating it means rewriting (part of) that page with the chip's and the image's bits merged.
#include <algorithm>
#include <array>

#include "engine/code_options.h"
#include "engine/image_sums.h"
#include "engine/option_page_data.h"
#include "engine/sequence_steps.h"

namespace praxor {
namespace {

constexpr size_t kChipOptionBytes = 16;
constexpr size_t kSecurityByte = 14;        // of the 16-byte code option of these parts
constexpr uint16_t kBlankPageSum = 0xFE00;  // 512 erased bytes of 0xFF
constexpr int kPageEraseSteps = 10;
constexpr uint8_t kPageChecksum = 1;  // Get Check Sum sub-index: sum of one page from a word

// Groups 8 and 15: the option page is flash words 0x0F00..0x0FFF; its option block is the
// last 16 bytes, image bytes 0x1FF0..0x1FFF.
constexpr uint16_t kPageWord8 = 0x0F00;
constexpr uint16_t kOptionTailWord8 = 0x0FFC;  // O8..O15
constexpr size_t kImageOptionBlock8 = 0x1FF0;
constexpr int kPageFixedPackets8 = 63;  // 496 fixed bytes and O0..O7, 8 bytes each

// Group 12: the option page is the image's last 512 bytes, flash words 0x3F00..0x3FFF.
constexpr uint16_t kPageWord12 = 0x3F00;
constexpr size_t kImagePage12 = 0x7E00;
constexpr size_t kImageOptionBlock12 = 0x7FF0;
constexpr int kPagePackets12 = 8;  // 64 bytes each

// Byte 11 = (chip | d) & (image | c): bits set in d come from the image, bits set in c from the
// chip. Byte 14 = (image | b) & (chip | a): bits set in b come from the chip, in a from the
// image. A bit in neither mask is 1 only where both sides have it.
struct MergeMasks {
  uint8_t d, c, b, a;
};
constexpr MergeMasks kMasks8{0xFE, 0x01, 0x70, 0x1F};
constexpr MergeMasks kMasks15{0x84, 0x7B, 0xF0, 0x0F};

bool LockedOption(const SequenceContext& ctx, std::span<const uint8_t, kChipOptionBytes> chip) {
  return (chip[kSecurityByte] & ctx.variant.securityMask) == 0;
}

// A chip whose security bit is set keeps its code option; the data already verified.
bool LeaveLockedOption(SequenceContext& ctx) {
  ctx.trace("Security bit is Enabled. Code Option can not be updated!!");
  return FinishVerified(ctx);
}

bool EraseOptionPage(SequenceContext& ctx, uint16_t pageWord) {
  if (!ctx.report(ctx.isp.EnableErase04(pageWord, 1), kCmdEnableErase04)) return false;
  for (int i = 0; i < kPageEraseSteps; ++i)
    ctx.spin(static_cast<uint32_t>(ctx.run.eraseStepWaitMs));
  uint16_t sum = 0;
  if (!ctx.report(ctx.isp.GetCheckSum06(kPageChecksum, pageWord, sum), kCmdGetCheckSum06))
    return false;
  if (sum != kBlankPageSum) {
    ctx.trace("Code Option Blank Check Failed!!");
    return false;
  }
  ctx.trace("Code Option Blank Check OK!!");
  return true;
}

// A failed write ends the update at once: the page check could only fail after it, and nothing
// more should reach a device that stopped taking data.
bool WriteOptionBlock(SequenceContext& ctx, std::span<const uint8_t> block) {
  if (ctx.isp.WriteDataBlock(block)) return true;
  ctx.trace("Code Option Program Failed!!");
  return false;
}

bool VerifyOptionPage(SequenceContext& ctx, uint16_t word, uint16_t expected) {
  uint16_t sum = 0;
  if (!ctx.report(ctx.isp.GetCheckSum06(kPageChecksum, word, sum), kCmdGetCheckSum06)) return false;
  if (sum != expected) {
    ctx.trace("Code Option Data Verify Failed!!");
    return false;
  }
  ctx.trace("Code Option Data Verify OK!!");
  return FinishVerified(ctx);
}

bool UpdatePage8Or15(SequenceContext& ctx) {
  const bool group8 = ctx.run.group == 8;
  const uint32_t packetWait = static_cast<uint32_t>(ctx.run.packetWaitMs);
  std::array<uint8_t, kChipOptionBytes> chip{};
  if (!ctx.report(ctx.isp.GetCodeOption09(chip), kCmdGetCodeOption09)) return false;
  if (LockedOption(ctx, chip)) return LeaveLockedOption(ctx);
  ctx.trace("Security bit is disable. Code Option will be updated!!");
  // Group 15 rewrites only the option words in place; group 8 rewrites the whole page.
  if (group8 && !EraseOptionPage(ctx, kPageWord8)) return false;

  const std::array<uint8_t, 16> block =
      BuildOptionBlock(ctx.run.group, chip, ctx.image.subspan<kImageOptionBlock8, 16>());
  if (!ctx.report(ctx.isp.EnableProgram05(kOptionTailWord8, 1), kCmdEnableProgram05) ||
      !WriteOptionBlock(ctx, std::span(block).subspan(8, 8)))
    return false;
  ctx.spin(packetWait);
  if (!group8)
    return VerifyOptionPage(ctx, kOptionTailWord8, ByteSum16(std::span(block).subspan(8)));

  if (!ctx.report(ctx.isp.EnableProgram05(kPageWord8, kPageFixedPackets8), kCmdEnableProgram05))
    return false;
  std::array<uint8_t, kOptionPageBytes> page{};
  std::ranges::copy(OptionPageFixedBytes(), page.begin());
  std::ranges::copy(block, page.begin() + kOptionPageFixedBytes);
  for (int k = 0; k < kPageFixedPackets8; ++k) {
    if (!WriteOptionBlock(ctx, std::span(page).subspan(8 * static_cast<size_t>(k), 8)))
      return false;
    ctx.spin(packetWait);
  }
  return VerifyOptionPage(ctx, kPageWord8, ByteSum16(page));
}

bool UpdatePage12(SequenceContext& ctx) {
  std::array<uint8_t, kChipOptionBytes> chip{};
  if (!ctx.report(ctx.isp.GetCodeOption09(chip), kCmdGetCodeOption09)) return false;
  if (LockedOption(ctx, chip)) return LeaveLockedOption(ctx);
  ctx.trace("Security bit is disable. Code Option will be updated!!");
  if (!EraseOptionPage(ctx, kPageWord12)) return false;
  MergeOptionIntoImage12(chip, ctx.image.subspan<kImageOptionBlock12, 16>());
  if (!ctx.report(ctx.isp.EnableProgram05(kPageWord12, kPagePackets12), kCmdEnableProgram05))
    return false;
  for (int k = 0; k < kPagePackets12; ++k) {
    if (!WriteOptionBlock(ctx, ImageBytes(ctx, kImagePage12 + 64 * static_cast<size_t>(k), 64)))
      return false;
    ctx.spin(static_cast<uint32_t>(ctx.run.packetWaitMs));
  }
  return VerifyOptionPage(ctx, kPageWord12, ByteSum16(ImageBytes(ctx, kImagePage12, 512)));
}

}  // namespace

std::array<uint8_t, 16> BuildOptionBlock(int group, std::span<const uint8_t, 16> chip,
                                         std::span<const uint8_t, 16> in) {
  const MergeMasks m = group == 8 ? kMasks8 : kMasks15;
  std::array<uint8_t, 16> o{};
  std::copy_n(chip.begin(), 8, o.begin());
  o[8] = in[8];
  o[9] = in[9];
  o[10] = chip[10];
  o[11] = static_cast<uint8_t>((chip[11] | m.d) & (in[11] | m.c));
  o[12] = in[12];
  o[13] = in[13];
  o[14] = static_cast<uint8_t>((in[14] | m.b) & (chip[14] | m.a));
  o[15] = in[15];
  return o;
}

void MergeOptionIntoImage12(std::span<const uint8_t, 16> chip, std::span<uint8_t, 16> out) {
  std::copy_n(chip.begin(), 11, out.begin());
  out[11] = static_cast<uint8_t>((out[11] & 0xFC) | (chip[11] & 0x03));
  out[12] = chip[12];
  out[13] = chip[13];
  // Bytes 14 and 15 keep the image's values.
}

bool UpdateOptionPage(SequenceContext& ctx) {
  switch (ctx.run.group) {
    case 8:
    case 15:
      return UpdatePage8Or15(ctx);
    case 12:
      return UpdatePage12(ctx);
    default:
      ctx.trace("This chip keeps no code-option page!!");
      return false;
  }
}

}  // namespace praxor
