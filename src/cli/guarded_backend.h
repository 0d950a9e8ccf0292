// The HID backend the workflow commands talk through. It counts every feature report, lets an
// observer see each transfer on the thread that makes it, and in a dry run lets discovery
// through while refusing every transfer: nothing reaches a device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "hid/hid_backend.h"

namespace praxor::cli {

inline constexpr std::string_view kDryRunRefusal = "dry run: no report is sent to the device";

class GuardedBackend final : public HidBackend {
 public:
  GuardedBackend(HidBackend& inner, bool refuseTransfers)
      : inner_(inner), refuse_(refuseTransfers) {}

  std::vector<HidInterfaceInfo> enumerate() override { return inner_.enumerate(); }
  bool setFeature(const std::string& path, std::span<const uint8_t> report) override;
  bool getFeature(const std::string& path, std::span<uint8_t> report) override;
  std::string lastError() const override;

  // Called with the interface's path before each transfer, on the transferring thread. Set it
  // only while no transfer can be under way.
  void setObserver(std::function<void(const std::string& path)> observer) {
    observer_ = std::move(observer);
  }

  uint64_t reportsSent() const { return sent_; }
  uint64_t reportsFetched() const { return fetched_; }
  // Transfers a dry run kept from the device.
  uint64_t transfersRefused() const { return refused_; }

 private:
  bool admit(const std::string& path);

  HidBackend& inner_;
  const bool refuse_;
  std::function<void(const std::string&)> observer_;
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> fetched_{0};
  std::atomic<uint64_t> refused_{0};
};

}  // namespace praxor::cli
