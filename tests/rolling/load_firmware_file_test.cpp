/*
 * Checks LoadFirmwareFile. The file name's extension and the chip model pick the reader, and after
 * a load the rolling-code field is checked against the INI of the same title beside the file. Each
 * case loads into an empty image in a fresh scratch folder. It then compares the outcome, caption,
 * rolling-code verdict and messages. The image takes the requested model name whether or not it
 * loads.
 */
#include "rolling/load_firmware_file.h"

#include <gtest/gtest.h>

#include "image/scratch_dir.h"
#include "rolling/rolling_code.h"

namespace praxor {
namespace {

using testing::ScratchDir;
using Outcome = FirmwareLoadResult::Outcome;

// A KMF here is its header text padded with NUL bytes to 256 bytes, then the data.
std::string Kmf(std::string_view header, std::string_view data) {
  std::string file(header);
  file.resize(256, '\0');
  return file + std::string(data);
}

struct LoadCase {
  std::string_view name;
  std::string model;
  std::string file;
  std::string bytes;
  std::string ini;  // written beside the file as <title>.INI when not empty
  Outcome outcome;
  std::string_view caption;
  std::optional<bool> rollingCode;
  std::vector<std::string> messages;
};

TEST(LoadFirmwareFile, PicksTheReaderByChipAndChecksTheRollingCode) {
  const std::string rolling = "[Rolling Code]\nAddress=0\nWord_Length=1\nCount=0001\n";
  const std::string question(kRollingIniQuestion);
  // In the first case the data 00 00 05 leaves the one-word field at address 0 zero, so the
  // rolling code is usable. A 01 there makes it unusable and asks the question, while with no INI
  // it is unusable with no message. The KMF captions show the sum of the data bytes.
  const LoadCase cases[] = {
      {"KMF with a usable rolling code",
       "MCU-A01",
       "fw.KMF",
       Kmf("MCU-A01", std::string_view("\0\0\x05", 3)),
       rolling,
       Outcome::kLoaded,
       "KMF Check Sum : 0005",
       true,
       {}},
      {"KMF whose field is not blank",
       "MCU-A01",
       "fw.KMF",
       Kmf("MCU-A01", "\x01"),
       rolling,
       Outcome::kLoaded,
       "KMF Check Sum : 0001",
       false,
       {question}},
      {"KMF without INI",
       "MCU-A01",
       "fw.KMF",
       Kmf("MCU-A01", "\x01"),
       "",
       Outcome::kLoaded,
       "KMF Check Sum : 0001",
       false,
       {}},
      {"KMF for another model",
       "MCU-A02",
       "fw.KMF",
       Kmf("MCU-A01", "\x01"),
       rolling,
       Outcome::kUnchanged,
       "",
       std::nullopt,
       {}},
      {"HEX for a 32-bit chip",
       "MCU-B01",
       "fw.hex",
       ":0100000055AA\n",
       "[Rolling Code]\nAddress=4\nWord_Length=1\n",
       Outcome::kLoaded,
       "HEX File Check Sum : 7F56",
       true,
       {}},  // 0xFF55 and 0x7FFF words of FFFF
      {"BIN for an 8-bit HEX/BIN chip",
       "MCU-A32",
       "fw.bin",
       "\x01\x02",
       "",
       Outcome::kLoaded,
       "Bin File Check Sum : BE05",
       false,
       {}},
      {"name of neither kind",
       "MCU-A32",
       "fw.txt",
       "\x01",
       "",
       Outcome::kNotLoaded,
       "",
       std::nullopt,
       {}},
  };
  for (const LoadCase& c : cases) {
    ScratchDir dir;
    const std::string path = dir.write(c.file, c.bytes);
    if (!c.ini.empty()) dir.write("fw.INI", c.ini);
    FirmwareImage image;
    RecordingMessageSink messages;
    const FirmwareLoadResult load = LoadFirmwareFile(image, c.model, path, messages);
    EXPECT_EQ(load.outcome, c.outcome) << c.name;
    EXPECT_EQ(load.caption, c.caption) << c.name;
    // nullopt marks a load that made no rolling-code check.
    EXPECT_EQ(load.rollingCode, c.rollingCode) << c.name;
    EXPECT_EQ(messages.texts(), c.messages) << c.name;
    EXPECT_EQ(image.chipModelName, c.model) << c.name;
    EXPECT_EQ(image.loaded, c.outcome == Outcome::kLoaded) << c.name;
  }
}

}  // namespace
}  // namespace praxor
