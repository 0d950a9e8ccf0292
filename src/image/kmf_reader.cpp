/*
 * Reads KMF firmware files into a FirmwareImage in two ways. LoadKmfFile checks the header against
 * the model name the caller set, copies capped data bytes into flash and then sets the data
 * length, byte-sum checksum, rolling INI path and loaded flag. LoadSpecialKmfFile copies the whole
 * data area with no model check, reading it into a separate buffer first. Failures go to the
 * MessageSink, through NotLoaded (which also clears the loaded flag) or through a local refuse
 * lambda that leaves the flag alone.
 */
#include "image/kmf_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "image/image_checksum.h"
#include "image/input_file.h"
#include "image/rolling_ini_path.h"

namespace praxor {
namespace {

std::string TooShort(const std::string& path, int64_t size) {
  return path + ": a KMF file starts with a 256-byte header, this file has only " +
         std::to_string(size) + " bytes";
}

KmfLoadResult NotLoaded(FirmwareImage& image, MessageSink& messages, std::string text,
                        KmfLoadStatus status) {
  messages.showMessage(std::move(text), "", MessageKind::kError);
  image.loaded = false;
  return {status, {}};
}

}  // namespace

// The text ends at the first zero byte, or at the header's end if it has none; an empty model is
// found in any header.
bool KmfHeaderNamesModel(std::span<const uint8_t> header, std::string_view model) {
  const auto end = std::find(header.begin(), header.end(), uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(header.data()),
                              static_cast<std::size_t>(end - header.begin()));
  return text.find(model) != std::string_view::npos;
}

KmfLoadResult LoadKmfFile(FirmwareImage& image, const std::string& path, MessageSink& messages) {
  std::string error;
  std::optional<InputFile> file = InputFile::Open(path, &error);
  if (!file) return NotLoaded(image, messages, error, KmfLoadStatus::kCannotRead);
  if (file->size() < kKmfHeaderBytes)
    return NotLoaded(image, messages, TooShort(path, file->size()), KmfLoadStatus::kTooShort);

  std::array<uint8_t, kKmfHeaderBytes> header{};
  if (!file->readAt(0, header, &error))
    return NotLoaded(image, messages, error, KmfLoadStatus::kCannotRead);
  // Nothing has been written yet, so this silent return leaves flash, length and the loaded flag
  // as they were.
  if (!KmfHeaderNamesModel(header, image.chipModelName))
    return {KmfLoadStatus::kModelNotInHeader, {}};

  // A 40,000-byte file gives length 0x8400 = 33,792, so 33,536 data bytes; a 1,000-byte file gives
  // 744.
  const int64_t length = std::min(file->size(), kKmfLoadCap);
  const auto data =
      std::span(image.flash).first(static_cast<std::size_t>(length - kKmfHeaderBytes));
  // The data goes straight into image.flash, so a failing read here marks the image not loaded
  // instead of preserving it.
  if (!file->readAt(kKmfHeaderBytes, data, &error))
    return NotLoaded(image, messages, error, KmfLoadStatus::kCannotRead);

  // The stored length includes the 256 header bytes, while the checksum covers only the data bytes
  // copied to flash.
  image.dataLength = static_cast<int32_t>(length);
  image.checksum =
      ComputeImageChecksum(image.flash, ChecksumKind::kByteSum, static_cast<int64_t>(data.size()));
  image.rollingIniPath = RollingIniPath(path, FileTitle(path));
  image.loaded = true;
  return {KmfLoadStatus::kLoaded, KmfChecksumCaption(image.checksum)};
}

bool LoadSpecialKmfFile(FirmwareImage& image, const std::string& path, MessageSink& messages) {
  // A file that cannot be opened gets the well-known text alone; a short, oversized or unreadable
  // one gets the reason on a second line.
  const auto refuse = [&](const std::string& reason) {
    std::string text(kLoadKmfFailed);
    if (!reason.empty()) text += "\n" + reason;
    messages.showMessage(std::move(text), "Error", MessageKind::kError);
    return false;
  };
  std::string error;
  std::optional<InputFile> file = InputFile::Open(path, &error);
  // The open error text is dropped, so only kLoadKmfFailed is shown.
  if (!file) return refuse({});
  if (file->size() < kKmfHeaderBytes) return refuse(TooShort(path, file->size()));
  const int64_t dataBytes = file->size() - kKmfHeaderBytes;
  // Exactly kFlashBytes data bytes are still accepted.
  if (dataBytes > static_cast<int64_t>(kFlashBytes))
    return refuse(path + ": " + std::to_string(dataBytes) +
                  " data bytes do not fit the 262144 bytes of flash memory");
  // Read aside first so that a failing read leaves the image as it was.
  std::vector<uint8_t> data(static_cast<std::size_t>(dataBytes));
  if (!file->readAt(kKmfHeaderBytes, data, &error)) return refuse(error);
  // Only the file's data bytes are overwritten; length, checksum, rolling INI path and loaded flag
  // are not touched.
  std::ranges::copy(data, image.flash.begin());
  return true;
}

}  // namespace praxor
