// CUnzipper: the extraction class of the settings package, over the zip reader of minizip.
// It walks the entries of one archive and writes them below a folder, in 2048-byte pieces,
// creating parent folders on demand and giving each file the entry's modification time.
//
// A damaged or hostile archive must not reach outside the extraction folder nor fill the disk:
// entry names are checked (entry_name.h), and an archive of more than UnzipLimits::maxEntries
// entries or more than UnzipLimits::maxTotalBytes of unpacked data is refused. The byte limit
// is enforced twice: on the sizes the archive declares before anything is written, and on the
// bytes actually inflated, so a lying size field cannot get past it either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace praxor {

struct UnzipLimits {
  uint64_t maxTotalBytes = 64ull << 20;
  uint64_t maxEntries = 1000;
};

// The current entry as the zip reader describes it.
struct UnzipEntryInfo {
  std::string name;  // UTF-8, "/" separators ("\" in the archive reads as "/")
  bool isFolder = false;
  std::string comment;
  uint32_t version = 0;
  uint32_t versionNeeded = 0;
  uint32_t flags = 0;
  uint32_t compressionMethod = 0;
  uint32_t dosDateTime = 0;  // DOS date in the high 16 bits, time in the low 16
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint32_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
};

class CUnzipper {
 public:
  // Opens the archive file. The default output folder is its path without the extension.
  explicit CUnzipper(const std::filesystem::path& archive, UnzipLimits limits = {});
  // Reads an archive held in memory; `bytes` must outlive the object.
  CUnzipper(std::span<const uint8_t> bytes, std::filesystem::path defaultFolder,
            UnzipLimits limits = {});
  virtual ~CUnzipper();
  CUnzipper(const CUnzipper&) = delete;
  CUnzipper& operator=(const CUnzipper&) = delete;

  bool isOpen() const { return archive_ != nullptr; }
  // True when the zip reader closed the archive cleanly; every later call then fails.
  bool close();
  // Number of entries in the archive, 0 when none is open.
  uint64_t entryCount() const;

  // Moves to the first / next entry whose name ends in `extension` ("bmp" or ".bmp", any letter
  // case); an empty extension matches every entry. False when there is none.
  bool gotoFirstEntry(std::string_view extension = {});
  bool gotoNextEntry(std::string_view extension = {});
  bool entryInfo(UnzipEntryInfo* info) const;

  // Writes the current entry below `folder` (the default folder when empty): with its relative
  // path, or with `ignorePaths` under its file name alone. A folder entry writes nothing.
  bool extractCurrentEntry(const std::filesystem::path& folder = {}, bool ignorePaths = false);
  // Checks every entry against the limits and the name rules, then extracts them in order below
  // `folder` (which must be named) and stops at the first one that fails.
  bool extractAll(const std::filesystem::path& folder, bool ignorePaths = false);

  const std::filesystem::path& defaultFolder() const { return defaultFolder_; }
  // What went wrong in the last call that failed.
  const std::string& lastError() const { return lastError_; }

 private:
  struct MemorySource;

  bool fail(std::string text);
  bool matchesExtension(std::string_view extension) const;
  bool checkWholeArchive();
  bool resolveFolder(const std::filesystem::path& folder, std::filesystem::path* out);
  bool writeCurrentEntry(const UnzipEntryInfo& info, const std::filesystem::path& path);

  void* archive_ = nullptr;  // unzFile
  std::unique_ptr<MemorySource> memory_;
  std::filesystem::path defaultFolder_;
  UnzipLimits limits_;
  uint64_t bytesWritten_ = 0;
  std::string lastError_;
  std::string notOpen_ = "No archive is open.";  // the failure of every call without an archive
};

}  // namespace praxor
