/*
 * Checks how HEX and BIN firmware files are loaded into a FirmwareImage. HexOrBinFileType chooses
 * the format from the path text alone. LoadHexOrBinFile reads the file into flash and reports a
 * result together with whether a rolling INI path applies. FinishHexOrBinLoad, called afterwards
 * with that result, sets the length, checksum and loaded flag and returns the checksum caption.
 * The group number selects the image size, the fill byte and the checksum kind. Malformed or
 * oversized files are refused with one message that names the file.
 */
#include "image/hex_bin_loader.h"

#include <gtest/gtest.h>

#include "engine/chip_tables.h"
#include "image/scratch_dir.h"

namespace praxor {
namespace {

using testing::ScratchDir;

TEST(HexOrBinFileType, LooksForTheExtensionTextAnywhereButAtTheStart) {
  const std::pair<std::string_view, ImageFileType> cases[] = {
      {"/fw/board.hex", ImageFileType::kHex},
      {"/fw/board.bin", ImageFileType::kBin},
      {"/fw/release.hex/board.bin", ImageFileType::kHex},  // the folder name decides
      {"/fw/board.hex.bin", ImageFileType::kHex},
      {"/fw/board.binary", ImageFileType::kBin},
      {"/fw/BOARD.HEX", ImageFileType::kNone},  // case-sensitive
      {"/fw/board.Bin", ImageFileType::kNone},
      {".hex", ImageFileType::kNone},  // position 0 does not count
      {".hex.bin", ImageFileType::kBin},
      {"/fw/board.kmf", ImageFileType::kNone},
  };
  // ".hex" found anywhere after position 0 outranks ".bin", so "/fw/release.hex/board.bin" counts
  // as HEX, while ".hex.bin" is BIN because ".hex" sits at position 0.
  for (const auto& [path, type] : cases) EXPECT_EQ(HexOrBinFileType(path), type) << path;
}

// result is what LoadHexOrBinFile returns: 1 for a placed HEX, the byte count for a BIN, and 0 for
// every failure in these rows.
struct LoadCase {
  std::string_view name;
  std::string file;  // relative to the scratch folder
  std::string bytes;
  int group;
  int64_t result;
  bool loaded;
  std::string_view caption;
  bool checkRolling;
};

// The HEX sum 0x0604 equals the sum of the four data bytes alone, because group 13 fills the rest
// of its 0x7800 bytes with 00.
TEST(LoadHexOrBinFile, ReadsByTheNameAndFinishesWithLengthChecksumAndCaption) {
  // Group 13: 0x7800 image bytes, fill 00, word sum. Group 16: 0x4000 bytes, fill FF, byte sum.
  const LoadCase cases[] = {
      {"HEX, word sum", "a.hex", ":0400000001020304F2\n", 13, 1, true, "HEX File Check Sum : 0604",
       true},
      {"BIN, byte sum over the filled rest", "a.bin", "\x01\x02\x03\x04", 16, 4, true,
       "Bin File Check Sum : BC0E", true},  // 10 + 0x3FFC * 0xFF
      {"HEX text in a .hex folder named .bin", "v1.hex/a.bin", ":0400000001020304F2\n", 13, 1, true,
       "HEX File Check Sum : 0604", true},
      {"capital extension is nothing", "A.HEX", ":0400000001020304F2\n", 13, 0, false, "", false},
      {"HEX without data", "empty.hex", ":00000001FF\n", 13, 0, false, "HEX File Check Sum : 0000",
       true},
      {"empty BIN", "empty.bin", "", 13, 0, false, "Bin File Check Sum : 0000", true},
  };
  for (const LoadCase& c : cases) {
    ScratchDir dir;
    FirmwareImage image;
    // Flash is pre-filled with 0x33, so the expected sums hold only if the load fills the unused
    // rest with the group's own fill byte.
    image.flash.fill(0x33);
    RecordingMessageSink messages;
    const std::string path = dir.write(c.file, c.bytes);
    const HexBinLoadResult load = LoadHexOrBinFile(image, path, c.group, messages);
    EXPECT_EQ(load.result, c.result) << c.name;
    EXPECT_EQ(load.checkRollingIni, c.checkRolling) << c.name;
    // Finish runs even after a failed load. It still sets dataLength to the group's image size,
    // and for a recognised type it returns a caption with a zero sum.
    EXPECT_EQ(FinishHexOrBinLoad(image, c.group, load.result), c.caption) << c.name;
    EXPECT_EQ(image.loaded, c.loaded) << c.name;
    EXPECT_EQ(image.dataLength, static_cast<int32_t>(GroupRecord(c.group).variant->imageBytes));
    EXPECT_TRUE(messages.messages.empty()) << c.name;
    // The INI path is the file path with its last extension replaced by upper-case .INI, even when
    // the file sits under a folder named v1.hex.
    if (c.checkRolling) {
      EXPECT_EQ(image.rollingIniPath, std::filesystem::path(path).replace_extension(".INI"))
          << c.name;
    }
  }
}

TEST(LoadHexOrBinFile, RefusesAMalformedHexOrOversizedBinAloud) {
  ScratchDir dir;
  // The second line declares four bytes but holds only three, which gives 6 of the 8 data digits
  // it needs.
  const std::string hex = dir.write("bad.hex", ":0400000001020304F2\n:04000000010203\n");
  // One byte more than the 262144-byte flash, so the file must be refused.
  const std::string bin = dir.write("big.bin", std::string(kFlashBytes + 1, '\x01'));
  const std::pair<std::string, std::string> cases[] = {
      {hex, hex + ":2: the byte count 4 needs 8 data digits, the line holds 6"},
      {bin, bin + ": 262145 bytes do not fit the 262144 bytes of flash memory"},
  };
  for (const auto& [path, text] : cases) {
    FirmwareImage image;
    image.flash.fill(0x33);
    RecordingMessageSink messages;
    const HexBinLoadResult load = LoadHexOrBinFile(image, path, 9, messages);
    EXPECT_EQ(load.result, 0);
    EXPECT_FALSE(load.checkRollingIni);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{text});
  }
  FirmwareImage image;
  image.flash.fill(0x33);
  RecordingMessageSink messages;
  // Loaded again on a fresh image; flash[0] still reads 0x33, which shows that not even the fill
  // was applied.
  LoadHexOrBinFile(image, bin, 9, messages);
  EXPECT_EQ(image.flash[0], 0x33);  // the oversized file touched nothing
}

}  // namespace
}  // namespace praxor
