// Small zip archives made on the spot with minizip's writer, so each test shows the exact entries
// (names, times, sizes, damage) its case is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace praxor::testing {

// 2021-03-04 05:06:08 as a DOS date and time.
inline constexpr uint32_t kFixtureDosTime =
    (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | (8u >> 1);

struct ZipEntry {
  ZipEntry(std::string name, std::string data, uint32_t dosDateTime = kFixtureDosTime,
           bool stored = false, std::optional<uint32_t> badCrc = std::nullopt)
      : name(std::move(name)),
        data(std::move(data)),
        dosDateTime(dosDateTime),
        stored(stored),
        badCrc(badCrc) {}

  std::string name;
  std::string data;
  uint32_t dosDateTime;
  bool stored;                     // no compression
  std::optional<uint32_t> badCrc;  // written instead of the right CRC-32 (stored entries)
};

// Writes the archive to `path`; false when minizip refuses.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);
// The archive's bytes.
std::vector<uint8_t> ZipBytes(const std::vector<ZipEntry>& entries);

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

}  // namespace praxor::testing
