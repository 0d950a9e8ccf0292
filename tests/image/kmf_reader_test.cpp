/*
 * Checks the two KMF loaders. LoadKmfFile requires the image's chipModelName to appear in the
 * 256-byte header text; it then copies a capped data area into flash and sets the length,
 * checksum, loaded flag and INI path. LoadSpecialKmfFile skips the model check, copies the whole
 * data area and changes only flash. Kmf and Pattern build the file contents, and LoadedImage with
 * ExpectUnchanged supplies a distinctive starting state, so that a refusal can be shown to change
 * nothing.
 */
#include "image/kmf_reader.h"

#include <gtest/gtest.h>

#include <numeric>

#include "image/scratch_dir.h"

namespace praxor {
namespace {

using testing::ScratchDir;

// A KMF file: `headerText` padded with zero bytes to 256, then `data`.
std::string Kmf(std::string_view headerText, std::string_view data = "") {
  // Header text longer than 256 bytes is cut and shorter text is zero-padded, so the data always
  // starts at offset 256.
  std::string file(headerText.substr(0, 256));
  file.resize(256, '\0');
  return file + std::string(data);
}

std::string Pattern(std::size_t n, unsigned seed = 7) {
  std::string bytes(n, '\0');
  // Each byte is (i * 31 + seed) mod 256, so a shifted or truncated copy shows up in the
  // comparisons.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return bytes;
}

// An image that already holds something, so that "unchanged" means something.
FirmwareImage LoadedImage() {
  FirmwareImage image;
  image.flash.fill(0xA5);
  image.dataLength = 1234;
  image.checksum = 0xBEEF;
  image.loaded = true;
  image.rollingIniPath = "/old/old.INI";
  image.chipModelName = "MCU-A01";
  return image;
}

void ExpectUnchanged(const FirmwareImage& image) {
  const FirmwareImage before = LoadedImage();
  EXPECT_EQ(image.flash, before.flash);
  EXPECT_EQ(image.dataLength, before.dataLength);
  EXPECT_EQ(image.checksum, before.checksum);
  EXPECT_EQ(image.loaded, before.loaded);
  EXPECT_EQ(image.rollingIniPath, before.rollingIniPath);
}

TEST(LoadKmfFile, ChecksTheHeaderTextForTheModelName) {
  struct Case {
    std::string_view name;
    std::string header;
    bool accepted;
  };
  // The name search stops at the first zero byte and is case-sensitive. With no zero byte at all,
  // a name ending exactly at byte 256 (249 + 7) is still found.
  const Case cases[] = {
      {"at position 0", "MCU-A01", true},
      {"inside a longer name", "Firmware for MCU-A012X rev 3", true},
      {"only after a zero byte", std::string("board\0MCU-A01", 13), false},
      {"only in another letter case", "mcu-a01", false},
      {"header without zero byte", std::string(249, 'x') + "MCU-A01", true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    FirmwareImage image = LoadedImage();
    RecordingMessageSink messages;
    const auto path = dir.write("fw.KMF", Kmf(c.header, "\x01\x02\xFF"));
    const KmfLoadResult result = LoadKmfFile(image, path, messages);
    EXPECT_TRUE(messages.messages.empty()) << c.name;
    if (c.accepted) {
      EXPECT_EQ(result.status, KmfLoadStatus::kLoaded) << c.name;
      EXPECT_TRUE(image.loaded) << c.name;
      // dataLength includes the header: 256 + 3 = 259.
      EXPECT_EQ(image.dataLength, 259) << c.name;
    } else {
      EXPECT_EQ(result.status, KmfLoadStatus::kModelNotInHeader) << c.name;
      ExpectUnchanged(image);
    }
  }
}

TEST(LoadKmfFile, SumsTheDataBytesAndSetsLengthCaptionAndIniPath) {
  struct Case {
    std::string_view name;
    std::size_t dataBytes;
    std::string data;
    int32_t length;
    std::string_view caption;
  };
  // The checksum sums the data bytes only: 0x01 + 0x02 + 0xFF = 0x0102.
  const Case cases[] = {
      {"01 02 FF", 3, "\x01\x02\xFF", 259, "KMF Check Sum : 0102"},
      {"header only", 0, "", 256, "KMF Check Sum : 0000"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    FirmwareImage image = LoadedImage();
    RecordingMessageSink messages;
    const KmfLoadResult result =
        LoadKmfFile(image, dir.write("sub/board_v2.KMF", Kmf("MCU-A01", c.data)), messages);
    EXPECT_EQ(result.status, KmfLoadStatus::kLoaded) << c.name;
    EXPECT_EQ(result.caption, c.caption) << c.name;
    EXPECT_EQ(image.dataLength, c.length) << c.name;
    // Same folder and stem as the KMF file, with the extension replaced by upper-case .INI.
    EXPECT_EQ(image.rollingIniPath, (dir / "sub/board_v2.INI").string()) << c.name;
    EXPECT_EQ(image.flash[c.dataBytes], 0xA5) << c.name;  // the old bytes beyond the data stay
  }
}

// From a 40000-byte file, dataLength is capped at 33792 file bytes. That leaves 33536 data bytes
// after the header, and only those are copied and summed; flash[33536] keeps its old 0xA5.
TEST(LoadKmfFile, ReadsNoFurtherThanOffset33792) {
  ScratchDir dir;
  const std::string data = Pattern(40000 - 256);
  FirmwareImage image = LoadedImage();
  RecordingMessageSink messages;
  ASSERT_EQ(LoadKmfFile(image, dir.write("big.KMF", Kmf("MCU-A01", data)), messages).status,
            KmfLoadStatus::kLoaded);
  EXPECT_EQ(image.dataLength, 33792);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 33536, image.flash.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(image.flash[33536], 0xA5);
  const unsigned sum = std::accumulate(data.begin(), data.begin() + 33536, 0u,
                                       [](unsigned s, char c) { return s + uint8_t(c); });
  EXPECT_EQ(image.checksum, sum & 0xFFFF);
}

TEST(LoadKmfFile, RefusesAFileWithoutDataAreaOrThatCannotBeOpened) {
  ScratchDir dir;
  // 255 bytes is one short of a complete header.
  const std::string shortPath = dir.write("short.KMF", std::string(255, 'M'));
  const std::string missing = (dir / "missing.KMF").string();
  const std::tuple<std::string, KmfLoadStatus, std::string> cases[] = {
      {shortPath, KmfLoadStatus::kTooShort,
       shortPath + ": a KMF file starts with a 256-byte header, this file has only 255 bytes"},
      {missing, KmfLoadStatus::kCannotRead, missing + ": No such file or directory"},
  };
  for (const auto& [path, status, text] : cases) {
    FirmwareImage image = LoadedImage();
    RecordingMessageSink messages;
    EXPECT_EQ(LoadKmfFile(image, path, messages).status, status);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{text});
    // A refusal clears loaded, which LoadedImage set to true, but leaves flash as it was.
    EXPECT_FALSE(image.loaded);
    EXPECT_EQ(image.flash, LoadedImage().flash);
  }
}

TEST(LoadSpecialKmfFile, ReadsTheWholeDataAreaWithoutModelCheck) {
  ScratchDir dir;
  const std::string data = Pattern(40000 - 256, 3);
  FirmwareImage image = LoadedImage();
  RecordingMessageSink messages;
  // The header names another chip, and the file loads anyway.
  ASSERT_TRUE(LoadSpecialKmfFile(image, dir.write("dev.kmf", Kmf("other chip", data)), messages));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.flash.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(image.flash[data.size()], 0xA5);
  EXPECT_EQ(image.dataLength, 1234);  // no length and no checksum on this path
  EXPECT_EQ(image.checksum, 0xBEEF);
}

TEST(LoadSpecialKmfFile, RefusesWhatDoesNotFitOrCannotBeRead) {
  ScratchDir dir;
  const std::string big = dir.write("big.kmf", Kmf("x", std::string(kFlashBytes + 1, '\x11')));
  const std::string fits = dir.write("fits.kmf", Kmf("x", std::string(kFlashBytes, '\x22')));
  const std::string tiny = dir.write("tiny.kmf", "abc");
  const std::string missing = (dir / "missing.kmf").string();
  // Each refusal is one "Error"-captioned message that starts with "Load KMF File Failed!!"; a
  // missing file gets no detail line.
  const std::pair<std::string, std::string> refusals[] = {
      {big, "Load KMF File Failed!!\n" + big +
                ": 262145 data bytes do not fit the 262144 bytes of flash memory"},
      {tiny, "Load KMF File Failed!!\n" + tiny +
                 ": a KMF file starts with a 256-byte header, this file has only 3 bytes"},
      {missing, "Load KMF File Failed!!"},
  };
  for (const auto& [path, text] : refusals) {
    FirmwareImage image = LoadedImage();
    RecordingMessageSink messages;
    EXPECT_FALSE(LoadSpecialKmfFile(image, path, messages));
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, text);
    EXPECT_EQ(messages.messages[0].caption, "Error");
    EXPECT_EQ(image.flash, LoadedImage().flash);
  }
  FirmwareImage image = LoadedImage();
  RecordingMessageSink messages;
  // Exactly kFlashBytes of data fits, filling flash up to its last byte.
  EXPECT_TRUE(LoadSpecialKmfFile(image, fits, messages));
  EXPECT_EQ(image.flash[kFlashBytes - 1], 0x22);
}

}  // namespace
}  // namespace praxor
