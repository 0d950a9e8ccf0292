/*
 * Picks HEX or BIN from the chosen path and reads the file into the firmware image. It then sets
 * the image's length, checksum and loaded flag. LoadHexOrBinFile runs first and hands its result
 * to FinishHexOrBinLoad; both work on the same FirmwareImage.
 */
#include "image/hex_bin_loader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/chip_tables.h"
#include "image/hex_reader.h"
#include "image/image_checksum.h"
#include "image/input_file.h"
#include "image/rolling_ini_path.h"

namespace praxor {

ImageFileType HexOrBinFileType(std::string_view path) {
  // The search starts at index 1, so a match at index 0 never counts. The path ".hex" alone is
  // therefore type none, while "a.hex" is HEX.
  const auto occursAfterStart = [&](std::string_view needle) {
    return path.size() > 1 && path.find(needle, 1) != std::string_view::npos;
  };
  if (occursAfterStart(".hex")) return ImageFileType::kHex;
  if (occursAfterStart(".bin")) return ImageFileType::kBin;
  return ImageFileType::kNone;
}

int64_t ReadBinImage(FirmwareImage& image, const std::string& path, int group,
                     MessageSink& messages) {
  std::optional<InputFile> file = InputFile::Open(path, nullptr);
  if (!file) return -1;
  // The size comes from the stat taken at open. It is checked before anything is allocated or the
  // image is touched.
  if (file->size() > static_cast<int64_t>(kFlashBytes)) {
    messages.showMessage(path + ": " + std::to_string(file->size()) +
                             " bytes do not fit the 262144 bytes of flash memory",
                         "", MessageKind::kError);
    return -1;
  }
  std::vector<uint8_t> data(static_cast<std::size_t>(file->size()));
  if (!file->readAt(0, data, nullptr)) return -1;
  // The fill happens only after a successful read, so every failure above leaves the image as it
  // was. Flash bytes past the file's end keep the fill byte.
  FillImage(image, group);
  std::ranges::copy(data, image.flash.begin());
  return file->size();
}

HexBinLoadResult LoadHexOrBinFile(FirmwareImage& image, const std::string& path, int group,
                                  MessageSink& messages) {
  image.fileType = HexOrBinFileType(path);
  HexBinLoadResult load;
  if (image.fileType == ImageFileType::kHex) {
    std::string error;
    // A non-empty error means malformed text. In that case the function returns before the rolling
    // INI path is set, and checkRollingIni stays false.
    load.result = ReadHexImage(image, path, group, &error) ? 1 : 0;
    if (!error.empty()) {
      messages.showMessage(error, "", MessageKind::kError);
      return load;
    }
    load.checkRollingIni = true;
  } else if (image.fileType == ImageFileType::kBin) {
    const int64_t length = ReadBinImage(image, path, group, messages);
    if (length < 0) return load;
    load.result = length;
    load.checkRollingIni = true;
  } else {
    return load;
  }
  // A HEX file that placed no data still gets here, with result 0 and checkRollingIni true.
  image.rollingIniPath = RollingIniPath(path, FileTitle(path));
  return load;
}

std::string FinishHexOrBinLoad(FirmwareImage& image, int group, int64_t result) {
  const ProtocolGroupRecord& record = GroupRecord(group);
  // The length comes from the chip variant, not from the file, capped at the flash size. A short
  // BIN file is summed with its fill bytes.
  const int64_t bytes = std::min<int64_t>(record.variant->imageBytes, kFlashBytes);
  image.dataLength = static_cast<int32_t>(bytes);
  image.checksum = ComputeImageChecksum(image.flash, ChecksumKindForCore(record.coreKind), bytes);
  // result is 0 for a HEX file without data, so such an image stays unloaded.
  image.loaded = result != 0;
  return HexBinChecksumCaption(image.fileType, image.checksum);
}

}  // namespace praxor
