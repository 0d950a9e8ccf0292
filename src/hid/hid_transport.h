// Discovery of a device's HID interfaces by VID and PID, and fixed-size feature-report transfers
// to the accepted ones. An interface is accepted when its feature report is exactly the
// expected length (payload + report-ID byte) and its first feature value uses report ID 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_device_table.h"

namespace praxor {

// Why an interface with the wanted VID and PID was not accepted, for diagnostics and the CLI.
struct HidCandidate {
  HidInterfaceInfo info;
  uint16_t featureReportByteLength = 0;
  uint8_t reportId = 0;
  bool accepted = false;
  std::string reason;  // "" when accepted
};

class HidTransport {
 public:
  explicit HidTransport(HidBackend& backend) : backend_(&backend) {}

  // The expected feature-report length becomes n + 1 (the report-ID byte).
  void SetReportPayloadLength(int32_t n);
  int32_t expectedReportLength() const { return expectedLength_; }

  // 0 when at least one interface was accepted, else kHidFindFailed. Searches the three
  // interface classes in order and stops at the first that yields an interface.
  int32_t FindHidDevice(uint16_t vid, uint16_t pid);
  int32_t TMR_Find_HID(uint16_t vid, uint16_t pid, HidInterfaceClass interfaceClass);

  // vid and pid are accepted and ignored: the entry alone selects the device. A payload longer
  // than the entry's report is cut; a shorter one is padded with zeros.
  bool SetFeatureReport(uint16_t vid, uint16_t pid, std::span<const uint8_t> data, int32_t index);
  // Copies min(out.size(), report length - 1) payload bytes to out; out is untouched on failure.
  bool GetFeatureReport(uint16_t vid, uint16_t pid, std::span<uint8_t> out, int32_t index);

  int32_t GetHidDeviceCount() const { return table_.count; }
  // Copies the instance name of entry index (out holds at least kHidNameSize bytes).
  bool GetHidDeviceName(char* out, int32_t index) const;
  std::string GetHidDeviceName(int32_t index) const;
  int32_t GetLastVersionNumber() const { return lastVersionNumber_; }

  const HidDeviceTable& table() const { return table_; }
  // Every interface with the wanted VID and PID that the last search saw, accepted or not.
  const std::vector<HidCandidate>& lastCandidates() const { return candidates_; }
  // True when the last search found a matching interface that could not be opened for lack of
  // permission: "not found" must never hide "permission denied".
  bool lastSearchDeniedAccess() const;
  HidBackend& backend() { return *backend_; }

 private:
  bool validIndex(int32_t index) const { return index >= 0 && index < table_.count; }
  void consider(const HidInterfaceInfo& info, uint16_t vid, uint16_t pid,
                HidInterfaceClass interfaceClass);

  HidBackend* backend_;
  HidDeviceTable table_;
  int32_t expectedLength_ = 9;
  uint16_t lastVersionNumber_ = 0;
  std::vector<HidCandidate> candidates_;
};

// The Windows-style instance name: the text between the second and third '#' of a device path
// ("\\?\hid#vid_7c3d&pid_8616#7&2b1c&0&0000#{4d1e...}" gives "7&2b1c&0&0000"). Where a '#'
// is missing, that step leaves the text as it is.
std::string InstanceNameFromWindowsPath(std::string_view path);

}  // namespace praxor
