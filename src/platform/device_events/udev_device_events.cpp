/*
 * Watches kernel USB device events through libudev. Open builds the context and monitor under
 * smart pointers, so any failure releases what was made so far. It hands both to the object only
 * once the descriptor is known, and the destructor releases them. readEvents receives queued
 * devices and maps each action through DeviceEventFromUdevAction.
 */
#include "platform/device_events/udev_device_events.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>

namespace praxor {
namespace {

// One deleter for the three libudev types, so each UdevPtr drops its reference with the matching
// unref.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// A device's uevent carries far fewer than this; a flood of them is read over several calls.
constexpr int kMaxEventsPerRead = 256;

}  // namespace

std::optional<DeviceEvent> DeviceEventFromUdevAction(std::string_view action) {
  if (action == "add") return DeviceEvent::kArrival;
  if (action == "remove") return DeviceEvent::kRemovalComplete;
  return std::nullopt;
}

std::unique_ptr<UdevDeviceEvents> UdevDeviceEvents::Open(std::string* error) {
  const auto fail = [error](std::string text) {
    if (error) *error = std::move(text) + (errno ? std::string(": ") + std::strerror(errno) : "");
    return nullptr;
  };
  // Cleared so that fail adds a system error text only when one of the calls set errno.
  errno = 0;
  UdevPtr<udev> context(udev_new());
  if (!context) return fail("Cannot start libudev");
  UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor) return fail("Cannot open the udev device monitor");
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0)
    return fail("Cannot filter the udev monitor to USB devices");
  if (udev_monitor_enable_receiving(monitor.get()) < 0) return fail("Cannot receive udev events");
  const int fd = udev_monitor_get_fd(monitor.get());
  if (fd < 0) return fail("The udev monitor has no descriptor");
  // libudev's socket is non-blocking, so receive_device returns nullptr when nothing waits.
  return std::unique_ptr<UdevDeviceEvents>(
      new UdevDeviceEvents(context.release(), monitor.release(), fd));
}

UdevDeviceEvents::~UdevDeviceEvents() {
  udev_monitor_unref(monitor_);
  udev_unref(context_);
}

std::vector<DeviceEvent> UdevDeviceEvents::readEvents() {
  std::vector<DeviceEvent> events;
  // At most 256 devices per call; any left over keep the descriptor readable, so the next call
  // takes them.
  for (int i = 0; i < kMaxEventsPerRead; ++i) {
    UdevPtr<udev_device> device(udev_monitor_receive_device(monitor_));
    if (!device) break;
    const char* action = udev_device_get_action(device.get());
    // A device without an action is skipped.
    if (!action) continue;
    if (const std::optional<DeviceEvent> event = DeviceEventFromUdevAction(action))
      events.push_back(*event);
  }
  return events;
}

}  // namespace praxor
