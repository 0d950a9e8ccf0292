// Device arrivals and removals on the virtual HID bus: one connection to the bus socket that
// asked to "watch", on which the bus writes {"event":"arrival"} or {"event":"removal"} whenever
// an interface appears or goes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hid/unique_fd.h"
#include "platform/device_events.h"

namespace praxor {

// The event of one line the bus wrote; std::nullopt for anything else (answers, garbage).
std::optional<DeviceEvent> DeviceEventFromBusLine(std::string_view line);

class BusDeviceEvents final : public DeviceEventSource {
 public:
  // No event line is near this long; a longer one is dropped, not kept growing.
  static constexpr size_t kMaxLineBytes = 4096;

  // Connects to the bus at socketPath and sends the watch request. nullptr and *error when the
  // bus cannot be reached.
  static std::unique_ptr<BusDeviceEvents> Open(const std::string& socketPath, std::string* error);

  int fd() const override { return fd_.get(); }
  std::vector<DeviceEvent> readEvents() override;
  bool alive() const override { return alive_; }
  std::string error() const override { return error_; }

 private:
  explicit BusDeviceEvents(UniqueFd fd) : fd_(std::move(fd)) {}
  void takeLines(std::vector<DeviceEvent>& events);

  UniqueFd fd_;
  std::string pending_;      // bytes of a line not yet ended
  bool discarding_ = false;  // inside an overlong line
  bool alive_ = true;
  std::string error_;
};

}  // namespace praxor
