/*
 * Reads a firmware file into the image with the reader chosen by the core kind of the model's
 * protocol group. It reports whether the image ended up loaded, the checksum caption and, when it
 * ran, the answer of the rolling-code INI check.
 */
#include "rolling/load_firmware_file.h"

#include "engine/chip_tables.h"
#include "image/hex_bin_loader.h"
#include "image/kmf_reader.h"
#include "rolling/rolling_code.h"

namespace praxor {

FirmwareLoadResult LoadFirmwareFile(FirmwareImage& image, std::string_view modelName,
                                    const std::string& path, MessageSink& messages) {
  using Outcome = FirmwareLoadResult::Outcome;
  // The model name is stored before any reading, so it stays set even when the read fails or the
  // file does not name the model.
  image.chipModelName = std::string(modelName);
  const int group = GetProtocolGroup(modelName);
  FirmwareLoadResult load;
  switch (GroupRecord(group).coreKind) {
    case kCoreKmf: {
      const KmfLoadResult kmf = LoadKmfFile(image, path, messages);
      // A KMF file that does not carry the model returns the default outcome, kUnchanged, with no
      // caption.
      if (kmf.status == KmfLoadStatus::kModelNotInHeader) return load;
      if (kmf.status != KmfLoadStatus::kLoaded) {
        load.outcome = Outcome::kNotLoaded;
        return load;
      }
      load.caption = kmf.caption;
      load.rollingCode = CheckRollingIni(image, group, messages);
      break;
    }
    case kCoreHexWordSum:
    case kCoreHexByteSum: {
      const HexBinLoadResult hexBin = LoadHexOrBinFile(image, path, group, messages);
      // The rolling check runs only when the reader asks for it, and before FinishHexOrBinLoad.
      if (hexBin.checkRollingIni) load.rollingCode = CheckRollingIni(image, group, messages);
      load.caption = FinishHexOrBinLoad(image, group, hexBin.result);
      break;
    }
    // Other core kinds read nothing and report kUnchanged.
    default:
      return load;
  }
  // The outcome is judged from the image's own loaded flag after reading, not from the reader's
  // status.
  load.outcome = image.loaded ? Outcome::kLoaded : Outcome::kNotLoaded;
  return load;
}

}  // namespace praxor
