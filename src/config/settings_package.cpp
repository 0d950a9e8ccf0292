/*
 * Writes the embedded settings archive to the private temporary folder, unpacks it and reads the
 * UI settings from it. Each step depends on the one before. A missing temporary folder, a failed
 * write or an incomplete extraction stops the run through Refuse, which records and traces the
 * reason and keeps the flags set so far. ReadUiSettings is called only after a complete
 * extraction. DeleteUnpackedSettings later removes only the folder.
 */
#include "config/settings_package.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/folder_ops.h"
#include "config/unzipper.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/trace.h"

namespace praxor {
namespace {

bool WriteArchive(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                  std::string* error) {
  // The old archive is removed rather than truncated: a link planted under its name goes as a
  // link (unlink never follows it), and O_EXCL refuses anything that appears in between. It is
  // faster too: ext4 flushes a truncated and rewritten file to the disk when it is closed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = "Cannot replace " + path.string() + ": " + std::strerror(errno) + ".";
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "Cannot write " + path.string() + ": " + std::strerror(errno) + ".";
    return false;
  }
  std::size_t done = 0;
  int err = 0;
  // A short write continues from where it stopped and EINTR retries. A write of zero bytes is
  // treated as ENOSPC so the loop cannot spin forever.
  while (done < bytes.size() && err == 0) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (!(put < 0 && errno == EINTR)) {
      err = put < 0 ? errno : ENOSPC;
    }
  }
  // A close error is reported only when the writes themselves succeeded, so the first error is the
  // one kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    *error = "Cannot write " + path.string() + ": " + std::strerror(err) + ".";
    return false;
  }
  return true;
}

class DiscardMessages final : public MessageSink {
 public:
  void showMessage(std::string, std::string, MessageKind) override {}
};

SettingsPackageResult Refuse(SettingsPackageResult result, std::string error) {
  Trace("Settings package not read: " + error);
  result.error = std::move(error);
  return result;
}

}  // namespace

SettingsPackageResult ExtractSettingsPackage(const std::vector<uint8_t>* package,
                                             const PackageEnvironment& env) {
  SettingsPackageResult result;
  if (!package) return result;
  result.present = true;

  std::string error;
  const std::optional<std::filesystem::path> temp =
      env.tempFolder ? env.tempFolder(&error) : PrivateTempFolder(&error);
  if (!temp) return Refuse(std::move(result), error);
  result.archivePath = *temp / kPackageArchiveName;
  result.extractionFolder = *temp / kPackageFolderName;

  if (!WriteArchive(result.archivePath, *package, &error)) {
    return Refuse(std::move(result), error);
  }
  CUnzipper unzipper(result.archivePath);
  // Removing the old tree first keeps files from an earlier start out of this extraction; a failed
  // removal is only traced and extraction still goes ahead.
  if (!DeleteFolderTree(result.extractionFolder, &error)) Trace(error);
  if (!unzipper.extractAll(result.extractionFolder)) {
    return Refuse(std::move(result), unzipper.lastError());
  }
  result.extracted = true;
  // A settings folder with any letter case is found; when none exists, the exact name "Settings"
  // is used as written.
  const std::filesystem::path settingsFolder = FindPathNoCase(result.extractionFolder, "Settings")
                                                   .value_or(result.extractionFolder / "Settings");
  DiscardMessages discard;
  result.settings =
      ReadUiSettings(settingsFolder, env.messages ? *env.messages : discard, env.caption);
  unzipper.close();
  return result;
}

bool DeleteUnpackedSettings(const SettingsPackageResult& result, std::string* error) {
  // A result that never got as far as choosing a folder has nothing to remove.
  if (result.extractionFolder.empty()) return true;
  return DeleteFolderTree(result.extractionFolder, error);
}

}  // namespace praxor
