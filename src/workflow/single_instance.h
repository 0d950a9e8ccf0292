// The start of the program: one instance per program name.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/instance_lock.h"
#include "platform/message_sink.h"

namespace praxor {

inline constexpr std::string_view kAlreadyOpenText = "Application already open!";
inline constexpr std::string_view kAlreadyOpenCaption = "Failed";

// Takes the instance lock of `programName` in `folder`. When another instance holds it, shows
// "Application already open!" (caption "Failed") and returns std::nullopt: the program ends and
// the other instance is left alone. When no lock can be taken at all (the folder is not
// writable), the program still runs, with an unheld lock and a trace line saying why.
std::optional<InstanceLock> ClaimSingleInstance(const std::filesystem::path& folder,
                                                std::string_view programName,
                                                MessageSink& messages);

// The same in the per-user private folder, under the running program's base name.
std::optional<InstanceLock> ClaimSingleInstance(MessageSink& messages);

}  // namespace praxor
