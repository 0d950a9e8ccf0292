// The ISP boot loader of one protocol group: it takes the command reports the host sends, keeps
// the chip's flash and code option, and says what the device's next answer report becomes.
// Answer timing (slow devices, busy polls) and injected faults belong to SimDevice; this class is
// the protocol and the memory.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_device_config.h"

namespace praxor {
struct ChipVariant;
}

namespace praxor::sim {

inline constexpr uint32_t kStatusOk = 0xFAFAFAFA;
inline constexpr uint32_t kStatusBusy = 0xF0F0F0F0;
// What our boot loader answers for a command it refuses (wrong password, locked, out of range).
inline constexpr uint32_t kStatusRefused = 0xFBFBFBFB;

// What one received report did.
struct BootResponse {
  // The device's answer report from now on (payload only, the report's length); unset: the
  // previous answer stays.
  std::optional<std::vector<uint8_t>> answer;
  bool acknowledge = false;  // the answer is a data-block acknowledgement
  // A status request (0x2A): the host now fetches the answer of `polledCommand`.
  bool statusPoll = false;
  uint8_t polledCommand = 0;
  bool returnToUserMode = false;
  bool ignored = false;  // no command of this boot loader, and not data either
};

class BootLoader {
 public:
  explicit BootLoader(const SimDeviceConfig& config);

  // The state a fresh entry from the user firmware (or a power-on) starts with: password not
  // given, no data phase. Flash and code option keep their contents.
  void resetSession();

  // One report's payload (report ID stripped). `now` is the device's clock.
  BootResponse receive(std::span<const uint8_t> payload, std::chrono::nanoseconds now);

  // ---- what tests look at ----
  const std::vector<uint8_t>& flash() const { return flash_; }
  // The code option as the chip reads it back at `now` (8, 16 or 32 bytes; empty for the 32-bit
  // groups).
  std::vector<uint8_t> codeOption(std::chrono::nanoseconds now) const;
  bool unlocked() const { return unlocked_; }
  bool inDataPhase() const { return data_.has_value(); }
  // True from a chip erase until the first data block is written.
  bool erasedSinceProgrammed() const { return erasedClean_; }
  // The four bytes 4-7 of the last wide Set Encryption of a 32-bit boot loader.
  std::optional<std::array<uint8_t, 4>> securityBytes() const { return securityBytes_; }
  uint8_t protection1() const { return protection1_; }
  uint8_t protection2() const { return protection2_; }
  std::optional<uint8_t> encryptionAlgorithm() const { return algorithm_; }

  // ---- test set-up ----
  // Copies bytes into the flash from `offset` (cut at the end of the flash).
  void writeFlash(size_t offset, std::span<const uint8_t> bytes);
  void setCodeOption(std::span<const uint8_t> bytes);

 private:
  struct DataPhase {
    size_t nextByte = 0;
    uint32_t remaining = 0;
    uint32_t written = 0;
  };

  BootResponse command(std::span<const uint8_t> p, std::chrono::nanoseconds now);
  BootResponse statusPoll() const;
  bool writable() const;
  BootResponse dataBlock(std::span<const uint8_t> p);

  std::vector<uint8_t> frame(std::span<const uint8_t> header, uint32_t word) const;
  std::vector<uint8_t> statusAnswer(std::span<const uint8_t> header, bool accepted) const;
  BootResponse answerWith(std::vector<uint8_t> answer) const;

  BootResponse version(std::span<const uint8_t> p) const;
  BootResponse password(std::span<const uint8_t> p);
  BootResponse encryption(std::span<const uint8_t> p, std::chrono::nanoseconds now);
  BootResponse erase(std::span<const uint8_t> p);
  BootResponse program(std::span<const uint8_t> p);
  BootResponse checksum(std::span<const uint8_t> p) const;
  BootResponse setOption(std::span<const uint8_t> p);
  BootResponse getOption(std::span<const uint8_t> p, std::chrono::nanoseconds now) const;

  void chipErase();
  bool pageErase(uint32_t startWord, uint32_t pages);
  uint16_t mainChecksum() const;
  std::vector<uint8_t> resultReport(uint8_t code, bool accepted, uint16_t value) const;
  std::span<uint8_t> optionPage();
  std::span<const uint8_t> optionWindow() const;
  std::array<uint8_t, 32> optionBlock(std::chrono::nanoseconds now) const;
  void writeOptionBlock(std::span<const uint8_t> bytes, std::chrono::nanoseconds now);

  int group_;
  BootProtocol protocol_;
  OptionMethod optionMethod_;
  const ChipVariant* variant_;
  size_t payloadLength_;
  size_t blockSize_;
  std::array<uint8_t, 4> firmwareVersion_;
  std::array<uint8_t, 2> versionExtra_;
  std::array<uint8_t, 4> password_;
  std::vector<uint8_t> bootVectors_;

  std::vector<uint8_t> flash_;
  std::array<uint8_t, 8> commandOption_{};
  std::array<uint8_t, 32> block_{};
  // A block write that sets bit 0 of byte 31 takes effect only after the rewrite time.
  std::optional<std::array<uint8_t, 32>> pendingBlock_;
  std::chrono::nanoseconds blockSettlesAt_{0};
  uint8_t protection1_;
  uint8_t protection2_;
  std::optional<std::array<uint8_t, 4>> securityBytes_;
  std::optional<uint8_t> algorithm_;

  bool unlocked_ = false;
  bool erasedClean_ = true;
  uint8_t lastCommand_ = 0;  // the command a status request polls for
  std::optional<DataPhase> data_;
};

}  // namespace praxor::sim
