// One simulated USB device with one HID interface: the customer's own firmware (when it has
// one) and the boot loader of its protocol group behind the same interface. After the boot-mode
// switch the boot loader answers on the same interface, with the same enumerated VID/PID; Return
// User Mode goes back. Faults can be injected, and everything the host sent can be inspected.
// Thread-safe: a bus server may drive the device while a test inspects it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/answer_buffer.h"
#include "sim/boot_loader.h"
#include "sim/sim_device_config.h"

namespace praxor::sim {

// Transfers and answers are counted from 0, from the moment the faults are set.
struct SimFaults {
  // Transfer number N and every later one fail (sets and gets count alike).
  std::optional<uint64_t> failAfterTransfers;
  // After N transfers the device is pulled out: it leaves the bus and every transfer fails
  // until it is plugged in again.
  std::optional<uint64_t> unplugAfterTransfers;
  // Answer number N (a successful Get Feature) carries another header / a non-OK status.
  std::optional<uint64_t> wrongHeaderOnAnswer;
  std::optional<uint64_t> wrongStatusOnAnswer;
  // Answers from number N on are noise.
  std::optional<uint64_t> garbageFromAnswer;
  // Every status poll (0x2A) answers busy this many times before the answer; with busyCommand
  // set, only polls that follow that command code.
  uint32_t busyPolls = 0;
  std::optional<uint8_t> busyCommand;
  // The first N reads after each acknowledged data block read zeros.
  uint32_t acknowledgeMisses = 0;
  // A slow device: an answer is there only this long (on the device's clock) after its command.
  uint32_t answerDelayMs = 0;
};

class SimDevice {
 public:
  enum class Mode { User, BootLoader };
  struct Transfer {
    bool isSet = false;
    bool ok = false;
    std::vector<uint8_t> payload;  // sent or fetched, report ID not included
  };

  // nullptr (and *error) when the config is not valid. The clock times slow answers and the
  // option-block rewrite; it must outlive the device.
  static std::shared_ptr<SimDevice> Create(const SimDeviceConfig& config, Clock& clock,
                                           std::string* error = nullptr);
  // `config` must be valid (ValidateConfig); Create checks that.
  SimDevice(const SimDeviceConfig& config, Clock& clock);

  // ---- the HID side: report ID first, exactly reportLength() bytes ----
  bool setFeature(std::span<const uint8_t> report, std::string* error = nullptr);
  bool getFeature(std::span<uint8_t> report, std::string* error = nullptr);

  // Plugging in powers the device up: it starts in its user firmware (the boot loader for a
  // blank chip) with an empty answer. Flash and code option survive, as on a real chip.
  void powerOn();
  void powerOff();
  // True once the unplug fault has pulled the device out; the bus then removes it.
  bool pulledOut() const;

  // ---- how it enumerates ----
  const SimDeviceConfig& config() const { return config_; }
  int reportLength() const { return reportLength_; }
  std::vector<uint8_t> reportDescriptor() const;
  uint16_t vendorId() const { return EnumeratedVendorId(config_); }
  uint16_t productId() const { return EnumeratedProductId(config_); }
  uint16_t release() const { return EnumeratedRelease(config_); }

  // ---- faults ----
  void setFaults(const SimFaults& faults);  // also restarts the fault counters
  SimFaults faults() const;

  // ---- what tests look at ----
  Mode mode() const;
  uint64_t setCount() const;
  uint64_t getCount() const;
  // Reports that neither the user firmware nor the boot loader understood (nor were data).
  uint64_t ignoredReports() const;
  std::vector<Transfer> transfers() const;
  // The payload of every report received, in order.
  std::vector<std::vector<uint8_t>> receivedReports() const;
  void clearLog();
  std::vector<uint8_t> flash() const;
  std::vector<uint8_t> codeOption() const;
  bool passwordAccepted() const;
  bool erasedSinceProgrammed() const;
  std::optional<std::array<uint8_t, 4>> securityBytes() const;
  std::array<uint8_t, 2> protectionBytes() const;
  std::optional<uint8_t> encryptionAlgorithm() const;

  // ---- test set-up ----
  void writeFlash(size_t offset, std::span<const uint8_t> bytes);
  void setCodeOption(std::span<const uint8_t> bytes);

 private:
  bool beginTransfer(std::string* error);
  void endTransfer();
  void pullOut();
  void userReport(std::span<const uint8_t> payload);
  void bootReport(std::span<const uint8_t> payload);
  void answer(std::vector<uint8_t> payload, AnswerBuffer::Kind kind);
  void injectAnswerFaults(AnswerBuffer::Fetched& fetched, uint64_t answerIndex);
  void log(bool isSet, bool ok, std::span<const uint8_t> payload);

  const SimDeviceConfig config_;
  Clock& clock_;
  const int reportLength_;
  const std::array<uint8_t, 8> bootSwitch_;
  const UserPersonality user_;

  mutable std::mutex mutex_;
  BootLoader boot_;
  AnswerBuffer answers_;
  Mode mode_;
  bool powered_ = true;
  bool pulledOut_ = false;
  SimFaults faults_;
  uint64_t faultTransfers_ = 0;
  uint64_t faultAnswers_ = 0;
  uint64_t noise_ = 0x9E3779B97F4A7C15;
  uint64_t sets_ = 0;
  uint64_t gets_ = 0;
  uint64_t ignored_ = 0;
  std::vector<Transfer> log_;
};

}  // namespace praxor::sim
