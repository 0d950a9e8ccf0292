// The in-process HID bus: simulated devices plugged into one HidBackend. Enumeration lists the
// plugged devices in plug order; each plug gives the interface a new path, which stays valid
// until that device is unplugged. Listeners hear of every arrival and removal.
// Thread-safe: a bus server may serve it while a test plugs and unplugs devices.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/hid_backend.h"
#include "sim/sim_device.h"

namespace praxor::sim {

class SimBus final : public HidBackend {
 public:
  enum class Event { Arrival, Removal };
  // Called on the thread that plugged or unplugged, with no lock of the bus held.
  using Listener = std::function<void(Event, const std::string& path)>;

  // Powers the device up and returns its new path; "" when it is plugged in already.
  std::string plug(std::shared_ptr<SimDevice> device);
  // False when nothing is plugged in at that path.
  bool unplug(const std::string& path);
  bool unplug(const SimDevice& device);

  std::shared_ptr<SimDevice> device(const std::string& path) const;
  // "" when the device is not plugged in.
  std::string pathOf(const SimDevice& device) const;
  size_t size() const;

  int subscribe(Listener listener);
  void unsubscribe(int id);

  std::vector<HidInterfaceInfo> enumerate() override;
  bool setFeature(const std::string& path, std::span<const uint8_t> report) override;
  bool getFeature(const std::string& path, std::span<uint8_t> report) override;
  // The error of the calling thread's last failing call.
  std::string lastError() const override;

 private:
  struct Slot {
    std::string path;
    std::string instance;
    std::shared_ptr<SimDevice> device;
  };

  template <typename Transfer>
  bool transfer(const std::string& path, Transfer&& run);
  bool removeWhere(const std::function<bool(const Slot&)>& match);
  void notify(Event event, const std::string& path);
  void setError(std::string text);

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;  // plug order
  uint64_t plugs_ = 0;
  std::map<int, Listener> listeners_;
  int nextListener_ = 0;
  // Each thread's last error, so that a server thread and a test do not see each other's.
  std::map<std::thread::id, std::string> errors_;
};

}  // namespace praxor::sim
