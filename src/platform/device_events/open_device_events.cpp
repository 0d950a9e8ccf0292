/*
 * Picks the device-change source that matches the HID backend specification.
 */
#include "platform/device_events/open_device_events.h"

#include <cstdlib>

#include "hid/backend_factory.h"
#include "platform/device_events/bus_device_events.h"
#include "platform/device_events/udev_device_events.h"

namespace praxor {

std::unique_ptr<DeviceEventSource> OpenDeviceEventSource(std::string_view hidSpec,
                                                         std::string* error) {
  std::string spec(hidSpec);
  if (spec.empty()) {
    const char* fromEnvironment = std::getenv(kHidBackendVariable);
    if (fromEnvironment) spec = fromEnvironment;
  }
  static constexpr std::string_view kSocketPrefix = "socket:";
  // Example: "socket:/run/bus" watches the bus at /run/bus; anything else, including an empty
  // specification and no variable, opens the udev monitor.
  if (spec.starts_with(kSocketPrefix))
    return BusDeviceEvents::Open(spec.substr(kSocketPrefix.size()), error);
  return UdevDeviceEvents::Open(error);
}

}  // namespace praxor
