// The kernel's hidraw interface: enumeration from sysfs, feature reports by HIDIOCSFEATURE /
// HIDIOCGFEATURE on the /dev/hidrawN node, which is opened and closed for every transfer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "hid/hid_backend.h"

namespace praxor {

// The rules file that gives the logged-in user access to the boards' hidraw nodes.
inline constexpr const char* kUdevRulesFile = "data/udev/70-praxor-isp.rules";

class HidrawBackend final : public HidBackend {
 public:
  // open(2) as the backend calls it; tests replace it to play a node they may not open.
  using OpenFunction = std::function<int(const char* path, int flags)>;

  explicit HidrawBackend(std::filesystem::path sysfsRoot = "/sys",
                         std::filesystem::path devRoot = "/dev", OpenFunction open = {});

  // Every /sys/class/hidraw/hidrawN in the order of N. The path of an interface is its node,
  // <devRoot>/hidrawN. A node that cannot be opened is listed with its accessError set.
  std::vector<HidInterfaceInfo> enumerate() override;
  bool setFeature(const std::string& path, std::span<const uint8_t> report) override;
  bool getFeature(const std::string& path, std::span<uint8_t> report) override;
  std::string lastError() const override { return lastError_; }

 private:
  // `root` is the canonical sysfs root, which bounds the walk up to the USB device.
  std::optional<HidInterfaceInfo> readInterface(const std::string& name,
                                                const std::filesystem::path& root) const;
  // Read/write first, read-only when that is refused; -1 with *error saying why.
  int openNode(const std::string& node, std::string* error) const;
  bool fail(std::string text);

  std::filesystem::path sysfsRoot_;
  std::filesystem::path devRoot_;
  OpenFunction open_;
  std::string lastError_;
};

// The message for a node that could not be opened with errno `err`. Permission problems name
// the udev rule that solves them, so "not found" never hides "permission denied".
std::string HidrawOpenError(const std::string& node, int err);

}  // namespace praxor
