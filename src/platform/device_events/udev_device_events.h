// USB device arrivals and removals from the kernel, through a libudev monitor of subsystem "usb",
// device type "usb_device": one event per device plugged or pulled, whatever its interfaces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device_events.h"

struct udev;
struct udev_monitor;

namespace praxor {

// "add" is an arrival and "remove" a completed removal; every other action ("bind", "change",
// ...) is no event of ours.
std::optional<DeviceEvent> DeviceEventFromUdevAction(std::string_view action);

class UdevDeviceEvents final : public DeviceEventSource {
 public:
  // nullptr and *error when the monitor cannot be set up (no netlink socket in a sandbox).
  static std::unique_ptr<UdevDeviceEvents> Open(std::string* error);
  ~UdevDeviceEvents() override;

  int fd() const override { return fd_; }
  std::vector<DeviceEvent> readEvents() override;

 private:
  UdevDeviceEvents(udev* context, udev_monitor* monitor, int fd)
      : context_(context), monitor_(monitor), fd_(fd) {}

  udev* context_;
  udev_monitor* monitor_;
  int fd_;
};

}  // namespace praxor
