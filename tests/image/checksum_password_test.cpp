/*
 * Checks three pure helpers. ComputeImageChecksum sums a prefix of an image by words or by bytes.
 * The caption helpers format a checksum as text. ValidateIspPassword checks a password text and
 * packs it into four bytes. The checksum cases trace sums that overflow 16 bits. The password
 * cases form a table in which an empty message means the password is accepted, and a rejected
 * password must leave the output untouched and emit exactly one message with no caption.
 */
#include <gtest/gtest.h>

#include "image/image_checksum.h"
#include "image/isp_password.h"

namespace praxor {
namespace {

TEST(ComputeImageChecksum, SumsWordsOrBytesModulo65536) {
  const std::vector<uint8_t> bytes{0x01, 0x02, 0x03, 0x04};
  // The word sum pairs bytes little-endian, 0x0201 + 0x0403 = 0x0604; the byte sum is 1 + 2 + 3 +
  // 4 = 0x0A.
  EXPECT_EQ(ComputeImageChecksum(bytes, ChecksumKind::kWordSum, 4), 0x0604);
  EXPECT_EQ(ComputeImageChecksum(bytes, ChecksumKind::kByteSum, 4), 0x000A);
  EXPECT_EQ(ComputeImageChecksum(bytes, ChecksumKind::kWordSum, 3), 0x0204);   // 0x0201 + 0x0003
  EXPECT_EQ(ComputeImageChecksum(bytes, ChecksumKind::kByteSum, 99), 0x000A);  // clamped
  // 65536 bytes of 0xFF drive both sums far past 16 bits, showing that only the low 16 bits are
  // kept.
  const std::vector<uint8_t> ff(0x10000, 0xFF);
  EXPECT_EQ(ComputeImageChecksum(ff, ChecksumKind::kByteSum, 0x102), 0x00FE);  // 0x100FE
  EXPECT_EQ(ComputeImageChecksum(ff, ChecksumKind::kWordSum, 0x10000), 0x8000);  // 0x7FFF8000
}

TEST(ComputeImageChecksum, CaptionsShowFourUpperCaseDigits) {
  EXPECT_EQ(KmfChecksumCaption(0x0102), "KMF Check Sum : 0102");
  EXPECT_EQ(HexBinChecksumCaption(ImageFileType::kHex, 0xabc), "HEX File Check Sum : 0ABC");
  EXPECT_EQ(HexBinChecksumCaption(ImageFileType::kBin, 0xFFFF), "Bin File Check Sum : FFFF");
  // Digits are zero-padded upper-case hex, and kNone produces no caption at all.
  EXPECT_EQ(HexBinChecksumCaption(ImageFileType::kNone, 1), "");
  // Core 1 selects the word sum and core 2 the byte sum.
  EXPECT_EQ(ChecksumKindForCore(1), ChecksumKind::kWordSum);
  EXPECT_EQ(ChecksumKindForCore(2), ChecksumKind::kByteSum);
}

TEST(ValidateIspPassword, PacksEightDigitsOrSaysWhatIsWrong) {
  struct Case {
    std::string_view text;
    std::string_view message;  // empty: accepted
    IspPasswordBytes bytes;
  };
  // The rows with a two-byte é show that length is counted in characters, not bytes. The
  // digit-to-byte packing works like BCD, two decimal digits per byte, so "80417263" becomes 0x80
  // 0x41 0x72 0x63.
  const Case cases[] = {
      {"", kPasswordEmpty, {}},
      {"1234567", kPasswordTooShort, {}},
      {"123456\xC3\xA9", kPasswordTooShort, {}},  // seven characters in eight bytes
      {"1234567a", kPasswordNotDigits, {}},
      {"a2345678", kPasswordNotDigits, {}},
      {"1234567\xC3\xA9", kPasswordNotDigits, {}},
      {"12345678", "", {0x12, 0x34, 0x56, 0x78}},
      {"80417263", "", {0x80, 0x41, 0x72, 0x63}},
      {"123456789", "", {0x12, 0x34, 0x56, 0x78}},  // the ninth is not used
      {"12345678x", "", {0x12, 0x34, 0x56, 0x78}},  // nor examined
  };
  for (const Case& c : cases) {
    // Pre-filled with 0xEE so that a rejection can be seen to leave the bytes alone.
    IspPasswordBytes bytes{0xEE, 0xEE, 0xEE, 0xEE};
    RecordingMessageSink messages;
    const bool accepted = ValidateIspPassword(c.text, bytes, messages);
    EXPECT_EQ(accepted, c.message.empty()) << c.text;
    if (accepted) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
      EXPECT_TRUE(messages.messages.empty());
    } else {
      EXPECT_EQ(bytes, (IspPasswordBytes{0xEE, 0xEE, 0xEE, 0xEE})) << c.text;
      ASSERT_EQ(messages.messages.size(), 1u) << c.text;
      EXPECT_EQ(messages.messages[0].text, c.message);
      EXPECT_EQ(messages.messages[0].caption, "");
    }
  }
}

}  // namespace
}  // namespace praxor
