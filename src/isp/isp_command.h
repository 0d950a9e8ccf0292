// The boot loader's command set on the wire. Each operation builds its packet, sends it as one
// feature report, waits, fetches the answer, checks it and returns an IspResult.
//
// Two generations: codes 0x01..0x09 answer in the next fetched report (8-byte packets, and
// 64-byte forms for the 32-bit parts); codes 0x20..0x29 are followed by the status request
// 0x2A, whose answer is polled while the boot loader reports busy.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hid/hid_transport.h"
#include "isp/isp_result.h"
#include "platform/clock.h"

namespace praxor {

// The 8-digit ISP password packed as 4 BCD bytes.
using IspPassword = std::array<uint8_t, 4>;

class ISP_Command {
 public:
  static constexpr int kMaxBusyPolls = 50;

  ISP_Command(HidTransport& hid, Clock& clock) : hid_(&hid), clock_(&clock) {}
  virtual ~ISP_Command() = default;

  void SetVidPid(uint16_t vid, uint16_t pid);
  uint16_t vid() const { return vid_; }
  uint16_t pid() const { return pid_; }
  // The HID table entry every transfer addresses (0 unless a run programs several devices).
  void SetDeviceIndex(int32_t index) { deviceIndex_ = index; }
  int32_t deviceIndex() const { return deviceIndex_; }

  void IspDelay(uint32_t ms);
  // Raw data blocks of the program phase (8 or 64 bytes, no header) and raw result reports.
  bool WriteDataBlock(std::span<const uint8_t> data);
  bool ReadDataBlock(std::span<uint8_t> out);

  // First generation, 8-byte packets.
  IspResult GetFirmwareVersion01(uint32_t& version);
  IspResult ComparePassword02(const IspPassword& password);
  IspResult SetEncryption03(uint32_t algorithm);
  IspResult EnableErase04(uint16_t start, uint16_t count);
  IspResult GetEraseResult04();
  IspResult EnableProgram05(uint16_t startWord, uint16_t blockCount);
  // variant 0 with argument 0: the chip's sum; variant 1: the page form at a word address.
  IspResult GetCheckSum06(uint8_t variant, uint16_t argument, uint16_t& checksum);
  IspResult ReturnUserMode07();
  IspResult SetCodeOption08(std::span<const uint8_t, 8> option);
  // Two parts (8 bytes) or four parts (16 bytes): out.size() / 4 parts, 4 bytes each.
  IspResult GetCodeOption09(std::span<uint8_t> out);

  // First generation, 64-byte forms over the persistent out buffer.
  IspResult GetFirmwareVersion01Wide(uint32_t& version, uint32_t& second);
  IspResult ComparePassword02Wide();
  IspResult SetEncryption03Wide(std::span<const uint8_t, 4> bytes);
  IspResult SetEncryption03Wide32(std::span<const uint8_t, 32> bytes);
  IspResult EnableErase04Wide(uint16_t start, uint16_t count);
  IspResult EnableProgram05Wide(uint32_t start, uint16_t blockCount);
  IspResult GetCodeOption09Wide(std::span<uint8_t, 32> out);

  // Second generation.
  IspResult EnterIspMode20();
  IspResult GetFirmwareVersion21(uint32_t& version);
  IspResult ComparePassword22(const IspPassword& password);
  IspResult SetEncryption23(uint32_t algorithm);
  IspResult EnableErase24(uint16_t start, uint16_t count);
  IspResult WaitEraseResult24();
  IspResult EnableProgram25(uint16_t startWord, uint16_t blockCount);
  IspResult GetCheckSum26(uint16_t argument, uint16_t& checksum);
  IspResult ReturnUserMode27();
  IspResult SetCodeOption28(std::span<const uint8_t, 8> option);
  IspResult GetCodeOption29(std::span<uint8_t, 8> out);
  IspResult PollStatus2A(std::array<uint8_t, 8>& answer);

  // The persistent 64-byte packet of the wide operations: never cleared between operations, so
  // bytes an operation does not write keep what an earlier one left. Starts as zeros.
  const std::array<uint8_t, 64>& wideOut() const { return wideOut_; }
  const std::array<uint8_t, 64>& wideIn() const { return wideIn_; }
  int32_t pollCounter() const { return pollCounter_; }

 private:
  using Frame = std::array<uint8_t, 8>;

  bool send(std::span<const uint8_t> packet);
  bool fetch(std::span<uint8_t> out);
  // First generation: send, wait (0 = none), fetch, check the header and optionally the status.
  IspResult request(const Frame& packet, uint32_t waitMs, bool checkStatus, Frame* answer = nullptr);
  // Second generation: send, wait, poll, check the header and optionally the status.
  IspResult requestPolled(const Frame& packet, uint32_t waitMs, bool checkStatus,
                          Frame* answer = nullptr);
  IspResult sendOnly(std::span<const uint8_t> packet);
  IspResult sendWide(uint32_t header);
  void setWideHeader(uint8_t code);

  HidTransport* hid_;
  Clock* clock_;
  std::array<uint8_t, 64> wideOut_{};
  std::array<uint8_t, 64> wideIn_{};
  uint16_t pid_ = 0x7300;
  uint16_t vid_ = 0x7C3D;
  int32_t pollCounter_ = 0;
  int32_t deviceIndex_ = 0;
};

}  // namespace praxor
