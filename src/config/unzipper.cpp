/*
 * Unpacks a zip archive, read from a file or from a byte span, below a folder through minizip,
 * keeping the archive handle, the running count of written bytes and the last error text in the
 * object. Every step that needs the archive checks archive_ first and reports notOpen_, which
 * holds the no-archive text until a constructor fails to open or close() runs. extractAll runs
 * checkWholeArchive over declared sizes and names, rewinds with gotoFirstEntry, then hands each
 * entry to extractCurrentEntry, which resolves the folder, checks the name, builds the output path
 * and passes the bytes to writeCurrentEntry. Failures return false through fail(), leaving the
 * reason in lastError_.
 */
#include "config/unzipper.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "config/entry_name.h"
#include "config/folder_ops.h"

namespace praxor {
namespace {

// Size of the stack buffer each unzReadCurrentFile call fills, so an entry is written in pieces of
// at most this many bytes whatever its size.
constexpr std::size_t kPieceBytes = 2048;

// archive_ is kept as void* in the header; this casts it back to minizip's handle type for each
// call.
unzFile Handle(void* archive) {
  return static_cast<unzFile>(archive);
}

// Whole mebibytes print as such, anything else as a byte count: 64 << 20 (67,108,864) gives "64
// MiB", while 1,000,000 gives "1000000 bytes".
std::string SizeText(uint64_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                 : std::to_string(bytes) + " bytes";
}

// A tail longer than the text never matches, which also keeps the iterator arithmetic below from
// stepping before text.begin().
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (tail.size() > text.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      auto lower = [](char c) {
                        // Only A-Z are folded, by adding 32; every other byte, including UTF-8
                        // sequences, must match exactly.
                        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
                      };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

// minizip reads through these callbacks when the archive is a byte span (the fuzzer's case).
struct CUnzipper::MemorySource {
  // Views the caller's buffer without owning it; pos is the read offset, which Seek and Read keep
  // within 0..bytes.size().
  std::span<const uint8_t> bytes;
  uint64_t pos = 0;

  // Returning the opaque pointer as the stream makes every later callback receive this same
  // MemorySource; the file name is ignored.
  static voidpf Open(voidpf opaque, const void*, int) {
    static_cast<MemorySource*>(opaque)->pos = 0;
    return opaque;
  }
  static uLong Read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* self = static_cast<MemorySource*>(stream);
    // Clamps to the bytes left: with 100 bytes and pos 90, a request for 2048 returns 10, and at
    // the end it returns 0.
    const uint64_t n = std::min<uint64_t>(size, self->bytes.size() - self->pos);
    std::copy_n(self->bytes.begin() + static_cast<std::ptrdiff_t>(self->pos), n,
                static_cast<uint8_t*>(buf));
    self->pos += n;
    return static_cast<uLong>(n);
  }
  static uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }
  static ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<MemorySource*>(stream)->pos; }
  // Takes the base from the start, the current position or the end, then refuses any target past
  // the end with -1 and pos unchanged; comparing base with size minus offset avoids overflowing
  // base + offset. With 100 bytes, SEEK_CUR from 90 by 20 fails.
  static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* self = static_cast<MemorySource*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = self->pos;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = self->bytes.size();
    if (offset > self->bytes.size() || base > self->bytes.size() - offset) return -1;
    self->pos = base + offset;
    return 0;
  }
  static int Close(voidpf, voidpf) { return 0; }
  static int Error(voidpf, voidpf) { return 0; }
};

// replace_extension() with no argument drops the extension, so "pkg/settings.zip" gives the
// default folder "pkg/settings".
CUnzipper::CUnzipper(const std::filesystem::path& archive, UnzipLimits limits)
    : defaultFolder_(std::filesystem::path(archive).replace_extension()), limits_(limits) {
  archive_ = unzOpen64(archive.c_str());
  if (!archive_) {
    // notOpen_ takes the open failure, so every later call reports why there is no archive rather
    // than the generic text.
    notOpen_ = "Cannot open the archive " + archive.string() +
               " (it is no zip archive, is damaged or holds no entries).";
    lastError_ = notOpen_;
  }
}

CUnzipper::CUnzipper(std::span<const uint8_t> bytes, std::filesystem::path defaultFolder,
                     UnzipLimits limits)
    : memory_(std::make_unique<MemorySource>()),
      defaultFolder_(std::move(defaultFolder)),
      limits_(limits) {
  memory_->bytes = bytes;
  zlib_filefunc64_def io{};
  io.zopen64_file = &MemorySource::Open;
  io.zread_file = &MemorySource::Read;
  io.zwrite_file = &MemorySource::Write;
  io.ztell64_file = &MemorySource::Tell;
  io.zseek64_file = &MemorySource::Seek;
  io.zclose_file = &MemorySource::Close;
  io.zerror_file = &MemorySource::Error;
  // memory_ is on the heap, so the address minizip receives as opaque stays fixed for the life of
  // the object.
  io.opaque = memory_.get();
  archive_ = unzOpen2_64("memory", &io);
  if (!archive_) {
    notOpen_ = "Cannot open the archive (it is no zip archive, is damaged or holds no entries).";
    lastError_ = notOpen_;
  }
}

CUnzipper::~CUnzipper() {
  close();
}

bool CUnzipper::fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

// False when nothing was open, so a second close returns false; afterwards every call needing the
// archive fails with the closed text.
bool CUnzipper::close() {
  if (!archive_) return false;
  const int result = unzClose(Handle(archive_));
  archive_ = nullptr;
  notOpen_ = "The archive is closed.";
  return result == UNZ_OK;
}

// 0 both without an archive and when minizip cannot read the global info; extractAll refuses
// either as an archive without entries.
uint64_t CUnzipper::entryCount() const {
  unz_global_info64 global{};
  if (!archive_ || unzGetGlobalInfo64(Handle(archive_), &global) != UNZ_OK) return 0;
  return global.number_entry;
}

bool CUnzipper::matchesExtension(std::string_view extension) const {
  // A leading dot is dropped, so "bmp" and ".bmp" both test for the tail ".bmp" and match
  // "Image/START.BMP".
  if (extension.empty()) return true;
  if (extension.front() == '.') extension.remove_prefix(1);
  UnzipEntryInfo info;
  if (!entryInfo(&info)) return false;
  const std::string tail = "." + std::string(extension);
  return EndsWithNoCase(info.name, tail);
}

bool CUnzipper::gotoFirstEntry(std::string_view extension) {
  if (!archive_) return fail(notOpen_);
  if (unzGoToFirstFile(Handle(archive_)) != UNZ_OK) return fail("The archive has no entries.");
  // When the first entry does not match, the search continues from it and fails with "No further
  // entry." if no later one matches.
  return matchesExtension(extension) || gotoNextEntry(extension);
}

bool CUnzipper::gotoNextEntry(std::string_view extension) {
  if (!archive_) return fail(notOpen_);
  while (unzGoToNextFile(Handle(archive_)) == UNZ_OK) {
    if (matchesExtension(extension)) return true;
  }
  return fail("No further entry.");
}

bool CUnzipper::entryInfo(UnzipEntryInfo* info) const {
  if (!archive_) return false;
  unz_file_info64 raw{};
  if (unzGetCurrentFileInfo64(Handle(archive_), &raw, nullptr, 0, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  // The sizes come first so that a long name is never cut short by a fixed buffer.
  std::string name(raw.size_filename, '\0');
  std::string comment(raw.size_file_comment, '\0');
  if (unzGetCurrentFileInfo64(Handle(archive_), &raw, name.data(), name.size(), nullptr, 0,
                              comment.data(), comment.size()) != UNZ_OK) {
    return false;
  }
  info->name = NormaliseEntryName(name);
  info->isFolder = IsFolderEntryName(info->name);
  info->comment = std::move(comment);
  info->version = static_cast<uint32_t>(raw.version);
  info->versionNeeded = static_cast<uint32_t>(raw.version_needed);
  info->flags = static_cast<uint32_t>(raw.flag);
  info->compressionMethod = static_cast<uint32_t>(raw.compression_method);
  info->dosDateTime = static_cast<uint32_t>(raw.dosDate);
  info->crc32 = static_cast<uint32_t>(raw.crc);
  info->compressedSize = raw.compressed_size;
  info->uncompressedSize = raw.uncompressed_size;
  info->internalAttributes = static_cast<uint32_t>(raw.internal_fa);
  info->externalAttributes = static_cast<uint32_t>(raw.external_fa);
  return true;
}

bool CUnzipper::resolveFolder(const std::filesystem::path& folder, std::filesystem::path* out) {
  if (!archive_) return fail(notOpen_);
  *out = folder.empty() ? defaultFolder_ : folder;
  if (!CreateFolder(*out)) return fail("Cannot create the folder " + out->string() + ".");
  return true;
}

bool CUnzipper::extractCurrentEntry(const std::filesystem::path& folder, bool ignorePaths) {
  std::filesystem::path root;
  if (!resolveFolder(folder, &root)) return false;
  UnzipEntryInfo info;
  if (!entryInfo(&info)) return fail("Cannot read the entry information.");
  // The name is checked before the folder test, so a folder entry with an unsafe name is refused
  // rather than skipped.
  if (std::string reason = UnsafeEntryNameReason(info.name); !reason.empty()) {
    return fail(std::move(reason));
  }
  if (info.isFolder) return true;
  const std::filesystem::path relative = EntryOutputPath(info.name, ignorePaths);
  if (relative.empty()) return fail("The entry \"" + info.name + "\" has no file name.");
  // Names that differ only in letter case share their folders and files, as they would on the
  // file systems the packages are made on.
  const std::filesystem::path path = MatchPathNoCase(root, relative.string());
  if (!CreateFilePath(path)) {
    return fail("Cannot create the folder " + path.parent_path().string() + ".");
  }
  if (!writeCurrentEntry(info, path)) return false;
  // The time is a courtesy: a file whose time cannot be set is still a good file.
  SetFileTime(path, info.dosDateTime);
  return true;
}

bool CUnzipper::writeCurrentEntry(const UnzipEntryInfo& info, const std::filesystem::path& path) {
  if (unzOpenCurrentFile(Handle(archive_)) != UNZ_OK) {
    return fail("Cannot read the entry \"" + info.name + "\".");
  }
  // O_TRUNC rewrites an existing file from the start; O_NOFOLLOW makes the open fail when the last
  // path component is a symbolic link, so data cannot be sent elsewhere through one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    // errno is copied first because closing the entry may change it; closing leaves minizip ready
    // to move to another entry.
    unzCloseCurrentFile(Handle(archive_));
    return fail("Cannot write " + path.string() + ": " + why + ".");
  }
  std::array<char, kPieceBytes> piece;
  bool ok = true;
  for (;;) {
    // Returns the bytes inflated into the piece, 0 at the end of the entry, or a negative zip
    // error code.
    const int got = unzReadCurrentFile(Handle(archive_), piece.data(), piece.size());
    if (got == 0) break;
    if (got < 0) {
      ok = fail("Cannot read the entry \"" + info.name + "\" (zip error " + std::to_string(got) +
                ").");
      break;
    }
    // bytesWritten_ is never reset, so the limit covers every entry this object extracts together;
    // it is tested before the write, so the piece that crosses the limit is never written.
    bytesWritten_ += static_cast<uint64_t>(got);
    if (bytesWritten_ > limits_.maxTotalBytes) {
      ok = fail("The archive unpacks to more than " + SizeText(limits_.maxTotalBytes) + ".");
      break;
    }
    if (::write(fd, piece.data(), static_cast<std::size_t>(got)) != got) {
      ok = fail("Cannot write " + path.string() + ": " + std::strerror(errno) + ".");
      break;
    }
  }
  // A close failure becomes the error only when nothing failed earlier, so the first reason stays
  // in lastError_.
  if (::close(fd) != 0 && ok) ok = fail("Cannot write " + path.string() + ".");
  // Closing the entry after all of it was read is where the zip reader compares the CRC-32.
  const int closed = unzCloseCurrentFile(Handle(archive_));
  if (ok && closed == UNZ_CRCERROR) {
    ok = fail("The entry \"" + info.name + "\" is damaged (its CRC-32 does not match).");
  }
  return ok;
}

bool CUnzipper::checkWholeArchive() {
  // The directory's count is checked first, then the walk counts entries itself, so a count field
  // that understates them is still caught.
  if (entryCount() > limits_.maxEntries) {
    return fail("The archive holds more than " + std::to_string(limits_.maxEntries) + " entries.");
  }
  uint64_t declared = 0;
  uint64_t seen = 0;
  for (int r = unzGoToFirstFile(Handle(archive_)); r == UNZ_OK;
       r = unzGoToNextFile(Handle(archive_))) {
    if (++seen > limits_.maxEntries) {
      return fail("The archive holds more than " + std::to_string(limits_.maxEntries) +
                  " entries.");
    }
    UnzipEntryInfo info;
    if (!entryInfo(&info)) return fail("Cannot read the entry information.");
    if (std::string reason = UnsafeEntryNameReason(info.name); !reason.empty()) {
      return fail(std::move(reason));
    }
    // Each declared size is capped at one more than the limit, so a huge size field crosses the
    // limit at once without overflowing the sum: an entry declaring 2^64 - 1 bytes adds 64 MiB + 1
    // under the default limit.
    declared += std::min<uint64_t>(info.uncompressedSize, limits_.maxTotalBytes + 1);
    if (declared > limits_.maxTotalBytes) {
      return fail("The archive unpacks to more than " + SizeText(limits_.maxTotalBytes) + ".");
    }
  }
  return true;
}

bool CUnzipper::extractAll(const std::filesystem::path& folder, bool ignorePaths) {
  // Without an archive this test is skipped and resolveFolder reports notOpen_ instead.
  if (archive_ && folder.empty()) return fail("No folder to extract into.");
  std::filesystem::path root;
  if (!resolveFolder(folder, &root)) return false;
  if (entryCount() == 0) return fail("The archive has no entries.");
  if (!checkWholeArchive()) return false;
  if (!gotoFirstEntry()) return false;
  // The walk leaves minizip's current entry moved, hence the rewind above; the first entry that
  // fails stops extraction and keeps the files already written.
  do {
    if (!extractCurrentEntry(root, ignorePaths)) return false;
  } while (unzGoToNextFile(Handle(archive_)) == UNZ_OK);
  return true;
}

}  // namespace praxor
