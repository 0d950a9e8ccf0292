// Chooses the HID backend a front end talks through.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "hid/hid_backend.h"

namespace praxor {

// The environment variable that chooses the backend when no spec is given.
inline constexpr const char* kHidBackendVariable = "PRAXOR_HID";

// spec "hidraw": the kernel's hidraw nodes; "socket:PATH": the virtual HID bus served on PATH;
// "": the value of $PRAXOR_HID, or hidraw when that is unset or empty. Anything else: nullptr
// and *error says what is accepted.
std::unique_ptr<HidBackend> OpenHidBackend(std::string_view spec, std::string* error);

}  // namespace praxor
