/*
 * Resolves a backend spec into a HidBackend. An empty spec falls back to the environment variable;
 * empty or "hidraw" gives the hidraw backend, and "socket:" plus a path gives the socket backend.
 * Anything else gives nullptr, with an error naming where the spec came from.
 */
#include "hid/backend_factory.h"

#include <cstdlib>

#include "hid/hidraw_backend.h"
#include "hid/socket_backend.h"

namespace praxor {

std::unique_ptr<HidBackend> OpenHidBackend(std::string_view spec, std::string* error) {
  std::string origin = "HID backend";
  if (spec.empty()) {
    const char* fromEnvironment = std::getenv(kHidBackendVariable);
    spec = fromEnvironment ? fromEnvironment : "";
    origin = std::string(kHidBackendVariable);
  }
  if (spec.empty() || spec == "hidraw") return std::make_unique<HidrawBackend>();
  constexpr std::string_view kSocket = "socket:";
  // "socket:" with no path is rejected.
  if (spec.starts_with(kSocket) && spec.size() > kSocket.size())
    return std::make_unique<SocketBackend>(std::string(spec.substr(kSocket.size())));
  if (error)
    *error = origin + " \"" + std::string(spec) +
             "\" is not one of: hidraw, socket:PATH (the socket of 'praxor-isp-cli sim')";
  return nullptr;
}

}  // namespace praxor
