/*
 * Implements ISP_Command's wire operations as HidTransport feature reports addressed by vid_, pid_
 * and deviceIndex_. The 8-byte first-generation operations go through request: send, optional
 * delay, one fetch, a header check and an optional status check. Second-generation operations go
 * through requestPolled, where PollStatus2A replaces the single fetch. Wide operations build their
 * packet in the persistent wideOut_ buffer and rewrite only some of its bytes, so what they send
 * depends on earlier wide calls. Erase and return-to-user-mode commands only send; the erase
 * result is collected by a separate call.
 */
#include "isp/isp_command.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace praxor {
namespace {

using Frame = std::array<uint8_t, 8>;

constexpr uint8_t kSync1 = 0xAA;
constexpr uint8_t kSync2 = 0x55;
constexpr uint8_t kChecksumMarker = 0xFA;

// An 8-byte packet: code, AA, 55, sub-index, then four argument bytes.
Frame MakeFrame(uint8_t code, uint8_t sub = 0, uint32_t argument = 0) {
  Frame f{code, kSync1, kSync2, sub, 0, 0, 0, 0};
  PutLe32(f.data() + 4, argument);
  return f;
}

// Start (16 bits) and the low byte of the count, as Enable Erase carries them.
uint32_t EraseArgument(uint16_t start, uint16_t count) {
  // The count is cut to its low byte: start 0x0100 with count 0x0120 gives argument 0x00200100.
  return uint32_t{start} | uint32_t{static_cast<uint8_t>(count)} << 16;
}

// The header is code, AA, 55 and the sub-index, so an answer must echo the sub-index as well as
// the code.
uint32_t HeaderOf(const uint8_t* packet) {
  return Le32(packet);
}

// Checksum answers carry FA FA in bytes 4-5 in place of the status word.
bool ChecksumMarkerOk(const Frame& answer) {
  return answer[4] == kChecksumMarker && answer[5] == kChecksumMarker;
}

uint16_t ChecksumOf(const Frame& answer) {
  // Byte 6 is the low byte: bytes 0x34 and 0x12 give 0x1234.
  return static_cast<uint16_t>(answer[6] + 256 * answer[7]);
}

}  // namespace

void ISP_Command::SetVidPid(uint16_t vid, uint16_t pid) {
  vid_ = vid;
  pid_ = pid;
}

void ISP_Command::IspDelay(uint32_t ms) {
  praxor::IspDelay(*clock_, ms);
}

bool ISP_Command::send(std::span<const uint8_t> packet) {
  return hid_->SetFeatureReport(vid_, pid_, packet, deviceIndex_);
}

bool ISP_Command::fetch(std::span<uint8_t> out) {
  return hid_->GetFeatureReport(vid_, pid_, out, deviceIndex_);
}

bool ISP_Command::WriteDataBlock(std::span<const uint8_t> data) {
  return send(data);
}
bool ISP_Command::ReadDataBlock(std::span<uint8_t> out) {
  return fetch(out);
}

IspResult ISP_Command::sendOnly(std::span<const uint8_t> packet) {
  return send(packet) ? IspResult::OK : IspResult::RETURN_OUT_FAILED;
}

IspResult ISP_Command::request(const Frame& packet, uint32_t waitMs, bool checkStatus,
                               Frame* answer) {
  if (!send(packet)) return IspResult::RETURN_OUT_FAILED;
  if (waitMs > 0) IspDelay(waitMs);
  Frame in{};
  if (!fetch(in)) return IspResult::RETURN_IN_FAILED;
  // The answer is handed out before any check, so callers also see an answer that failed.
  if (answer) *answer = in;
  if (HeaderOf(in.data()) != HeaderOf(packet.data())) return IspResult::RETURN_HEADER_FAILED;
  // With checkStatus, bytes 4-7 must form kIspStatusOk; otherwise any status passes.
  if (checkStatus && Le32(in.data() + 4) != kIspStatusOk) return IspResult::RETURN_ACK_FAILED;
  return IspResult::OK;
}

// ---- first generation, 8-byte packets ----

IspResult ISP_Command::GetFirmwareVersion01(uint32_t& version) {
  Frame answer{};
  const IspResult r = request(MakeFrame(0x01), 5, false, &answer);
  // version is written only on OK.
  if (r == IspResult::OK) version = Le32(answer.data() + 4);
  return r;
}

IspResult ISP_Command::ComparePassword02(const IspPassword& password) {
  return request(MakeFrame(0x02, 0, Le32(password.data())), 5, true);
}

IspResult ISP_Command::SetEncryption03(uint32_t algorithm) {
  // Only the algorithm's low 8 bits are sent, in bits 24-31 of the argument.
  return request(MakeFrame(0x03, 0, uint32_t{static_cast<uint8_t>(algorithm)} << 24), 5, true);
}

IspResult ISP_Command::EnableErase04(uint16_t start, uint16_t count) {
  // Nothing is fetched here; GetEraseResult04 must follow to read the erase answer.
  return sendOnly(MakeFrame(0x04, 0, EraseArgument(start, count)));
}

IspResult ISP_Command::GetEraseResult04() {
  Frame in{};
  // No command is sent; the pending erase answer is fetched and compared with the header of a
  // fresh 0x04 frame with sub-index 0.
  if (!fetch(in)) return IspResult::RETURN_IN_FAILED;
  if (HeaderOf(in.data()) != HeaderOf(MakeFrame(0x04).data()))
    return IspResult::RETURN_HEADER_FAILED;
  if (Le32(in.data() + 4) != kIspStatusOk) return IspResult::RETURN_ACK_FAILED;
  return IspResult::OK;
}

IspResult ISP_Command::EnableProgram05(uint16_t startWord, uint16_t blockCount) {
  // startWord fills the low 16 bits of the argument and blockCount the high 16.
  return request(MakeFrame(0x05, 0, startWord | uint32_t{blockCount} << 16), 5, true);
}

IspResult ISP_Command::GetCheckSum06(uint8_t variant, uint16_t argument, uint16_t& checksum) {
  Frame answer{};
  // After a 150 ms wait, the answer's marker is checked instead of a status word.
  const IspResult r = request(MakeFrame(0x06, variant, argument), 150, false, &answer);
  if (r != IspResult::OK) return r;
  if (!ChecksumMarkerOk(answer)) return IspResult::RETURN_ACK_FAILED;
  checksum = ChecksumOf(answer);
  return IspResult::OK;
}

IspResult ISP_Command::ReturnUserMode07() {
  return sendOnly(MakeFrame(0x07));
}

IspResult ISP_Command::SetCodeOption08(std::span<const uint8_t, 8> option) {
  // Bytes 0-3 go with sub-index 0 and no wait; bytes 4-7 go with sub-index 1 and a 50 ms wait, but
  // only if the first part succeeded.
  const IspResult part0 = request(MakeFrame(0x08, 0, Le32(option.data())), 0, true);
  if (part0 != IspResult::OK) return part0;
  return request(MakeFrame(0x08, 1, Le32(option.data() + 4)), 50, true);
}

IspResult ISP_Command::GetCodeOption09(std::span<uint8_t> out) {
  // Bytes past the last multiple of 4 are left untouched; a span shorter than 4 sends nothing and
  // returns OK.
  const size_t parts = out.size() / 4;
  for (size_t k = 0; k < parts; ++k) {
    Frame answer{};
    const IspResult r = request(MakeFrame(0x09, static_cast<uint8_t>(k)), 0, false, &answer);
    if (r != IspResult::OK) return r;
    // Part k's answer bytes 4-7 land at out[4k..4k+3].
    std::copy_n(answer.begin() + 4, 4, out.begin() + static_cast<ptrdiff_t>(4 * k));
  }
  return IspResult::OK;
}

// ---- first generation, 64-byte forms ----

void ISP_Command::setWideHeader(uint8_t code) {
  const Frame header = MakeFrame(code);
  // Only bytes 0-3 of wideOut_ are rewritten here.
  std::copy_n(header.begin(), 4, wideOut_.begin());
}

IspResult ISP_Command::GetFirmwareVersion01Wide(uint32_t& version, uint32_t& second) {
  setWideHeader(0x01);
  if (!send(wideOut_)) return IspResult::RETURN_OUT_FAILED;
  IspDelay(10);
  if (!fetch(wideIn_)) return IspResult::RETURN_IN_FAILED;
  if (HeaderOf(wideIn_.data()) != HeaderOf(wideOut_.data())) return IspResult::RETURN_HEADER_FAILED;
  // Version and second value come from bytes 8-11 and 12-15; the status word is not checked.
  version = Le32(wideIn_.data() + 8);
  second = Le32(wideIn_.data() + 12);
  return IspResult::OK;
}

IspResult ISP_Command::ComparePassword02Wide() {
  // Bytes 4-5 are not written: they go out as the previous wide operation left them.
  setWideHeader(0x02);
  // Bytes 6-9 are zeroed, and bytes 10 onward keep earlier contents.
  std::fill_n(wideOut_.begin() + 6, 4, uint8_t{0});
  // Two 10 ms waits come before the send, and no answer is fetched.
  IspDelay(10);
  IspDelay(10);
  return sendOnly(wideOut_);
}

IspResult ISP_Command::SetEncryption03Wide(std::span<const uint8_t, 4> bytes) {
  setWideHeader(0x03);
  std::copy(bytes.begin(), bytes.end(), wideOut_.begin() + 4);
  // Bytes 8-12 are zeroed; bytes 13-63 keep what earlier wide operations left.
  std::fill_n(wideOut_.begin() + 8, 5, uint8_t{0});
  IspDelay(10);
  IspDelay(10);
  return sendOnly(wideOut_);
}

IspResult ISP_Command::SetEncryption03Wide32(std::span<const uint8_t, 32> bytes) {
  setWideHeader(0x03);
  // The 32 bytes fill bytes 4-35; bytes 36-63 keep earlier contents.
  std::copy(bytes.begin(), bytes.end(), wideOut_.begin() + 4);
  IspDelay(10);
  IspDelay(10);
  return sendOnly(wideOut_);
}

IspResult ISP_Command::EnableErase04Wide(uint16_t start, uint16_t count) {
  setWideHeader(0x04);
  PutLe16(wideOut_.data() + 4, start);
  wideOut_[6] = 0;
  wideOut_[7] = 0;
  // Only the count's low byte is sent.
  wideOut_[8] = static_cast<uint8_t>(count);
  wideOut_[9] = 0;
  IspDelay(10);
  return sendOnly(wideOut_);
}

IspResult ISP_Command::EnableProgram05Wide(uint32_t start, uint16_t blockCount) {
  setWideHeader(0x05);
  // The wide form takes a 32-bit start address in bytes 4-7 and the block count in bytes 8-9.
  PutLe32(wideOut_.data() + 4, start);
  PutLe16(wideOut_.data() + 8, blockCount);
  if (!send(wideOut_)) return IspResult::RETURN_OUT_FAILED;
  IspDelay(10);
  if (!fetch(wideIn_)) return IspResult::RETURN_IN_FAILED;
  if (HeaderOf(wideIn_.data()) != HeaderOf(wideOut_.data())) return IspResult::RETURN_HEADER_FAILED;
  if (Le32(wideIn_.data() + 4) != kIspStatusOk) return IspResult::RETURN_ACK_FAILED;
  return IspResult::OK;
}

IspResult ISP_Command::GetCodeOption09Wide(std::span<uint8_t, 32> out) {
  std::array<uint8_t, 64> packet{};  // its own zero-filled frame, not the persistent buffer
  const Frame header = MakeFrame(0x09);
  std::copy_n(header.begin(), 4, packet.begin());
  if (!send(packet)) return IspResult::RETURN_OUT_FAILED;
  std::array<uint8_t, 64> answer{};
  if (!fetch(answer)) return IspResult::RETURN_IN_FAILED;
  // No wait comes between send and fetch, and the status word is not checked; bytes 4-35 are the
  // options.
  if (HeaderOf(answer.data()) != HeaderOf(packet.data())) return IspResult::RETURN_HEADER_FAILED;
  std::copy_n(answer.begin() + 4, 32, out.begin());
  return IspResult::OK;
}

// ---- second generation ----

IspResult ISP_Command::PollStatus2A(std::array<uint8_t, 8>& answer) {
  if (!send(MakeFrame(0x2A))) return IspResult::RETURN_OUT_FAILED;
  // The counter is reset on each poll, so pollCounter() tells how many busy answers the last poll
  // saw.
  pollCounter_ = 0;
  IspDelay(10);
  if (!fetch(answer)) return IspResult::RETURN_IN_FAILED;
  // The boot loader may stay busy; after 50 busy answers the poll gives up with OK and leaves
  // the busy answer for the caller's status check to judge.
  while (Le32(answer.data() + 4) == kIspStatusBusy) {
    // With kMaxBusyPolls 50 the loop fetches 49 more answers, 50 in all with about 500 ms of
    // waits, before giving up.
    if (++pollCounter_ >= kMaxBusyPolls) break;
    IspDelay(10);
    if (!fetch(answer)) return IspResult::RETURN_IN_FAILED;
  }
  // A still-busy answer returns OK; requestPolled with checkStatus then turns it into
  // RETURN_ACK_FAILED, while without checkStatus it passes.
  return IspResult::OK;
}

IspResult ISP_Command::requestPolled(const Frame& packet, uint32_t waitMs, bool checkStatus,
                                     Frame* answer) {
  if (!send(packet)) return IspResult::RETURN_OUT_FAILED;
  if (waitMs > 0) IspDelay(waitMs);
  Frame in{};
  const IspResult poll = PollStatus2A(in);
  // The answer is handed out even when polling failed.
  if (answer) *answer = in;
  if (poll != IspResult::OK) return poll;
  // The status answer must echo the header of the command sent, not of the 0x2A request.
  if (HeaderOf(in.data()) != HeaderOf(packet.data())) return IspResult::RETURN_HEADER_FAILED;
  if (checkStatus && Le32(in.data() + 4) != kIspStatusOk) return IspResult::RETURN_ACK_FAILED;
  return IspResult::OK;
}

IspResult ISP_Command::EnterIspMode20() {
  // The first answer after the switch may still carry another header: one resend is allowed.
  // The status word is not examined.
  const Frame packet = MakeFrame(0x20);
  IspResult r = requestPolled(packet, 5, false);
  // Only a header mismatch earns the resend; any other result is returned as is.
  if (r != IspResult::RETURN_HEADER_FAILED) return r;
  return requestPolled(packet, 5, false);
}

IspResult ISP_Command::GetFirmwareVersion21(uint32_t& version) {
  Frame answer{};
  const IspResult r = requestPolled(MakeFrame(0x21), 5, false, &answer);
  if (r == IspResult::OK) version = Le32(answer.data() + 4);
  return r;
}

IspResult ISP_Command::ComparePassword22(const IspPassword& password) {
  return requestPolled(MakeFrame(0x22, 0, Le32(password.data())), 5, true);
}

IspResult ISP_Command::SetEncryption23(uint32_t algorithm) {
  return requestPolled(MakeFrame(0x23, 0, uint32_t{static_cast<uint8_t>(algorithm)} << 24), 5,
                       true);
}

IspResult ISP_Command::EnableErase24(uint16_t start, uint16_t count) {
  // No answer is read here; WaitEraseResult24 must follow.
  return sendOnly(MakeFrame(0x24, 0, EraseArgument(start, count)));
}

IspResult ISP_Command::WaitEraseResult24() {
  Frame in{};
  // Polls directly, without resending the erase command.
  const IspResult poll = PollStatus2A(in);
  if (poll != IspResult::OK) return poll;
  if (HeaderOf(in.data()) != HeaderOf(MakeFrame(0x24).data()))
    return IspResult::RETURN_HEADER_FAILED;
  if (Le32(in.data() + 4) != kIspStatusOk) return IspResult::RETURN_ACK_FAILED;
  return IspResult::OK;
}

IspResult ISP_Command::EnableProgram25(uint16_t startWord, uint16_t blockCount) {
  return requestPolled(MakeFrame(0x25, 0, startWord | uint32_t{blockCount} << 16), 5, true);
}

IspResult ISP_Command::GetCheckSum26(uint16_t argument, uint16_t& checksum) {
  Frame answer{};
  // The checksum command waits 80 ms before polling, against 150 ms in the first generation.
  const IspResult r = requestPolled(MakeFrame(0x26, 0, argument), 80, false, &answer);
  if (r != IspResult::OK) return r;
  if (!ChecksumMarkerOk(answer)) return IspResult::RETURN_ACK_FAILED;
  checksum = ChecksumOf(answer);
  return IspResult::OK;
}

IspResult ISP_Command::ReturnUserMode27() {
  return sendOnly(MakeFrame(0x27));
}

IspResult ISP_Command::SetCodeOption28(std::span<const uint8_t, 8> option) {
  const IspResult part0 = requestPolled(MakeFrame(0x28, 0, Le32(option.data())), 5, true);
  if (part0 != IspResult::OK) return part0;
  // Unlike SetCodeOption08, the first part also waits 5 ms.
  return requestPolled(MakeFrame(0x28, 1, Le32(option.data() + 4)), 50, true);
}

IspResult ISP_Command::GetCodeOption29(std::span<uint8_t, 8> out) {
  for (uint8_t k = 0; k < 2; ++k) {
    Frame answer{};
    const IspResult r = requestPolled(MakeFrame(0x29, k), 5, false, &answer);
    if (r != IspResult::OK) return r;
    // Sub-index 0 fills bytes 0-3 and sub-index 1 fills bytes 4-7.
    std::copy_n(answer.begin() + 4, 4, out.begin() + 4 * k);
  }
  return IspResult::OK;
}

}  // namespace praxor
