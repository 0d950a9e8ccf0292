// A HID backend with one interface whose answers a test scripts and whose traffic it records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace praxor::testing {

// A vendor-page report descriptor with one feature item of `payloadBytes` bytes (report ID 0).
inline std::vector<uint8_t> VendorFeatureDescriptor(uint8_t payloadBytes) {
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF,
          0x00, 0x75, 0x08, 0x95, payloadBytes, 0xB1, 0x02, 0xC0};
}

class ScriptedHidBackend : public HidBackend {
 public:
  using Payload = std::vector<uint8_t>;
  // Given every payload sent so far, returns the payload of the next fetched report.
  using Responder = std::function<Payload(const std::vector<Payload>& sent)>;

  explicit ScriptedHidBackend(uint8_t payloadBytes = 8, uint16_t vid = 0x7C3D, uint16_t pid = 0x7300)
      : payloadBytes_(payloadBytes), vid_(vid), pid_(pid) {}

  void setResponder(Responder responder) { responder_ = std::move(responder); }
  void setFailSends(bool fail) { failSends_ = fail; }
  void setFailGets(bool fail) { failGets_ = fail; }

  const std::vector<Payload>& sent() const { return sent_; }
  int gets() const { return gets_; }

  std::vector<HidInterfaceInfo> enumerate() override {
    return {{"scripted0", vid_, pid_, 0x0100, "scripted", VendorFeatureDescriptor(payloadBytes_), {}}};
  }
  bool setFeature(const std::string&, std::span<const uint8_t> report) override {
    if (failSends_) return false;
    sent_.emplace_back(report.begin() + 1, report.end());
    return true;
  }
  bool getFeature(const std::string&, std::span<uint8_t> report) override {
    if (failGets_) return false;
    ++gets_;
    Payload answer = responder_ ? responder_(sent_) : Payload{};
    std::fill(report.begin(), report.end(), uint8_t{0});
    for (size_t i = 0; i < answer.size() && i + 1 < report.size(); ++i) report[i + 1] = answer[i];
    return true;
  }

 private:
  uint8_t payloadBytes_;
  uint16_t vid_;
  uint16_t pid_;
  Responder responder_;
  std::vector<Payload> sent_;
  int gets_ = 0;
  bool failSends_ = false;
  bool failGets_ = false;
};

}  // namespace praxor::testing
