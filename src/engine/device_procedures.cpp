#include "engine/device_procedures.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "engine/chip_tables.h"
#include "engine/code_options.h"
#include "engine/sequence_context.h"
#include "isp/user_mode_commands.h"

namespace praxor {
namespace {

using Bytes4 = std::array<uint8_t, 4>;

constexpr int32_t kSelectorSecondGeneration = 6;
constexpr int32_t kSelectorWide = 9;
constexpr int32_t kSelectorGroup12 = 10;
constexpr int kGroup13 = 13;
constexpr int kGroup14 = 14;
constexpr int kGroup15 = 15;
// Group 6's procedure refuses this product identifier when it does not come with the boot
// loader's vendor identifier.
constexpr uint16_t kGroup6RefusedPid = 0x7509;

// Protection bytes P1 and P2 of the 32-bit boot loaders.
constexpr uint8_t kProtectLevel1 = 0x5A;
constexpr uint8_t kProtectLevel2 = 0xA5;
constexpr uint8_t kForbiddenP1 = 0x55;
constexpr uint8_t kForbiddenP2 = 0xAA;

Bytes4 BytesOf(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Everything one procedure works with.
struct Procedure {
  int32_t selector;
  IspRunRecord& run;
  HidTransport& hid;
  Clock& clock;

  ISP_Command& isp() { return *run.command; }
  RunHost& host() { return *run.host; }
  ProtocolGroupRecord& group() { return GroupRecord(run.group); }
  bool report(IspResult result, int commandNumber) {
    return ReportCommandResult(result, commandNumber, host());
  }
  // The identity and stamp refusals are reported as a response failure of a pseudo-command.
  bool refuse(int commandNumber) { return report(IspResult::RETURN_ACK_FAILED, commandNumber); }
};

// How every procedure begins: bind the command object to this device, trace which device
// this is, and switch it from its own firmware into the boot loader.
bool EnterBootLoader(Procedure& p) {
  p.isp().SetVidPid(p.run.vid, p.run.pid);
  p.isp().SetDeviceIndex(p.run.deviceNumber);

  char line[64];
  std::snprintf(line, sizeof line, "----VID: %.4X  PID: %.4X-----  No. %.3d", p.run.vid, p.run.pid,
                p.run.deviceNumber);
  p.host().trace(line);

  const UserModeTarget target{p.hid, p.clock, p.run.vid, p.run.pid, p.run.deviceNumber};
  if (SwitchToBootMode(target, p.run.group, p.run.bootCommand)) return true;
  p.host().trace(kBootSwitchFailedTrace);
  p.host().ShowMessage(kBootSwitchFailedMessage, kBootSwitchFailedCaption, MessageIcon::None);
  return false;
}

SequenceContext MakeContext(Procedure& p, const ChipVariant& variant) {
  return SequenceContext{p.run,
                         p.isp(),
                         p.host(),
                         p.clock,
                         p.group(),
                         variant,
                         std::span<uint8_t, kFlashBytes>(p.run.image, kFlashBytes)};
}

bool RunSequence(SequenceId id, SequenceContext& ctx) {
  switch (id) {
    case SequenceId::A:
      return SequenceA(ctx);
    case SequenceId::B:
      return SequenceB(ctx);
    case SequenceId::C:
      return SequenceC(ctx);
    case SequenceId::D:
      return SequenceD(ctx);
    case SequenceId::E:
      return SequenceE(ctx);
    case SequenceId::F:
      return SequenceF(ctx);
    case SequenceId::G:
      return SequenceG(ctx);
    case SequenceId::H:
      return SequenceH(ctx);
    case SequenceId::I:
      return SequenceI(ctx);
  }
  return false;
}

// The version read of the 8-bit boot loaders: Get Firmware Version (0x01), or for group 6 Enter
// ISP Mode followed by Get Firmware Version (0x21). Both reads report as command 1.
std::optional<Bytes4> ReadVersion(Procedure& p) {
  uint32_t version = 0;
  if (p.selector == kSelectorSecondGeneration) {
    if (!p.report(p.isp().EnterIspMode20(), kCmdEnterIspMode20)) return std::nullopt;
    if (!p.report(p.isp().GetFirmwareVersion21(version), kCmdGetFirmwareVersion01))
      return std::nullopt;
  } else if (!p.report(p.isp().GetFirmwareVersion01(version), kCmdGetFirmwareVersion01)) {
    return std::nullopt;
  }
  return BytesOf(version);
}

bool RunEightBitProcedure(Procedure& p) {
  if (p.selector == kSelectorSecondGeneration && p.run.vid != kBootVendorId &&
      p.run.pid == kGroup6RefusedPid) {
    p.host().trace(kNoGroup6DeviceTrace);
    return false;
  }
  if (p.selector == kSelectorGroup12) p.host().SetProgress(0);
  if (!EnterBootLoader(p)) return false;

  const std::optional<Bytes4> version = ReadVersion(p);
  if (!version) return false;
  const Bytes4& fv = *version;
  ProtocolGroupRecord& group = p.group();
  if (fv[0] != group.idByte0 || fv[1] != group.idByte1) return p.refuse(kCmdVersionNotForChip);

  group.versionByte2 = fv[2];
  group.versionByte3 = fv[3];
  // A version byte that points past the variant table names no flash layout this tool knows
  // (for example 00 0C 00 07 from a group-16 chip): refuse it before any layout is read.
  const ChipVariant* variant = SelectVariant(p.run.group, fv[3]);
  if (variant == nullptr) return p.refuse(kCmdVersionNotSupported);

  Bytes4 stamp;
  const size_t stampOffset = size_t{2} * variant->versionWord;
  std::copy_n(p.run.image + stampOffset, stamp.size(), stamp.begin());
  const StampDecision decision = DecideSequence(p.selector, p.run.group, fv, stamp);
  if (!decision.sequence) return p.refuse(decision.refusal);

  SequenceContext ctx = MakeContext(p, *variant);
  return RunSequence(*decision.sequence, ctx);
}

bool BothAre(uint8_t p1, uint8_t p2, uint8_t value) {
  return p1 == value && p2 == value;
}

// The 32-bit boot loaders: a 64-byte version answer that also carries the protection bytes,
// no image stamp, and the code security of groups 13 and 14.
bool RunWideProcedure(Procedure& p) {
  if (!EnterBootLoader(p)) return false;

  uint32_t version = 0;
  uint32_t second = 0;
  if (!p.report(p.isp().GetFirmwareVersion01Wide(version, second), kCmdGetFirmwareVersion01))
    return false;
  const Bytes4 fv = BytesOf(version);
  const Bytes4 extra = BytesOf(second);
  ProtocolGroupRecord& group = p.group();
  // Bytes 2 and 3 of these records never change at run time: they are stored back below only
  // once they have matched.
  if (fv[0] != group.idByte0 || fv[1] != group.idByte1 || fv[2] != group.versionByte2 ||
      fv[3] != group.versionByte3)
    return p.refuse(kCmdVersionNotForChip);

  const uint8_t p1 = extra[2];
  const uint8_t p2 = extra[3];
  if (p1 == kForbiddenP1 && p2 == kForbiddenP2) return p.refuse(kCmdVersionNotForChip);

  bool protectAtEnd = true;
  if (p.run.group == kGroup13) {
    const bool level1 = BothAre(p1, p2, kProtectLevel1);
    const bool level2 = BothAre(p1, p2, kProtectLevel2);
    if ((p.run.codeSecurity == 1 && level1) || (p.run.codeSecurity == 2 && level2)) {
      protectAtEnd = false;  // the chip already carries the protection asked for
    } else if (level1 || level2) {
      // Protected at another level: leave the chip alone.
      p.isp().ReturnUserMode07();
      return false;
    }
  }

  group.versionByte2 = fv[2];
  group.versionByte3 = fv[3];
  // FV2 has matched the record's byte 2 (0 for every 32-bit group), so this names the group's
  // own first layout; selecting it before group 14's code security changes nothing on the wire.
  const ChipVariant* variant = SelectVariant(p.run.group, fv[2]);
  if (variant == nullptr || fv[2] != 0) return p.refuse(kCmdVersionNotSupported);

  SequenceContext ctx = MakeContext(p, *variant);
  std::copy(extra.begin(), extra.end(), ctx.versionSecond);
  ctx.protectAtEnd = protectAtEnd;
  if (p.run.group == kGroup14 && !SendCodeSecurity(ctx)) return false;
  return SequenceH(ctx);
}

}  // namespace

StampDecision DecideSequence(int32_t selector, int32_t group, const Bytes4& version,
                             const Bytes4& stamp) {
  const uint8_t fv3 = version[3];
  const bool equal = stamp == version;
  const bool idEqual = stamp[0] == version[0] && stamp[1] == version[1];
  // An image that carries no stamp may go to a chip of variant 0.
  const bool blankStamp = fv3 == 0 && stamp[0] == 0 && stamp[1] == 0 && stamp[2] == 0;

  const auto run = [](SequenceId id) { return StampDecision{id, 0}; };
  const StampDecision unsupported{std::nullopt, kCmdVersionNotSupported};
  const StampDecision mismatch{std::nullopt, kCmdVersionMismatch};
  const auto onlyVariant0 = [&](SequenceId id) { return fv3 == 0 ? run(id) : unsupported; };

  switch (selector) {
    case 0:
      if (equal) return fv3 <= 1 ? run(SequenceId::A) : unsupported;
      return blankStamp ? run(SequenceId::A) : mismatch;
    case 1:
      if (equal) {
        if (fv3 == 0) return run(SequenceId::B);
        return fv3 == 1 ? run(SequenceId::C) : unsupported;
      }
      return blankStamp ? run(SequenceId::B) : mismatch;
    case 2:
    case 5:
      return equal ? onlyVariant0(SequenceId::A) : mismatch;
    case 3:
      if (equal) return onlyVariant0(SequenceId::A);
      return blankStamp ? run(SequenceId::A) : mismatch;
    case 4:
    case 7:
      if (equal) return onlyVariant0(SequenceId::C);
      return blankStamp ? run(SequenceId::B) : mismatch;
    case 6:
      return equal ? onlyVariant0(SequenceId::G) : mismatch;
    case 8:
      if (!idEqual) return mismatch;
      if (group == kGroup15) return onlyVariant0(SequenceId::E);
      if (fv3 == 0) return run(SequenceId::D);
      return fv3 == 1 ? run(SequenceId::E) : unsupported;
    case 10:
      return idEqual ? onlyVariant0(SequenceId::F) : mismatch;
    case 11:
      return idEqual ? onlyVariant0(SequenceId::I) : mismatch;
  }
  return unsupported;  // selector 9 has no stamp; any other selector has no procedure
}

bool RunDeviceProcedure(int32_t selector, IspRunRecord& run, HidTransport& hid, Clock& clock) {
  if (selector < 0 || selector >= kProcedureCount) return false;
  Procedure p{selector, run, hid, clock};
  return selector == kSelectorWide ? RunWideProcedure(p) : RunEightBitProcedure(p);
}

}  // namespace praxor
