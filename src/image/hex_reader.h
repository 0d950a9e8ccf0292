// Intel HEX text as the chips' HEX files use it. Only data records (type 00) place bytes, at
// their 16-bit address without any address extension; every other record type places nothing,
// and an end-of-file record does not stop the reading. Record checksums are not verified. Lines
// end with LF or CR LF and hold at most 258 characters before the line end.
//
// One record is dropped on purpose: the extended-address line ":020000041FFFDC" (any letter
// case) and the line after it, which holds data for the 0x1FFF segment that the chips do not
// take.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/firmware_image.h"

namespace praxor {

inline constexpr std::size_t kHexMaxLineChars = 258;
inline constexpr std::string_view kHexSkipRecord = ":020000041FFFDC";
// Highest flash byte a record can reach: 16-bit address plus 255 data bytes.
inline constexpr std::size_t kHexReach = 0xFFFF + 255 + 1;

struct HexRecord {
  uint8_t type = 0;
  uint16_t address = 0;
  std::array<uint8_t, 255> data{};
};

// Parses one line (without its line end). Returns the number of data bytes the record places
// (0 for any type other than 00), or -1 when the line is no record (*error says why: too short,
// a character that is no hexadecimal digit, fewer data digits than the byte count asks for).
// Character 0 (normally ':') is not examined; nothing after the data is read.
int ParseHexRecord(std::string_view line, HexRecord& record, std::string* error);

// Reads HEX text piece by piece into flash bytes (at least kHexReach of them), so that a file
// of any size is read with a fixed amount of memory.
class HexImageReader {
 public:
  explicit HexImageReader(std::span<uint8_t> flash);

  // false once the text is malformed; later calls change nothing.
  bool feed(std::string_view text);
  // Ends the text: a last line without its line end is a line like the others.
  bool finish();

  int64_t bytesPlaced() const { return placed_; }
  bool failed() const { return !reason_.empty(); }
  int errorLine() const { return line_; }
  const std::string& errorReason() const { return reason_; }

 private:
  bool takeLine(std::string_view line);
  bool fail(std::string reason);

  std::span<uint8_t> flash_;
  std::string partial_;  // the start of a line whose end has not arrived yet
  HexRecord record_;
  int64_t placed_ = 0;
  int line_ = 0;
  bool skipNext_ = false;
  std::string reason_;
};

// Fills the image with the group's fill byte and reads the HEX file at `path` into it. true when
// at least one data byte was placed. false with *error empty when the file cannot be opened or
// places nothing; false with *error "<path>:<line>: <reason>" when the text is malformed.
bool ReadHexImage(FirmwareImage& image, const std::string& path, int group, std::string* error);

}  // namespace praxor
