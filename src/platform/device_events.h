// USB devices coming and going, as the update workflow hears of them. Two sources: the kernel's
// uevents through a libudev monitor, and the virtual HID bus of the simulator.
//
// A source is polled, not called back: fd() becomes readable when events wait, and readEvents()
// takes them without blocking. A window watches the descriptor from its event loop; the
// command-line loop polls it beside its other descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace praxor {

// The two device-change event types the workflow reacts to, numbered as the window messages
// that carry them.
enum class DeviceEvent : uint32_t {
  kArrival = 0x8000,
  kRemovalComplete = 0x8004,
};

class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // Readable while events wait.
  virtual int fd() const = 0;
  // Every event that waits now, oldest first. Never blocks.
  virtual std::vector<DeviceEvent> readEvents() = 0;
  // False once the source can deliver nothing more (the bus went away): stop watching fd(),
  // which may then stay readable for ever. error() says why.
  virtual bool alive() const { return true; }
  virtual std::string error() const { return {}; }
};

}  // namespace praxor
