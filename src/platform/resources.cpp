/*
 * Stores resources as a block appended to an executable: records of id, length and bytes, then a
 * trailer with the record count, payload length, CRC-32 of the records, format version and magic.
 * ReadResources finds the block from the end of the file and reports its PayloadSpan;
 * WritePackedExecutable uses that span to copy only the program bytes before any old block and
 * append a new one. Text resources are UTF-16LE without terminator, bounded to fit a 520-byte
 * buffer with a zero unit after them. All integers are little-endian 32-bit.
 */
#include "platform/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/utf16.h"

namespace praxor {
namespace {

constexpr std::size_t kTextResourceMax = 518;  // bytes copied into the 520-byte buffer

// Builds the byte table of the reflected CRC-32 at compile time, shifting each byte value through
// eight rounds.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

uint32_t Crc32(std::span<const uint8_t> data) {
  static constexpr std::array<uint32_t, 256> kTable = MakeCrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : data) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // Least significant byte first: 0x01020304 is pushed as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string ErrnoText() {
  return std::strerror(errno);
}

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the kernel accepted every write.
  bool close() {
    // fd_ is cleared before closing so the destructor cannot close the number a second time.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool ReadAt(int fd, uint8_t* out, std::size_t n, uint64_t offset) {
  while (n > 0) {
    // pread may return fewer bytes than asked; the loop continues at the advanced offset, retries
    // EINTR and treats end of file (0) as failure.
    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, std::size_t n) {
  while (n > 0) {
    // Same loop for write: short writes continue, EINTR retries, zero or an error fails.
    const ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool DecodeRecords(std::span<const uint8_t> payload, uint32_t count, ResourceSet* out,
                   std::string* fault) {
  std::size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never passes payload.size(), so the subtraction cannot wrap; each record needs its 8
    // header bytes.
    if (payload.size() - pos < 8) return Fail(fault, "record " + std::to_string(i) + " is cut");
    const uint32_t id = GetU32(&payload[pos]);
    const uint32_t length = GetU32(&payload[pos + 4]);
    pos += 8;
    // A length is checked against what is left before any copy, so a record never reads past the
    // payload.
    if (payload.size() - pos < length) {
      return Fail(fault, "resource " + std::to_string(id) + " runs past the payload");
    }
    // A repeated id makes the whole block count as damaged.
    if (out->contains(id)) return Fail(fault, "resource " + std::to_string(id) + " appears twice");
    out->set(id, std::vector<uint8_t>(payload.begin() + static_cast<std::ptrdiff_t>(pos),
                                      payload.begin() + static_cast<std::ptrdiff_t>(pos + length)));
    pos += length;
  }
  // The count from the trailer must account for every payload byte: two records of 3 and 5 bytes
  // need exactly 8+3+8+5 = 24 bytes.
  if (pos != payload.size()) return Fail(fault, "bytes left over after the last record");
  return true;
}

}  // namespace

std::string_view ResourceName(uint32_t id) {
  switch (id) {
    case kResFirmwareImage:
      return "firmware image";
    case kResPassword:
      return "password";
    case kResVid:
      return "VID";
    case kResPid:
      return "PID";
    case kResTargetModel:
      return "target model";
    case kResSettingsPackage:
      return "settings package";
    case kResCodeSecurity:
      return "code security";
    case kResBuildTime:
      return "build time";
    default:
      // Ids without a name give an empty string.
      return "";
  }
}

bool IsTextResource(uint32_t id) {
  return id == kResPassword || id == kResVid || id == kResPid || id == kResTargetModel ||
         id == kResBuildTime;
}

const std::vector<uint8_t>* ResourceSet::find(uint32_t id) const {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> EncodeResourcePayload(const ResourceSet& resources) {
  std::vector<uint8_t> out;
  // Records follow the order items() yields; the CRC covers the records alone, taken before the
  // trailer is appended.
  for (const auto& [id, data] : resources.items()) {
    PutU32(out, id);
    PutU32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  const uint32_t payloadBytes = static_cast<uint32_t>(out.size());
  const uint32_t crc = Crc32(out);
  PutU32(out, static_cast<uint32_t>(resources.items().size()));
  PutU32(out, payloadBytes);
  PutU32(out, crc);
  PutU32(out, kResourceFormatVersion);
  out.insert(out.end(), kResourceMagic.begin(), kResourceMagic.end());
  return out;
}

bool ReadResources(const std::filesystem::path& file, ResourceSet* out, std::string* error,
                   PayloadSpan* span) {
  *out = ResourceSet{};
  const std::string name = file.string();
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    return Fail(error, "Cannot read " + name + ": " + ErrnoText());
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Until a valid block is found the whole file counts as program bytes, so a plain executable
  // gives {size, 0}.
  if (span) *span = PayloadSpan{size, 0};
  std::array<uint8_t, kResourceTrailerBytes> trailer{};
  // A file shorter than the trailer, or one without the magic at its end, simply has no resources
  // and is no error.
  if (size < trailer.size()) return true;
  if (!ReadAt(fd.get(), trailer.data(), trailer.size(), size - trailer.size())) {
    return Fail(error, "Cannot read " + name + ": " + ErrnoText());
  }
  if (std::memcmp(&trailer[16], kResourceMagic.data(), kResourceMagic.size()) != 0) return true;

  const std::string damaged = "The resources of " + name + " are damaged: ";
  const uint32_t count = GetU32(&trailer[0]);
  const uint32_t payloadBytes = GetU32(&trailer[4]);
  const uint32_t crc = GetU32(&trailer[8]);
  const uint32_t version = GetU32(&trailer[12]);
  if (version != kResourceFormatVersion) {
    return Fail(error, damaged + "format version " + std::to_string(version) +
                           " is not the supported " + std::to_string(kResourceFormatVersion));
  }
  // The length must fit before the trailer and stay within kMaxResourcePayloadBytes, checked
  // before the payload vector is allocated.
  if (payloadBytes > size - trailer.size() || payloadBytes > kMaxResourcePayloadBytes) {
    return Fail(error, damaged + "the payload length is larger than the file");
  }
  const uint64_t start = size - trailer.size() - payloadBytes;
  std::vector<uint8_t> payload(payloadBytes);
  if (!ReadAt(fd.get(), payload.data(), payload.size(), start)) {
    return Fail(error, "Cannot read " + name + ": " + ErrnoText());
  }
  // Records are decoded only after the checksum over the whole payload matches.
  if (Crc32(payload) != crc) return Fail(error, damaged + "checksum mismatch");
  std::string fault;
  if (!DecodeRecords(payload, count, out, &fault)) {
    *out = ResourceSet{};
    return Fail(error, damaged + fault);
  }
  // executableBytes becomes `start`: for a 10,000-byte file with a T-byte trailer and a 300-byte
  // payload, the program ends at 9,700 - T.
  if (span) *span = PayloadSpan{start, payloadBytes + trailer.size()};
  return true;
}

bool WritePackedExecutable(const std::filesystem::path& base, const ResourceSet& resources,
                           const std::filesystem::path& output, std::string* error) {
  ResourceSet existing;
  PayloadSpan span;
  // Only the span of `base` is used; its old resources are dropped and replaced by `resources`, so
  // repacking never stacks blocks. A damaged block in base stops the write.
  if (!ReadResources(base, &existing, error, &span)) return false;
  Fd in(::open(base.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail(error, "Cannot read " + base.string() + ": " + ErrnoText());

  // The temporary sits beside output so the rename below replaces output in one step within one
  // file system; O_NOFOLLOW refuses a link at its name.
  const std::filesystem::path temp = output.string() + ".tmp-pack";
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755));
  if (out.get() < 0) return Fail(error, "Cannot write " + temp.string() + ": " + ErrnoText());
  auto abandon = [&](const std::string& what) {
    // The errno text is taken before unlink, which could change errno.
    const std::string text = what + ": " + ErrnoText();
    ::unlink(temp.c_str());
    return Fail(error, text);
  };

  std::vector<uint8_t> buffer(1 << 16);
  // Copies the program bytes in 64 KiB pieces, the last one being what remains: 70,000 bytes go as
  // 65,536 then 4,464.
  for (uint64_t done = 0; done < span.executableBytes;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), span.executableBytes - done));
    if (!ReadAt(in.get(), buffer.data(), n, done)) return abandon("Cannot read " + base.string());
    if (!WriteAll(out.get(), buffer.data(), n)) return abandon("Cannot write " + temp.string());
    done += n;
  }
  const std::vector<uint8_t> payload = EncodeResourcePayload(resources);
  if (!WriteAll(out.get(), payload.data(), payload.size())) {
    return abandon("Cannot write " + temp.string());
  }
  // The umask may have narrowed the mode given to open(); a packed program must stay runnable.
  if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0 || !out.close()) {
    return abandon("Cannot write " + temp.string());
  }
  // Reached only after fchmod, fsync and close succeeded; a failed rename removes the temporary
  // and leaves output as it was.
  if (::rename(temp.c_str(), output.c_str()) != 0) {
    return abandon("Cannot replace " + output.string());
  }
  return true;
}

ResourceSet LoadExecutableResources(std::string* error, const std::filesystem::path& file) {
  ResourceSet resources;
  // A read failure yields an empty set with *error filled, the same as a file without resources
  // apart from the error text.
  if (!ReadResources(file, &resources, error)) return ResourceSet{};
  return resources;
}

std::string ResourceText(std::span<const uint8_t> data) {
  // The two bytes past kTextResourceMax stay zero, so the scan below always meets a zero unit:
  // 'A',0,'B',0 with nothing after gives two units, "AB".
  std::array<uint8_t, kTextResourceMax + 2> buffer{};
  std::copy_n(data.begin(), std::min(data.size(), kTextResourceMax), buffer.begin());
  std::size_t units = 0;
  while (buffer[2 * units] != 0 || buffer[2 * units + 1] != 0) ++units;
  return Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(buffer.data()), 2 * units));
}

std::optional<std::vector<uint8_t>> EncodeResourceText(std::string_view utf8) {
  const std::string wide = Utf8ToUtf16Le(utf8);
  // More than 518 bytes (259 UTF-16 units) would be cut by ResourceText, so such text is refused;
  // no terminator is stored, since the zero-filled read buffer supplies the end.
  if (wide.size() > kTextResourceMax) return std::nullopt;
  return std::vector<uint8_t>(wide.begin(), wide.end());
}

}  // namespace praxor
