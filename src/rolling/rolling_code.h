// The rolling code: a serial value kept in an INI file beside the firmware file (section
// [Rolling Code]) that every programmed chip receives in its image, and that advances after a
// successful run so that no two chips get the same value.
//
//   Address      integer, decimal or 0x-hexadecimal: word address (core kind 0) or byte address
//   Word_Length  decimal: program words the value fills (core kinds 0 and 1)
//   Byte_Length  decimal: bytes the value fills (core kind 2)
//   Count        the current value, hexadecimal digits, most significant first
//   Step         the increment, hexadecimal digits
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/firmware_image.h"
#include "platform/message_sink.h"

namespace praxor {

inline constexpr std::string_view kRollingSection = "Rolling Code";
inline constexpr std::string_view kRollingIniQuestion =
    "The format of Rolling Code (.INI) has some question !!!";
// The value is a 64-bit number, so its field holds at most 8 bytes.
inline constexpr int64_t kRollingMaxFieldBytes = 8;

struct RollingCodeSpec {
  int32_t address = 0;
  int32_t wordLength = 0;
  int32_t byteLength = 0;
  std::string count;
  std::string step;
};

// Where the value goes for the chip's core kind (WL word length, BL byte length):
//   core kind 0 (8-bit, KMF):     from byte 2 x Address, 2 x WL bytes, 4 x WL digits, WL cells
//   core kind 1 (32-bit, HEX/BIN): from byte Address,    4 x WL bytes, 8 x WL digits, WL cells
//   core kind 2 (8-bit, HEX/BIN):  from byte Address,    BL bytes,     2 x BL digits, BL cells
// A freshly loaded image holds the placeholder byte all over the field: 0x00 for core kind 0,
// the group's fill byte for core kind 1, 0xFF for core kind 2. Other core kinds have no field.
struct RollingCellLayout {
  int64_t firstByte = 0;
  int64_t fieldBytes = 0;
  int64_t digitCount = 0;  // of Count and Step
  int64_t cellCount = 0;   // cells of the rolling-code dialog
  int64_t cellDigits = 0;  // digits per cell
  uint8_t placeholder = 0;
};

RollingCellLayout GetRollingCellLayout(const RollingCodeSpec& spec, int group);

// Whether the value can be laid into the image at all: no negative length, at most 8 bytes,
// inside the flash bytes.
bool IsUsableRollingLayout(const RollingCellLayout& layout);

// Reads the five keys (missing ones give 0 or empty). std::nullopt when the file cannot be read.
std::optional<RollingCodeSpec> ReadRollingIni(const std::string& iniPath,
                                              std::string* error = nullptr);

// The check made right after a firmware file was read into `image`: false without a message when
// there is no INI file at image.rollingIniPath; false with kRollingIniQuestion when the file
// cannot be read, its field is unusable, a field byte in the image is not the placeholder, or
// Count or Step has more digits than the field. true when the rolling code can be used.
bool CheckRollingIni(const FirmwareImage& image, int group, MessageSink& messages);

}  // namespace praxor
