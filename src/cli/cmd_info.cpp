// `info FILE --chip MODEL`: what the tool would program from a firmware file, without a device:
// the image kind, size, checksum and its caption, the version stamp and code-option bytes the
// device procedures look at, and whether the rolling code beside the file is usable.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "engine/chip_tables.h"
#include "image/hex_bin_loader.h"
#include "image/kmf_reader.h"
#include "rolling/load_firmware_file.h"
#include "rolling/rolling_code.h"

namespace praxor::cli {
namespace {

struct InfoOptions {
  std::string file;
  std::string chip;
};

// A window into the loaded image: the byte offset where it starts and the bytes found there.
struct Bytes {
  uint32_t offset = 0;
  std::span<const uint8_t> bytes;  // empty: the chip keeps none in its image
};

// Two-digit uppercase hex separated by single spaces: {0x01, 0xAB} gives "01 AB", and no bytes
// give an empty string.
std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", b);
    text += digits;
  }
  return text;
}

// The 8-bit chips carry a 4-byte version stamp and their code-option words inside the image;
// the 32-bit boot loaders take neither from it.
Bytes VersionStamp(const FirmwareImage& image, int group) {
  const ProtocolGroupRecord& record = GroupRecord(group);
  if (record.coreKind == kCoreHexWordSum) return {};
  // The variant holds a word index; doubling it gives the byte offset, so word 0x1FF0 is byte
  // 0x3FE0.
  const uint32_t offset = 2 * record.variant->versionWord;
  return {offset, std::span(image.flash).subspan(offset, 4)};
}

Bytes CodeOptions(const FirmwareImage& image, int group) {
  const ProtocolGroupRecord& record = GroupRecord(group);
  if (record.coreKind == kCoreHexWordSum) return {};
  // Group 16 reads a fixed 32-byte block at byte 0x3FE0, where every other 8-bit group reads eight
  // bytes at its variant's option word.
  if (group == 16) return {0x3FE0, std::span(image.flash).subspan(0x3FE0, 32)};
  const uint32_t offset = 2 * record.variant->codeOptionWord;
  return {offset, std::span(image.flash).subspan(offset, 8)};
}

// KMF follows from the chip's core kind alone. For the other chips, any file type other than HEX
// is shown as BIN.
const char* KindName(int group, const FirmwareImage& image) {
  if (GroupRecord(group).coreKind == kCoreKmf) return "KMF";
  return image.fileType == ImageFileType::kHex ? "HEX" : "BIN";
}

struct RollingStatus {
  std::string state;  // "none", "ready" or "refused"
  std::string detail;
};

RollingStatus DescribeRolling(const FirmwareImage& image, int group,
                              const std::optional<bool>& usable,
                              const RecordingMessageSink& messages) {
  // No answer from the loader, or a refusal with no message, both count as no rolling file beside
  // the firmware.
  if (!usable || (!*usable && messages.messages.empty()))
    return {"none", "no " + image.rollingIniPath};
  // A refusal that left messages reports the latest one as its reason.
  if (!*usable) return {"refused", messages.messages.back().text};
  // A usable rolling code is read from its INI a second time here, to describe where its field
  // lies in the image.
  const std::optional<RollingCodeSpec> spec = ReadRollingIni(image.rollingIniPath);
  if (!spec) return {"refused", "cannot read " + image.rollingIniPath};
  const RollingCellLayout layout = GetRollingCellLayout(*spec, group);
  char where[96];
  // For example, "2 bytes from byte 0x1F00" is followed by Count and Step as the INI spells them
  // and the INI path.
  std::snprintf(where, sizeof where, "%lld bytes from byte 0x%llX",
                static_cast<long long>(layout.fieldBytes),
                static_cast<unsigned long long>(layout.firstByte));
  return {"ready", std::string(where) + ", Count " + spec->count + ", Step " + spec->step + " (" +
                       image.rollingIniPath + ")"};
}

int RunInfo(const InfoOptions& options, const GlobalOptions& global) {
  // An unknown model is a usage error, found before any file is opened.
  const std::optional<int32_t> group = FindProtocolGroup(options.chip);
  if (!group) {
    PrintError("unknown chip model \"" + options.chip + "\" (see 'praxor-isp-cli chips')");
    return kExitUsage;
  }
  static FirmwareImage image;  // 256 KiB: not on the stack
  RecordingMessageSink messages;
  const FirmwareLoadResult load = LoadFirmwareFile(image, options.chip, options.file, messages);
  if (load.outcome != FirmwareLoadResult::Outcome::kLoaded) {
    // A message from the readers takes priority; only a silent failure falls back to
    // WhyNotLoaded's own diagnosis.
    PrintError(messages.messages.empty() ? WhyNotLoaded(options.file, options.chip, image)
                                         : messages.messages.front().text);
    return kExitBadInput;
  }
  const bool kmf = GroupRecord(*group).coreKind == kCoreKmf;
  // For KMF chips, the header bytes held in dataLength are not counted as data.
  const int64_t dataBytes = kmf ? image.dataLength - kKmfHeaderBytes : image.dataLength;
  const Bytes stamp = VersionStamp(image, *group);
  const Bytes options8 = CodeOptions(image, *group);
  // The loader's messages are passed along so that the rolling status can quote the reason it
  // refused the rolling code.
  const RollingStatus rolling = DescribeRolling(image, *group, load.rollingCode, messages);
  if (global.json) {
    nlohmann::json out = {{"file", options.file},
                          {"chip", options.chip},
                          {"group", *group},
                          {"kind", KindName(*group, image)},
                          {"data_bytes", dataBytes},
                          {"checksum", image.checksum},
                          {"caption", load.caption},
                          {"version_stamp", HexBytes(stamp.bytes)},
                          {"code_options", HexBytes(options8.bytes)},
                          {"rolling", {{"state", rolling.state}, {"detail", rolling.detail}}}};
    // JSON output is indented by two spaces and ends the command before any text line is printed.
    std::printf("%s\n", out.dump(2).c_str());
    return kExitOk;
  }
  std::printf("file      %s\n", options.file.c_str());
  std::printf("chip      %s (group %d)\n", options.chip.c_str(), *group);
  std::printf("kind      %s\n", KindName(*group, image));
  std::printf("size      %lld data bytes\n", static_cast<long long>(dataBytes));
  std::printf("checksum  %04X  (%s)\n", image.checksum, load.caption.c_str());
  const auto printBytes = [&](const char* label, const Bytes& b) {
    if (b.bytes.empty()) {
      std::printf("%-9s none in the image\n", label);
      return;
    }
    // Marks bytes that lie beyond what the file supplied. For example, a stamp at byte 0x3FE0 read
    // after a 0x1000-byte file lies past its data, so those bytes are not the file's own.
    const bool pastData = b.offset + b.bytes.size() > static_cast<uint64_t>(dataBytes);
    std::printf("%-9s %s  (byte 0x%X%s)\n", label, HexBytes(b.bytes).c_str(), b.offset,
                pastData ? ", past the file's data" : "");
  };
  printBytes("version", stamp);
  printBytes("options", options8);
  std::printf("rolling   %s: %s\n", rolling.state.c_str(), rolling.detail.c_str());
  return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  // The options live in a shared_ptr, so the parsed values stay valid when the callback runs after
  // this function has returned.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "info",
      "Show what a firmware file holds for a chip model: kind, size, checksum, version "
      "stamp, code options and rolling-code status (exit 4 for a bad file)");
  cmd->add_option("FILE", options->file, "KMF, Intel HEX or BIN firmware file")->required();
  cmd->add_option("--chip", options->chip, "Chip model, as 'praxor-isp-cli chips' lists it")
      ->required();
  // RunInfo's code goes into the shared result, from which the caller takes the process exit code.
  cmd->callback([options, &global, &result] { result.exitCode = RunInfo(*options, global); });
}

}  // namespace praxor::cli
