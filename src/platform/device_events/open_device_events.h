// The device-change source that belongs to a HID backend: the virtual bus's watch connection for
// "socket:PATH", the kernel's udev monitor otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/device_events.h"

namespace praxor {

// `hidSpec` as OpenHidBackend takes it ("" reads $PRAXOR_HID). nullptr and *error when the
// source cannot be opened; the workflow then runs without device-change checks.
std::unique_ptr<DeviceEventSource> OpenDeviceEventSource(std::string_view hidSpec,
                                                         std::string* error);

}  // namespace praxor
