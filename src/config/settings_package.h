// The settings package at start: the zip archive carried as resource 4011 is written to
// T/SettingFiles.zip, unpacked into T/SettingFiles (emptied first, so nothing of an earlier start
// survives) and, when every entry unpacked, read. T is the private temporary folder of
// platform/paths.h. The unpacked folder is removed at exit; the archive stays until the next
// start overwrites it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/ui_settings.h"

namespace praxor {

class MessageSink;

inline constexpr std::string_view kPackageArchiveName = "SettingFiles.zip";
inline constexpr std::string_view kPackageFolderName = "SettingFiles";

// What the start-up steps need from their surroundings.
struct PackageEnvironment {
  MessageSink* messages = nullptr;  // nullptr: messages are dropped
  std::string caption;  // title of the messages about the package (the application's name)
  // Yields T; PrivateTempFolder() when empty.
  std::function<std::optional<std::filesystem::path>(std::string* error)> tempFolder;
};

struct SettingsPackageResult {
  bool present = false;                     // the program carries a package
  bool extracted = false;                   // every entry was unpacked
  std::optional<PackageSettings> settings;  // read only after a complete extraction
  std::filesystem::path archivePath;        // T/SettingFiles.zip
  std::filesystem::path extractionFolder;   // T/SettingFiles; remove it at exit
  std::string error;                        // why the settings were not read
};

// `package` is the archive's bytes, or nullptr when the program carries none (then nothing is
// written and nothing is read).
SettingsPackageResult ExtractSettingsPackage(const std::vector<uint8_t>* package,
                                             const PackageEnvironment& env);

// The clean-up at exit: removes the unpacked folder (the archive stays).
bool DeleteUnpackedSettings(const SettingsPackageResult& result, std::string* error = nullptr);

}  // namespace praxor
