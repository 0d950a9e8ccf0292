// The seam between discovery / feature-report transfers and whatever carries them: the kernel's
// hidraw nodes, the virtual HID bus of the simulator over a Unix socket, or a simulator linked
// into the same process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace praxor {

// One HID interface as enumeration reports it.
struct HidInterfaceInfo {
  std::string path;  // opaque, unique per interface while it exists; handed back for transfers
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;             // USB release number (bcdDevice)
  std::string instanceName;               // what tells two boards apart (port path, serial)
  std::vector<uint8_t> reportDescriptor;  // raw HID report descriptor
  // Not empty when the node exists but cannot be opened (for example "permission denied"):
  // such an interface matches nothing, but discovery remembers why.
  std::string accessError;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // Every HID interface present now, in a stable order.
  virtual std::vector<HidInterfaceInfo> enumerate() = 0;
  // One feature report; report[0] is the report ID. Opens and closes the device itself.
  virtual bool setFeature(const std::string& path, std::span<const uint8_t> report) = 0;
  // Fetches one feature report of exactly report.size() bytes (report ID first) into report.
  virtual bool getFeature(const std::string& path, std::span<uint8_t> report) = 0;
  // Why the last failing call failed, for diagnostics ("" when unknown).
  virtual std::string lastError() const { return {}; }
};

}  // namespace praxor
