/*
 * Loads a customer device's firmware from its settings entry without any dialog. It sets the chip
 * model name, then picks the KMF or HEX reader by FWType and reports each refusal through the
 * MessageSink.
 */
#include "image/special_device_firmware.h"

#include <algorithm>
#include <string>

#include "engine/chip_tables.h"
#include "image/hex_reader.h"
#include "image/kmf_reader.h"
#include "platform/ascii.h"

namespace praxor {
namespace {

// The two "%s" placeholders are filled in order, the VID first and the PID second.
std::string HexFormatWrong(const SpecialDevice& entry) {
  std::string text(kHexFormatWrong);
  text.replace(text.find("%s"), 2, entry.vid);
  text.replace(text.find("%s"), 2, entry.pid);
  return text;
}

}  // namespace

bool LoadSpecialDeviceFirmware(FirmwareImage& image, const SpecialDevice& entry,
                               MessageSink& messages, int32_t* codeSecurity) {
  // This is set before any reader runs, so it stays changed even when the load is refused.
  image.chipModelName = entry.chipName;
  if (EqualsIgnoringAsciiCase(entry.fwType, "KMF"))
    return LoadSpecialKmfFile(image, entry.firmwarePath, messages);
  if (EqualsIgnoringAsciiCase(entry.fwType, "HEX")) {
    // Written before the file is read, so a failed HEX load still updates *codeSecurity; a null
    // pointer skips it.
    if (codeSecurity) *codeSecurity = entry.codeSecurity;
    std::string error;
    // The fill byte comes from the protocol group of the entry's chip name.
    if (ReadHexImage(image, entry.firmwarePath, GetProtocolGroup(entry.chipName), &error))
      return true;
    // A malformed file says where, under the message the settings' authors know.
    std::string text = HexFormatWrong(entry);
    if (!error.empty()) text += "\n" + error;
    messages.showMessage(std::move(text), "", MessageKind::kError);
    return false;
  }
  // Loading nothing and going on would program whatever the image held before.
  messages.showMessage("The firmware type \"" + entry.fwType + "\" of special VID " + entry.vid +
                           ", PID " + entry.pid + " is not supported; it must be KMF or HEX.",
                       "Error", MessageKind::kError);
  return false;
}

}  // namespace praxor
