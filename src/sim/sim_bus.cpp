/*
 * Keeps the plugged devices as slots in a vector under one mutex and serves the HidBackend calls
 * from them. Plug and unplug change the slots under the lock, then call the listeners after
 * releasing it, so a listener may call back into the bus. A transfer looks its device up under the
 * lock but runs outside it, holding a shared_ptr so that a concurrent unplug leaves the object
 * alive. Errors are kept per calling thread.
 */
#include "sim/sim_bus.h"

#include <algorithm>
#include <thread>

namespace praxor::sim {
std::string SimBus::plug(std::shared_ptr<SimDevice> device) {
  if (!device) return {};
  std::string path;
  {
    std::lock_guard lock(mutex_);
    // The same device object is refused a second time; a different object with an equal config is
    // not.
    for (const Slot& s : slots_)
      if (s.device == device) return {};
    // The counter only grows, so a path is never reused. Plug A and it gets sim:hid1, then B gets
    // sim:hid2; unplug A, plug it again, and it gets sim:hid3.
    const std::string number = std::to_string(++plugs_);
    path = "sim:hid" + number;
    std::string instance = device->config().instanceName;
    if (instance.empty()) instance = "sim-port-" + number;
    // powerOn takes the device's own lock while the bus lock is held, so the bus lock is always
    // taken first.
    device->powerOn();
    slots_.push_back(Slot{path, std::move(instance), std::move(device)});
  }
  notify(Event::Arrival, path);
  return path;
}

bool SimBus::unplug(const std::string& path) {
  return removeWhere([&](const Slot& s) { return s.path == path; });
}

bool SimBus::unplug(const SimDevice& device) {
  return removeWhere([&](const Slot& s) { return s.device.get() == &device; });
}

bool SimBus::removeWhere(const std::function<bool(const Slot&)>& match) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(slots_.begin(), slots_.end(), match);
    if (it == slots_.end()) return false;
    path = it->path;
    // Powered off before the slot drops its reference. Anyone still holding the shared_ptr keeps a
    // device whose transfers fail as unplugged.
    it->device->powerOff();
    slots_.erase(it);
  }
  notify(Event::Removal, path);
  return true;
}

std::shared_ptr<SimDevice> SimBus::device(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const Slot& s : slots_)
    if (s.path == path) return s.device;
  return nullptr;
}

std::string SimBus::pathOf(const SimDevice& device) const {
  std::lock_guard lock(mutex_);
  for (const Slot& s : slots_)
    if (s.device.get() == &device) return s.path;
  return {};
}

size_t SimBus::size() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

int SimBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  // Ids start at 0 and are never reused.
  listeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

void SimBus::unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void SimBus::notify(Event event, const std::string& path) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    // The listeners are copied under the lock and called without it, so a listener removed in the
    // meantime may still hear this one event.
    for (const auto& [id, l] : listeners_) listeners.push_back(l);
  }
  for (const Listener& l : listeners) l(event, path);
}

std::vector<HidInterfaceInfo> SimBus::enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<HidInterfaceInfo> list;
  for (const Slot& s : slots_) {
    HidInterfaceInfo info;
    info.path = s.path;
    info.vendorId = s.device->vendorId();
    info.productId = s.device->productId();
    info.versionNumber = s.device->release();
    info.instanceName = s.instance;
    info.reportDescriptor = s.device->reportDescriptor();
    list.push_back(std::move(info));
  }
  return list;
}

template <typename Transfer>
bool SimBus::transfer(const std::string& path, Transfer&& run) {
  // This shared_ptr keeps the device alive through run even if another thread unplugs it.
  const std::shared_ptr<SimDevice> target = device(path);
  if (!target) {
    setError("no such device: " + path);
    return false;
  }
  std::string error;
  const bool ok = run(*target, &error);
  // A successful call leaves the thread's earlier error in place, so lastError is only meaningful
  // after a false return.
  if (!ok) setError(std::move(error));
  // The unplug fault pulls the device out during a transfer: it leaves the bus now.
  if (target->pulledOut()) unplug(*target);
  return ok;
}

bool SimBus::setFeature(const std::string& path, std::span<const uint8_t> report) {
  return transfer(path, [&](SimDevice& d, std::string* e) { return d.setFeature(report, e); });
}

bool SimBus::getFeature(const std::string& path, std::span<uint8_t> report) {
  return transfer(path, [&](SimDevice& d, std::string* e) { return d.getFeature(report, e); });
}

void SimBus::setError(std::string text) {
  std::lock_guard lock(mutex_);
  errors_[std::this_thread::get_id()] = std::move(text);
}

std::string SimBus::lastError() const {
  std::lock_guard lock(mutex_);
  const auto it = errors_.find(std::this_thread::get_id());
  return it == errors_.end() ? std::string() : it->second;
}

}  // namespace praxor::sim
