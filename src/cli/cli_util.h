// Small helpers shared by the subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "hid/hid_backend.h"
#include "image/firmware_image.h"

namespace praxor::cli {

// "7C3D", "7c3d" or "0x7C3D"; std::nullopt for anything else or a value above 0xFFFF.
std::optional<uint16_t> ParseHex16(std::string_view text);

// A CLI11 validator for ParseHex16 texts.
CLI::Validator Hex16Validator();

// The HID backend the global options name; prints the reason and returns nullptr on failure.
std::unique_ptr<HidBackend> OpenBackendOrReport(const GlobalOptions& global);

// Routes trace lines to stderr when -v is given.
void ApplyVerbosity(const GlobalOptions& global);

// Why a firmware file did not load for a chip model when the readers said nothing: the file
// cannot be opened, a KMF header that does not name the model, a path with neither ".hex" nor
// ".bin", or a file with no data byte.
std::string WhyNotLoaded(const std::string& file, const std::string& chip,
                         const FirmwareImage& image);

// One line on stderr: "praxor-isp-cli: <message>".
void PrintError(std::string_view message);

}  // namespace praxor::cli
