// KMF files, the firmware files of the 8-bit chips: a 256-byte header whose text (the bytes
// before its first zero byte) names the chip model, then the program memory byte for byte,
// 16-bit words low byte first. No other header field exists: no magic number, no length, no
// stored checksum.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/firmware_image.h"
#include "platform/message_sink.h"

namespace praxor {

inline constexpr int64_t kKmfHeaderBytes = 256;
// The Load File action reads a KMF file only up to here (header included): 33,536 data bytes.
inline constexpr int64_t kKmfLoadCap = 0x8400;

inline constexpr std::string_view kLoadKmfFailed = "Load KMF File Failed!!";

enum class KmfLoadStatus {
  kLoaded,
  kModelNotInHeader,  // silent; the image is exactly as it was
  kCannotRead,        // told to the user; the image is not loaded
  kTooShort,          // no data area; told to the user; the image is not loaded
};

struct KmfLoadResult {
  KmfLoadStatus status;
  std::string caption;  // "KMF Check Sum : 0102" when loaded
};

// Whether the header text names `model`: a plain, case-sensitive substring search in the bytes
// before the first zero byte.
bool KmfHeaderNamesModel(std::span<const uint8_t> header, std::string_view model);

// The Load File action's reader: checks the header against image.chipModelName (set by the
// caller), copies at most kKmfLoadCap - 256 data bytes to flash bytes 0 onward, sets the data
// length (header included), the byte-sum checksum, the rolling INI path and the loaded flag.
// The bytes beyond the new data stay as they were.
KmfLoadResult LoadKmfFile(FirmwareImage& image, const std::string& path, MessageSink& messages);

// The customer-device reader: no model check, no cap, no length or checksum; the whole data area
// goes to flash bytes 0 onward. A file that cannot be read, has no data area or does not fit the
// flash bytes is refused with "Load KMF File Failed!!" (caption "Error"; the reason on a second
// line except for a file that cannot be opened) and the image untouched.
bool LoadSpecialKmfFile(FirmwareImage& image, const std::string& path, MessageSink& messages);

}  // namespace praxor
