/*
 * Glue shared by the subcommands. Hexadecimal text parsing is reused by the CLI11 validator.
 * Backend opening and the load-failure explanation both feed the single prefixed stderr line that
 * PrintError writes. Trace output goes to stderr only when the verbose flag asks for it.
 */
#include "cli/cli_util.h"

#include <iostream>

#include "engine/chip_tables.h"
#include "hid/backend_factory.h"
#include "image/input_file.h"
#include "platform/ascii.h"
#include "platform/trace.h"

namespace praxor::cli {

std::optional<uint16_t> ParseHex16(std::string_view text) {
  // The prefix is stripped only when digits follow it. A bare "0x" is left whole and is then
  // refused by the digit check.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // At most four digits, so the sum below never passes 0xFFFF. For example, "7C3D" builds
  // ((7*16+12)*16+3)*16+13 = 0x7C3D.
  if (text.empty() || text.size() > 4) return std::nullopt;
  uint16_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

CLI::Validator Hex16Validator() {
  return CLI::Validator(
      [](std::string& text) {
        // CLI11 treats an empty returned string as acceptance; any other text is the error it
        // reports for the option.
        return ParseHex16(text) ? std::string() : "not a 16-bit hexadecimal number: " + text;
      },
      "HEX");
}

std::unique_ptr<HidBackend> OpenBackendOrReport(const GlobalOptions& global) {
  std::string error;
  std::unique_ptr<HidBackend> backend = OpenHidBackend(global.hid, &error);
  if (!backend) PrintError(error);
  return backend;
}

void ApplyVerbosity(const GlobalOptions& global) {
  // Without -v, the trace callback is left exactly as it was.
  if (!global.verbose) return;
  TraceLog::instance().setCallback([](std::string_view line) { std::cerr << line << '\n'; });
}

std::string WhyNotLoaded(const std::string& file, const std::string& chip,
                         const FirmwareImage& image) {
  std::string error;
  // The checks go from the most basic cause to the least specific: an unopenable file, then the
  // KMF-header case for KMF-core chips, then the extension, and otherwise a file without data
  // bytes.
  if (!InputFile::Open(file, &error)) return error;
  if (GroupRecord(GetProtocolGroup(chip)).coreKind == kCoreKmf)
    return file + ": the KMF header does not name " + chip;
  if (image.fileType == ImageFileType::kNone)
    return file + ": the path holds neither \".hex\" nor \".bin\"";
  return file + ": no data byte in the file";
}

void PrintError(std::string_view message) {
  std::cerr << "praxor-isp-cli: " << message << '\n';
}

}  // namespace praxor::cli
