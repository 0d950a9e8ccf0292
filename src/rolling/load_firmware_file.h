// The Load File action once the chip model and the file are chosen: the chip's core kind picks
// the reader (KMF for core kind 0, HEX or BIN for 1 and 2), and the rolling-code INI file beside
// the firmware file is checked against the freshly read image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/firmware_image.h"
#include "platform/message_sink.h"

namespace praxor {

struct FirmwareLoadResult {
  enum class Outcome {
    kLoaded,
    kNotLoaded,
    kUnchanged,  // a KMF file that does not name the model: the previous image stays as it was
  } outcome = Outcome::kUnchanged;
  std::string caption;  // checksum caption, when there is one
  // Set when the rolling-code INI check ran: its answer becomes the window's rolling-code flag.
  std::optional<bool> rollingCode;
};

// `modelName` becomes the image's chip model name (exact, case-sensitive lookup; a name no row
// carries counts as group 0). Messages go to `messages`; the image's loaded flag, data length,
// checksum, file type and rolling INI path are set as each reader defines.
FirmwareLoadResult LoadFirmwareFile(FirmwareImage& image, std::string_view modelName,
                                    const std::string& path, MessageSink& messages);

}  // namespace praxor
