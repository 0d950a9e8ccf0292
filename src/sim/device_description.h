// A simulated device described in one line of key=value pairs, as `praxor-isp-cli sim --device`
// takes it: "model=MCU-A01,vid=0x1234,pid=0x5678,release=0x6102,fw=0x6102,country=1" or
// "model=MCU-B01,blank".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_device.h"
#include "sim/sim_device_config.h"

namespace praxor::sim {

struct DeviceSpec {
  SimDeviceConfig config;
  SimFaults faults;
  double plugAfterSeconds = 0;  // plugged in this long after the server is ready
};

// std::nullopt with a one-line *error for an unknown key, a bad value, a key given twice or a
// device that cannot exist.
std::optional<DeviceSpec> ParseDeviceSpec(std::string_view text, std::string* error);

// The keys, for --help.
std::string DeviceSpecHelp();

}  // namespace praxor::sim
