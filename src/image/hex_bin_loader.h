// Loading a HEX or BIN file for the chips of core kinds 1 and 2: which reader the path selects,
// the BIN reader, and the steps that finish a load (length, checksum, caption, loaded flag).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/firmware_image.h"
#include "platform/message_sink.h"

namespace praxor {

// ".hex" anywhere in the path but at position 0 makes a HEX file; otherwise ".bin" the same way
// makes a BIN file; otherwise none. Case-sensitive, folders included: "/x.hex/fw.bin" is HEX and
// "FW.HEX" is nothing.
ImageFileType HexOrBinFileType(std::string_view path);

// Fills the image with the group's fill byte and copies the whole BIN file to flash bytes 0
// onward. Returns the file length, or -1 when the file cannot be opened or read (silently) or
// does not fit the flash bytes (told to the user; the image untouched).
int64_t ReadBinImage(FirmwareImage& image, const std::string& path, int group,
                     MessageSink& messages);

struct HexBinLoadResult {
  // 0 when nothing was loaded; 1 for a HEX file; the file length for a BIN file.
  int64_t result = 0;
  // The rolling-code INI beside the file is to be checked now (a HEX file, or a BIN file that
  // was read); the image's rolling INI path is already set.
  bool checkRollingIni = false;
};

// The Load File action's reader for a chosen path: sets the file type, reads the file, sets the
// rolling INI path. A malformed HEX file or an oversized BIN file is told to the user; a path of
// neither type, a file that cannot be opened and a HEX file without data stay silent.
HexBinLoadResult LoadHexOrBinFile(FirmwareImage& image, const std::string& path, int group,
                                  MessageSink& messages);

// The steps after LoadHexOrBinFile: the data length becomes the image bytes of the group's
// current chip variant, the checksum is taken over them (word sum for core kind 1, byte sum for
// 2), the image is loaded when `result` is not 0. Returns the checksum caption ("HEX File Check
// Sum : 1234", "Bin File Check Sum : 1234", or empty for file type none).
std::string FinishHexOrBinLoad(FirmwareImage& image, int group, int64_t result);

}  // namespace praxor
