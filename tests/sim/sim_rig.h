// A simulated device on an in-process bus with the real host side (HID transport and ISP
// commands) on a virtual clock: what the engine sees, in a few lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hid/hid_transport.h"
#include "isp/isp_command.h"
#include "platform/clock.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"

namespace praxor::sim::testing {

inline SimDeviceConfig BlankChip(int group, uint8_t variant = 0) {
  SimDeviceConfig c;
  c.group = group;
  c.variantOffset = variant;
  return c;
}

inline SimDeviceConfig CustomerDevice(int group) {
  SimDeviceConfig c = BlankChip(group);
  UserPersonality user;
  user.vendorId = 0x1234;
  user.productId = 0x5678;
  user.release = 0x6102;
  user.firmwareVersion = 0x6103;
  user.countryIndex = 2;
  user.deviceValue = 0xBEEF;
  c.personality = user;
  return c;
}

struct SimRig {
  explicit SimRig(const SimDeviceConfig& config)
      : device(SimDevice::Create(config, clock)), path(bus.plug(device)) {
    hid.SetReportPayloadLength(device->reportLength() - 1);
    found = hid.FindHidDevice(device->vendorId(), device->productId()) == 0;
    isp.SetVidPid(device->vendorId(), device->productId());
  }

  // A raw report: the payload after report ID 0, zero-padded to the device's length.
  bool send(std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> report(static_cast<size_t>(device->reportLength()), 0);
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return bus.setFeature(path, report);
  }
  std::vector<uint8_t> fetch() {
    std::vector<uint8_t> report(static_cast<size_t>(device->reportLength()), 0);
    if (!bus.getFeature(path, report)) return {};
    return {report.begin() + 1, report.end()};
  }

  VirtualClock clock;
  SimBus bus;
  std::shared_ptr<SimDevice> device;
  std::string path;
  HidTransport hid{bus};
  ISP_Command isp{hid, clock};
  bool found = false;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) {
  return b;
}

}  // namespace praxor::sim::testing
