// Resources carried by the executable itself: a payload that `praxor-isp-cli pack` appends to a
// built praxor-isp executable, read back from /proc/self/exe at start. The loader never looks at
// it, so the executable runs unchanged; an executable without a payload has no resources and
// runs with its built-in values.
//
// Layout, all numbers little-endian, appended after the last byte of the executable:
//
//   record ...           one per resource, in increasing id order:
//     u32 id               resource number (4000, 4007 ... 4013)
//     u32 length           number of data bytes that follow
//     u8  data[length]
//   trailer (24 bytes, the very end of the file):
//     u32 record count
//     u32 payload length   bytes of all records; the payload starts this far before the trailer
//     u32 CRC-32           of the payload bytes (the zlib / zip polynomial)
//     u32 format version   kResourceFormatVersion
//     u8  magic[8]         "PRXISPRS"
//
// A reader checks the magic first: without it the file has no payload. With it, every other
// field must agree (version, lengths inside the file, CRC, records exactly filling the payload,
// no id twice) or the payload is refused as damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace praxor {

enum ResourceId : uint32_t {
  kResFirmwareImage = 4000,    // raw flash bytes from address 0
  kResPassword = 4007,         // wide text, 8 digits
  kResVid = 4008,              // wide text, 4 hexadecimal digits
  kResPid = 4009,              // wide text, 4 hexadecimal digits
  kResTargetModel = 4010,      // wide text, chip model name
  kResSettingsPackage = 4011,  // zip archive
  kResCodeSecurity = 4012,     // one byte
  kResBuildTime = 4013,        // wide text, informative only
};

inline constexpr uint32_t kResourceFormatVersion = 1;
inline constexpr std::string_view kResourceMagic = "PRXISPRS";
inline constexpr std::size_t kResourceTrailerBytes = 24;
// A payload larger than this is refused rather than read into memory.
inline constexpr uint64_t kMaxResourcePayloadBytes = 256ull << 20;

// Short name of a known resource ("settings package"), or "" for another number.
std::string_view ResourceName(uint32_t id);
// True for the resources that hold wide text.
bool IsTextResource(uint32_t id);

class ResourceSet {
 public:
  const std::vector<uint8_t>* find(uint32_t id) const;
  bool contains(uint32_t id) const { return find(id) != nullptr; }
  void set(uint32_t id, std::vector<uint8_t> data) { items_[id] = std::move(data); }
  void erase(uint32_t id) { items_.erase(id); }
  bool empty() const { return items_.empty(); }
  const std::map<uint32_t, std::vector<uint8_t>>& items() const { return items_; }

 private:
  std::map<uint32_t, std::vector<uint8_t>> items_;
};

// Where a file's payload lies: executableBytes is the length of the file without it.
struct PayloadSpan {
  uint64_t executableBytes = 0;
  uint64_t payloadBytes = 0;  // 0 when the file carries no payload
};

// Records plus trailer, ready to be appended to an executable.
std::vector<uint8_t> EncodeResourcePayload(const ResourceSet& resources);

// Reads the payload of `file`. A file without one yields an empty set and true; a damaged
// payload or an unreadable file yields false and *error names the file and the fault.
bool ReadResources(const std::filesystem::path& file, ResourceSet* out, std::string* error,
                   PayloadSpan* span = nullptr);

// Copies the executable part of `base` (any payload it already carries is dropped) to `output`
// followed by the payload of `resources`, through a temporary file and a rename, mode 0755.
// `output` may name `base` itself.
bool WritePackedExecutable(const std::filesystem::path& base, const ResourceSet& resources,
                           const std::filesystem::path& output, std::string* error);

// The running program's own resources (/proc/self/exe unless `file` is given). A damaged payload
// counts as none; *error (when given) then says why.
ResourceSet LoadExecutableResources(std::string* error = nullptr,
                                    const std::filesystem::path& file = "/proc/self/exe");

// Wide-text resources: at most 518 bytes are copied into a zeroed 520-byte buffer and read as
// a NUL-terminated UTF-16LE string, so a longer resource is cut to 259 characters.
std::string ResourceText(std::span<const uint8_t> data);
// UTF-16LE without terminator, or std::nullopt when the text would not fit the 518 bytes.
std::optional<std::vector<uint8_t>> EncodeResourceText(std::string_view utf8);

}  // namespace praxor
