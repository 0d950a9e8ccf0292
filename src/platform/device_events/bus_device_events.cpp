/*
 * Watches the simulator's virtual HID bus. Open connects to its Unix socket, sends the watch
 * request and makes the socket non-blocking. readEvents drains everything the socket holds into
 * pending_, and takeLines cuts that into newline-ended lines, each turned into an event by
 * DeviceEventFromBusLine. A closed or failed connection marks the source dead for good.
 */
#include "platform/device_events/bus_device_events.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace praxor {

std::optional<DeviceEvent> DeviceEventFromBusLine(std::string_view line) {
  // Parsing without exceptions yields a discarded value for malformed text, which is no object and
  // so gives no event.
  const nlohmann::json message = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto event = message.find("event");
  if (event == message.end() || !event->is_string()) return std::nullopt;
  if (*event == "arrival") return DeviceEvent::kArrival;
  if (*event == "removal") return DeviceEvent::kRemovalComplete;
  return std::nullopt;
}

std::unique_ptr<BusDeviceEvents> BusDeviceEvents::Open(const std::string& socketPath,
                                                       std::string* error) {
  const auto fail = [&](const std::string& what) {
    if (error) *error = what + " " + socketPath + ": " + std::strerror(errno);
    return nullptr;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, which the zero-initialised address supplies.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return fail("Cannot watch the virtual HID bus at");
  }
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail("Cannot create a socket for");
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("Cannot reach the virtual HID bus at");
  // A Unix socket takes this short line at once, or the bus is not there to watch.
  static constexpr std::string_view kWatch = "{\"op\":\"watch\"}\n";
  if (::send(fd.get(), kWatch.data(), kWatch.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kWatch.size()))
    return fail("Cannot ask to watch the virtual HID bus at");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return fail("Cannot make the watch connection non-blocking for");
  return std::unique_ptr<BusDeviceEvents>(new BusDeviceEvents(std::move(fd)));
}

std::vector<DeviceEvent> BusDeviceEvents::readEvents() {
  std::vector<DeviceEvent> events;
  char buffer[4096];
  // Reads until the socket would block; end of stream or any other error makes the source dead,
  // and later calls return nothing.
  while (alive_) {
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
      takeLines(events);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    alive_ = false;
    error_ = n == 0 ? "The virtual HID bus closed the watch connection"
                    : std::string("Reading the virtual HID bus failed: ") + std::strerror(errno);
  }
  return events;
}

void BusDeviceEvents::takeLines(std::vector<DeviceEvent>& events) {
  size_t start = 0;
  for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    // The first line end after an overflow closes the overlong line, whose tail is skipped.
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    if (const auto event =
            DeviceEventFromBusLine(std::string_view(pending_).substr(start, end - start)))
      events.push_back(*event);
  }
  // Only the unfinished last line stays in pending_.
  pending_.erase(0, start);
  // Example: once 5000 bytes without a line end have gathered they are dropped, and the rest of
  // that line up to its '\n' is skipped too.
  if (pending_.size() > kMaxLineBytes) {
    pending_.clear();
    discarding_ = true;
  }
}

}  // namespace praxor
