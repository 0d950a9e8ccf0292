// `pack`: turns a built praxor-isp executable into a branded updater by appending resources
// (settings package, firmware image, password / VID / PID texts, target model, code security,
// build time); `pack --list FILE` shows what an executable carries.
// `resources`: what this very program carries and what the start-up makes of it (customised
// flag, image, texts, the unpacked settings package), then the clean-up of the exit.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "config/embedded_customisation.h"
#include "config/folder_ops.h"
#include "config/unzipper.h"
#include "engine/chip_tables.h"
#include "image/firmware_image.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/version_record.h"

namespace praxor::cli {
namespace {

// An empty string or a codeSecurity of -1 means the option was not given, and no resource is added
// for it.
struct PackOptions {
  std::string list;
  std::string base;
  std::string settings;
  std::string firmware;
  std::string model;
  std::string password;
  std::string vid;
  std::string pid;
  int codeSecurity = -1;
  std::string buildTime;
  std::string output;
};

// Messages of the start-up (a bad [SpecialPID] entry) go to stderr in a terminal.
class StderrMessageSink final : public MessageSink {
 public:
  // The caption becomes a prefix only when it is non-empty, and the message kind is ignored.
  void showMessage(std::string text, std::string caption, MessageKind) override {
    PrintError(caption.empty() ? text : caption + ": " + text);
  }
};

// It returns nullopt when the file cannot be opened or a read sets badbit. The eof and failbit set
// at the normal end of an istreambuf_iterator read are not errors.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep the declaration from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Unpacks the archive once into a scratch folder, so that a package the updater would refuse
// (bad names, too big, damaged entries) is refused here already.
bool CheckSettingsPackage(const std::string& path, std::string* error) {
  std::string tempError;
  const std::optional<std::filesystem::path> temp = PrivateTempFolder(&tempError);
  if (!temp) {
    *error = tempError;
    return false;
  }
  // The process ID in the name keeps two packs running at the same time out of each other's
  // folder.
  const std::filesystem::path scratch = *temp / ("pack-check-" + std::to_string(::getpid()));
  CUnzipper unzipper(path);
  // extractAll is tried only on an opened archive. Either failure reports unzipper.lastError()
  // after the path.
  const bool ok = unzipper.isOpen() && unzipper.extractAll(scratch);
  if (!ok) *error = path + ": " + unzipper.lastError();
  // A package without UISettings.ini only draws a warning and still counts as valid. The lookup
  // ignores case.
  if (ok && !FindPathNoCase(scratch, "Settings/UISettings.ini")) {
    PrintError("warning: " + path + " has no Settings/UISettings.ini; the updater will show " +
               "\"Not found\" for every text");
  }
  // The scratch folder is removed on success and on failure alike, and the result of the removal
  // is not checked.
  DeleteFolderTree(scratch);
  return ok;
}

// It returns false and leaves set unchanged when EncodeResourceText refuses the text. option names
// the offending flag in the message.
bool AddText(ResourceSet& set, uint32_t id, const std::string& text, const char* option) {
  std::optional<std::vector<uint8_t>> encoded = EncodeResourceText(text);
  if (!encoded) {
    PrintError(std::string(option) + " is longer than 259 characters");
    return false;
  }
  set.set(id, std::move(*encoded));
  return true;
}

// The length must be exactly count, and every character an ASCII digit. "1234567" fails on length
// and "1234567a" fails on a character. The cast to unsigned char keeps std::isdigit defined for
// negative char values.
bool IsDigits(const std::string& text, std::size_t count) {
  return text.size() == count &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The value is printed as four upper-case hex digits with zero padding, so 0x7c3d becomes "7C3D".
// Eight bytes leave room for the terminator.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// Collects the resources the options name; an exit code other than kExitOk on a refusal.
int BuildResources(const PackOptions& o, ResourceSet& set) {
  // The image limit depends on the chip group's core kind, so there is no way to judge a firmware
  // file without a model.
  if (!o.firmware.empty() && o.model.empty()) {
    PrintError("--firmware needs --model (the chip the image is for)");
    return kExitUsage;
  }
  if (!o.model.empty()) {
    const std::optional<int32_t> group = FindProtocolGroup(o.model);
    if (!group) {
      PrintError("unknown chip model '" + o.model + "' (see 'praxor-isp-cli chips')");
      return kExitUsage;
    }
    // The model is stored as a text resource whenever it is given, with or without firmware.
    if (!AddText(set, kResTargetModel, o.model, "--model")) return kExitUsage;
    if (!o.firmware.empty()) {
      // The size is judged before the file is read, so a huge file is never loaded.
      std::error_code ec;
      // The error_code overload does not throw. When ec is set, the size check is skipped and the
      // check after the read reports the file as unreadable.
      const uintmax_t bytes = std::filesystem::file_size(o.firmware, ec);
      const std::size_t limit = EmbeddedImageLimit(GroupRecord(*group).coreKind);
      if (!ec && bytes > limit) {
        PrintError(o.firmware + ": " + std::to_string(bytes) + " bytes; chip model " + o.model +
                   " takes at most " + std::to_string(limit));
        return kExitBadInput;
      }
      std::optional<std::vector<uint8_t>> image = ReadWholeFile(o.firmware);
      // The size is checked again after the read, which catches a file that grew after file_size
      // was taken.
      if (ec || !image || image->size() > limit) {
        PrintError("cannot read " + o.firmware);
        return kExitBadInput;
      }
      set.set(kResFirmwareImage, std::move(*image));
    }
  }
  if (!o.password.empty()) {
    if (!IsDigits(o.password, 8)) {
      PrintError("--password must be 8 digits 0-9");
      return kExitUsage;
    }
    // The result is ignored here: eight digits always fit the text limit.
    AddText(set, kResPassword, o.password, "--password");
  }
  // Dereferencing relies on Hex16Validator having accepted the text. The value is stored back as
  // four-digit hex text, so a parsed 0x7c3d is stored as "7C3D".
  if (!o.vid.empty()) AddText(set, kResVid, Hex4(*ParseHex16(o.vid)), "--vid");
  if (!o.pid.empty()) AddText(set, kResPid, Hex4(*ParseHex16(o.pid)), "--pid");
  // Code security is stored as a single byte. CLI::Range keeps it within 0-3, and the default -1
  // skips it.
  if (o.codeSecurity >= 0) set.set(kResCodeSecurity, {static_cast<uint8_t>(o.codeSecurity)});
  if (!o.buildTime.empty() && !AddText(set, kResBuildTime, o.buildTime, "--build-time")) {
    return kExitUsage;
  }
  // The package is unpacked once to check it and then read a second time, whole, as the resource.
  if (!o.settings.empty()) {
    std::string error;
    if (!CheckSettingsPackage(o.settings, &error)) {
      PrintError(error);
      return kExitBadInput;
    }
    std::optional<std::vector<uint8_t>> zip = ReadWholeFile(o.settings);
    if (!zip) {
      PrintError("cannot read " + o.settings);
      return kExitBadInput;
    }
    set.set(kResSettingsPackage, std::move(*zip));
  }
  return kExitOk;
}

// Text resources are shown quoted and code security as its first byte. Anything else shows its
// size, and the settings package is also opened in memory to count its entries.
std::string DescribeResource(uint32_t id, const std::vector<uint8_t>& data) {
  if (IsTextResource(id)) return "\"" + ResourceText(data) + "\"";
  if (id == kResCodeSecurity && !data.empty()) return std::to_string(data.front());
  std::string text = std::to_string(data.size()) + " bytes";
  if (id == kResSettingsPackage) {
    CUnzipper zip(std::span<const uint8_t>(data), {});
    text += zip.isOpen() ? ", " + std::to_string(zip.entryCount()) + " entries" : ", not a zip";
  }
  return text;
}

// With n == 1 it says "1 resource". Any other n, zero included, takes the plural.
std::string Count(const ResourceSet& set) {
  const std::size_t n = set.items().size();
  return std::to_string(n) + (n == 1 ? " resource" : " resources");
}

// Rows follow the order of set.items(). An id with no name prints as "(unknown)".
void PrintResources(const ResourceSet& set) {
  for (const auto& [id, data] : set.items()) {
    std::string name(ResourceName(id));
    std::printf("  %-5u %-17s %s\n", id, name.empty() ? "(unknown)" : name.c_str(),
                DescribeResource(id, data).c_str());
  }
}

// An unreadable or malformed file gives kExitBadInput. A file with no resources is not an error.
int List(const std::string& file) {
  ResourceSet set;
  PayloadSpan span;
  std::string error;
  if (!ReadResources(file, &set, &error, &span)) {
    PrintError(error);
    return kExitBadInput;
  }
  if (set.empty()) {
    std::printf("%s carries no resources.\n", file.c_str());
    return kExitOk;
  }
  std::printf("%s: %s (format %u, %llu bytes after %llu bytes of program)\n", file.c_str(),
              Count(set).c_str(), kResourceFormatVersion,
              static_cast<unsigned long long>(span.payloadBytes),
              static_cast<unsigned long long>(span.executableBytes));
  PrintResources(set);
  return kExitOk;
}

// --list takes precedence over everything else. CLI11 already rejects --list combined with --base
// or -o.
int Pack(const GlobalOptions& global, const PackOptions& o) {
  if (!o.list.empty()) return List(o.list);
  if (o.base.empty() || o.output.empty()) {
    PrintError("pack needs --base and -o (or --list FILE)");
    return kExitUsage;
  }
  ResourceSet set;
  // Every resource is collected before anything is written, so a refused option leaves no output
  // file.
  if (const int code = BuildResources(o, set); code != kExitOk) return code;
  std::string error;
  if (!WritePackedExecutable(o.base, set, o.output, &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  if (!global.quiet) {
    std::printf("%s: %s packed\n", o.output.c_str(), Count(set).c_str());
    // The listing comes from the in-memory set, not from reading the written file back.
    PrintResources(set);
  }
  return kExitOk;
}

// Three states are handled: no package, a package that could not be read (with its error), and a
// package that was read.
void PrintPackage(const SettingsPackageResult& package) {
  if (!package.present) {
    std::printf("Settings package: none (built-in texts)\n");
    return;
  }
  if (!package.settings) {
    std::printf("Settings package: not read: %s\n", package.error.c_str());
    return;
  }
  const PackageSettings& s = *package.settings;
  std::printf("Settings package: read from %s\n", package.extractionFolder.c_str());
  std::printf("  Title: %s\n", s.ui.ispTitle.c_str());
  std::printf("  Start button: %s\n", s.ui.startButtonString.c_str());
  // A missing new version prints as 0x0000.
  std::printf("  Current version: 0x%04X  New version: 0x%04X\n",
              static_cast<unsigned>(s.ui.curVersion),
              static_cast<unsigned>(s.ui.newUserFwVersion.value_or(0)));
  std::printf("  Background: %s\n", s.bitmaps.background.empty() ? "(none)" : "yes");
  std::printf("  Customer devices: %zu\n", s.devices.size());
  for (const SpecialDevice& d : s.devices) {
    std::printf("    VID %s PID %s  %s  %s  code security %d  %s\n", d.vid.c_str(), d.pid.c_str(),
                d.chipName.c_str(), d.fwType.c_str(), d.codeSecurity,
                std::filesystem::path(d.firmwarePath).filename().c_str());
  }
  std::printf("  Countries: %zu\n", s.countryNames.size());
}

// A load error is printed, but the report goes on with whatever set came back, and the exit code
// is always kExitOk.
int ShowOwnResources(const GlobalOptions& global) {
  ApplyVerbosity(global);
  std::string error;
  const ResourceSet set = LoadExecutableResources(&error);
  if (!error.empty()) PrintError(error);
  std::printf("%s\n", VersionText(ExecutableVersion()).c_str());
  if (set.empty()) {
    std::printf("Resources: none\n");
  } else {
    std::printf("Resources: %zu\n", set.items().size());
    PrintResources(set);
  }
  // env.messages points at this stack object, which lives until after ApplyEmbeddedCustomisation
  // returns.
  StderrMessageSink messages;
  PackageEnvironment env;
  env.messages = &messages;
  // Message boxes of the start-up carry the application's name: the program's file name.
  std::error_code ec;
  // /proc/self/exe is Linux-specific. If it cannot be read, ec is set and the caption is empty, so
  // messages print without a prefix.
  env.caption = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  auto image = std::make_unique<FirmwareImage>();
  // The customisation fills *image and reports the outcome of each resource in c.
  const EmbeddedCustomisation c = ApplyEmbeddedCustomisation(set, *image, env);
  std::printf("Customised: %s\n", c.customised ? "yes" : "no");
  std::printf("Target model: %s\n", c.targetModel.empty() ? "(none)" : c.targetModel.c_str());
  // The image has three states: none embedded, embedded but refused, or accepted with its byte
  // count.
  if (!c.imageEmbedded) {
    std::printf("Embedded image: none\n");
  } else if (!c.imageError.empty()) {
    std::printf("Embedded image: refused: %s\n", c.imageError.c_str());
  } else {
    std::printf("Embedded image: %zu bytes\n", c.imageBytes);
  }
  std::printf("Code security: %d\n", c.codeSecurity);
  std::printf("Password: %s  VID: %s  PID: %s\n", c.password.c_str(), c.vid.c_str(), c.pid.c_str());
  PrintPackage(c.package);
  // The exit of the window: the unpacked folder goes, the archive stays for the next start.
  if (!DeleteUnpackedSettings(c.package, &error)) PrintError(error);
  return kExitOk;
}

}  // namespace

void AddPackCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  auto o = std::make_shared<PackOptions>();
  CLI::App* cmd = app.add_subcommand(
      "pack", "Write a branded updater: a praxor-isp executable with resources appended");
  // The --list option is kept so that --base and -o can exclude it.
  CLI::Option* list = cmd->add_option("--list", o->list, "Show the resources FILE carries and stop")
                          ->check(CLI::ExistingFile);
  cmd->add_option("--base", o->base, "The praxor-isp executable to start from")
      ->check(CLI::ExistingFile)
      ->excludes(list);
  // ExistingFile checks only that the file exists. Its contents are checked in BuildResources.
  cmd->add_option("--settings", o->settings, "Settings package (zip) for resource 4011")
      ->check(CLI::ExistingFile);
  cmd->add_option("--firmware", o->firmware, "Raw firmware image for resource 4000")
      ->check(CLI::ExistingFile);
  cmd->add_option("--model", o->model, "Target chip model (resource 4010)");
  cmd->add_option("--password", o->password, "Default ISP password, 8 digits (resource 4007)");
  cmd->add_option("--vid", o->vid, "Default VID, hex (resource 4008)")->check(Hex16Validator());
  cmd->add_option("--pid", o->pid, "Default PID, hex (resource 4009)")->check(Hex16Validator());
  cmd->add_option("--code-security", o->codeSecurity, "Code security 0-3 (resource 4012)")
      ->check(CLI::Range(0, 3));
  cmd->add_option("--build-time", o->buildTime, "Build-time text (resource 4013)");
  // -o is not checked for existence because it is the file being written.
  cmd->add_option("-o,--output", o->output, "The executable to write")->excludes(list);
  cmd->callback([&global, &result, o] { result.exitCode = Pack(global, *o); });

  CLI::App* self = app.add_subcommand(
      "resources", "Show the resources this program carries and what start-up makes of them");
  // resources takes no options of its own, only the global ones.
  self->callback([&global, &result] { result.exitCode = ShowOwnResources(global); });
}

}  // namespace praxor::cli
