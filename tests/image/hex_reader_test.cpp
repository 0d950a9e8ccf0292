/*
 * Checks the Intel HEX reading layer. ParseHexRecord handles one line, ReadHexImage places a whole
 * file into FirmwareImage flash, and HexImageReader accepts the same text fed in arbitrary pieces.
 * DataRecord builds valid type-00 lines, so the cases can focus on placement. The cases pin down
 * lenient behaviour: neither checksums nor start codes are verified, an end-of-file record does
 * not stop reading, later records overwrite earlier ones, and the record the tests call a skip
 * record drops only the line that follows it. Errors name the file, the line number and a 1-based
 * column.
 */
#include "image/hex_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "image/scratch_dir.h"

namespace praxor {
namespace {

using testing::ScratchDir;

// A type-00 record with a correct checksum.
std::string DataRecord(uint16_t address, std::vector<uint8_t> data) {
  // Sixteen characters hold ':' plus the 2 + 4 + 2 header digits and the terminator.
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(data.size()), unsigned(address));
  std::string line = head;
  // The checksum covers the count, both address bytes and the data; type 00 adds nothing. For
  // count 2 at address 0x0010 with data AA BB: 2 + 0x00 + 0x10 + 0xAA + 0xBB = 0x177, the low byte
  // is 0x77, and the check byte is 0x100 - 0x77 = 0x89.
  unsigned sum = data.size() + (address >> 8) + (address & 0xFF);
  for (uint8_t b : data) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
    sum += b;
  }
  char check[3];
  std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + check;
}

// The result is the byte count for a data record, 0 for the type-01 and type-04 records here, and
// -1 with an error text for malformed lines. Columns count from 1 at the start code, so the 'G' in
// ":03003G" is column 7.
TEST(ParseHexRecord, ReadsCountAddressTypeAndData) {
  struct Case {
    std::string_view line;
    int result;
    uint16_t address;
    std::vector<uint8_t> data;
    std::string_view error;
  };
  const Case cases[] = {
      {":0300300002337A1E", 3, 0x0030, {0x02, 0x33, 0x7A}, ""},
      {":0300300002337a00", 3, 0x0030, {0x02, 0x33, 0x7A}, ""},  // lower case, bad checksum
      {"X0300300002337A", 3, 0x0030, {0x02, 0x33, 0x7A}, ""},    // start code and checksum unread
      {":00000001FF", 0, 0, {}, ""},
      {":020000041FFFDC", 0, 0, {}, ""},
      {":10000000", -1, 0, {}, "the byte count 16 needs 32 data digits, the line holds 0"},
      {":0300300002337", -1, 0, {}, "the byte count 3 needs 6 data digits, the line holds 5"},
      {":03", -1, 0, {}, "a record needs at least 9 characters, this line has 3"},
      {":03003G0002337A1E", -1, 0, {}, "'G' at column 7 is not a hexadecimal digit"},
      {":0300300002 37A1E", -1, 0, {}, "' ' at column 12 is not a hexadecimal digit"},
      {std::string_view(":01000000\0", 11),
       -1,
       0,
       {},
       "byte 0 at column 10 is not a hexadecimal digit"},
  };
  for (const Case& c : cases) {
    HexRecord record;
    std::string error;
    EXPECT_EQ(ParseHexRecord(c.line, record, &error), c.result) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
    // Only the first `result` bytes of record.data are compared.
    if (c.result > 0) {
      EXPECT_EQ(record.address, c.address) << c.line;
      EXPECT_EQ(std::vector<uint8_t>(record.data.begin(), record.data.begin() + c.result), c.data);
    }
  }
}

struct ImageCase {
  std::string_view name;
  int group;
  std::string text;
  bool placed;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // expected flash bytes
};

TEST(ReadHexImage, PlacesDataRecordsAsTheChipsExpect) {
  const std::string a = DataRecord(0x0010, {0xAA, 0xBB}) + "\n";
  // Group 9 fills with FF, while groups 13 and 14 fill with 00. The 0xFFF8 row shows addresses
  // running on linearly to 0x10007 instead of wrapping to 0. "no data record" returns false
  // without an error.
  const ImageCase cases[] = {
      {"group 9 fills with FF",
       9,
       a,
       true,
       {{0x0F, 0xFF}, {0x10, 0xAA}, {0x11, 0xBB}, {0x12, 0xFF}}},
      {"group 13 fills with 00", 13, a, true, {{0x0F, 0x00}, {0x12, 0x00}}},
      {"group 14 fills with 00", 14, a, true, {{0x0F, 0x00}}},
      {"CR LF line ends", 9, DataRecord(0x0010, {0xAA}) + "\r\n", true, {{0x10, 0xAA}}},
      {"skip record drops the next line", 9, ":020000041FFFDC\n" + a, false, {{0x10, 0xFF}}},
      {"lower-case skip record", 9, ":020000041fffdc\r\n" + a, false, {{0x10, 0xFF}}},
      {"only the first record after it is dropped",
       9,
       ":020000041FFFDC\n" + a + DataRecord(0x0020, {0xCC}) + "\n",
       true,
       {{0x10, 0xFF}, {0x20, 0xCC}}},
      {"wrong checksum is placed", 9, ":0100300055FF\n", true, {{0x30, 0x55}}},
      {"end-of-file record does not stop reading",
       9,
       ":00000001FF\n" + DataRecord(0x0040, {0x12}) + "\n",
       true,
       {{0x40, 0x12}}},
      {"later records overwrite",
       9,
       a + DataRecord(0x0011, {0x01}) + "\n",
       true,
       {{0x10, 0xAA}, {0x11, 0x01}}},
      {"16 bytes at 0xFFF8 do not wrap",
       9,
       DataRecord(0xFFF8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) + "\n",
       true,
       {{0x0000, 0xFF}, {0xFFF8, 1}, {0xFFFF, 8}, {0x10000, 9}, {0x10007, 16}, {0x10008, 0xFF}}},
      {"blank lines are ignored", 9, "\n  \r\n" + a + "\n", true, {{0x10, 0xAA}}},
      {"last line without line end is read", 9, DataRecord(0x0050, {0x77}), true, {{0x50, 0x77}}},
      {"no data record", 9, ":00000001FF\n", false, {}},
  };
  ScratchDir dir;
  for (const ImageCase& c : cases) {
    FirmwareImage image;
    // 0x5A never appears in the expectations, so every FF or 00 seen at an untouched address
    // proves that the group fill happened.
    image.flash.fill(0x5A);
    std::string error;
    EXPECT_EQ(ReadHexImage(image, dir.write("fw.hex", c.text), c.group, &error), c.placed)
        << c.name;
    EXPECT_EQ(error, "") << c.name;
    for (const auto& [address, value] : c.bytes)
      EXPECT_EQ(image.flash[address], value) << c.name << " at " << address;
  }
}

TEST(ReadHexImage, RefusesMalformedTextNamingTheLine) {
  const std::string good = DataRecord(0, {1}) + "\n";
  // 123 data bytes and the checksum make 257 characters; one more digit is still a line.
  const std::string longest = DataRecord(0, std::vector<uint8_t>(123, 0x11)) + "0";
  // 258 = ':' + 8 header digits + 246 data digits + 2 checksum digits + the extra 0.
  ASSERT_EQ(longest.size(), kHexMaxLineChars);
  const std::pair<std::string, std::string> cases[] = {
      {good + longest + "0\n", "2: the line is longer than 258 characters"},
      {good + longest + "0\r\n", "2: the line is longer than 258 characters"},
      {good + good + std::string(5000, '0'), "3: the line is longer than 258 characters"},
      {good + ":10000000AA\n", "2: the byte count 16 needs 32 data digits, the line holds 2"},
      {good + good + good + ":01000000ZZ00\n", "4: 'Z' at column 10 is not a hexadecimal digit"},
      {":020000041FFFDC\n" + good + "hello world\n",
       "3: 'l' at column 3 is not a hexadecimal digit"},
  };
  ScratchDir dir;
  for (const auto& [text, where] : cases) {
    FirmwareImage image;
    std::string error;
    const std::string path = dir.write("bad.hex", text);
    EXPECT_FALSE(ReadHexImage(image, path, 9, &error));
    EXPECT_EQ(error, path + ":" + where);
  }
  FirmwareImage image;
  std::string error;
  // A 258-character line ending in CR LF is accepted, so the CR does not count toward the limit.
  EXPECT_TRUE(ReadHexImage(image, dir.write("longest.hex", good + longest + "\r\n"), 9, &error));
  EXPECT_EQ(error, "");
}

TEST(ReadHexImage, AFileThatCannotBeOpenedFailsSilently) {
  ScratchDir dir;
  FirmwareImage image;
  std::string error = "stale";
  EXPECT_FALSE(ReadHexImage(image, (dir / "none.hex").string(), 13, &error));
  EXPECT_EQ(error, "");
  // The 00 comes from group 13's fill, applied even though the open then fails; the stale error
  // text is cleared and no message replaces it.
  EXPECT_EQ(image.flash[0], 0x00);  // filled before the file was opened
}

// Feeding 1 to 7 characters at a time splits CR LF pairs, record fields and the skip record at
// many offsets, and each run must match the whole-text reference. The reference places 3 bytes:
// the skip record drops the three bytes at 0x0100, leaving 4, 5 and the final unterminated 6.
TEST(HexImageReader, GivesTheSameResultWhereverTheTextIsCut) {
  const std::string text = ":020000041FFFDC\r\n" + DataRecord(0x0100, {1, 2, 3}) + "\r\n" +
                           DataRecord(0x0200, {4, 5}) + "\n\n:00000001FF\r\n" +
                           DataRecord(0x0300, {6});
  std::vector<uint8_t> whole(kHexReach, 0xFF);
  HexImageReader reference(whole);
  ASSERT_TRUE(reference.feed(text));
  // finish() is where the last line, which has no line end, gets processed.
  ASSERT_TRUE(reference.finish());
  ASSERT_EQ(reference.bytesPlaced(), 3);
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    std::vector<uint8_t> flash(kHexReach, 0xFF);
    HexImageReader reader(flash);
    for (std::size_t at = 0; at < text.size(); at += piece)
      ASSERT_TRUE(reader.feed(std::string_view(text).substr(at, piece))) << piece;
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(reader.bytesPlaced(), reference.bytesPlaced()) << piece;
    EXPECT_EQ(flash, whole) << piece;
  }
}

}  // namespace
}  // namespace praxor
