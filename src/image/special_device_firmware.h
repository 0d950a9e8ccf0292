// Loading the firmware of a customer device of the settings package, without any dialog.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/special_device.h"
#include "image/firmware_image.h"
#include "platform/message_sink.h"

namespace praxor {

inline constexpr std::string_view kHexFormatWrong =
    "The format of hex file for special VID %s, PID %s is wrong!";

// The entry's chip name becomes the image's chip model name; its FWType, compared without
// regard to case, picks the reader. "KMF": the whole data area of the file (see
// LoadSpecialKmfFile). "HEX": the entry's code security goes to *codeSecurity and the file is
// read with the fill byte of the chip's group; a file that cannot be read or places nothing is
// refused with kHexFormatWrong filled with the entry's VID and PID texts. Any other FWType is
// refused with a message naming the entry and the type. No data length, checksum or rolling code
// is set on this path. false after any refusal (the message has been shown).
bool LoadSpecialDeviceFirmware(FirmwareImage& image, const SpecialDevice& entry,
                               MessageSink& messages, int32_t* codeSecurity);

}  // namespace praxor
