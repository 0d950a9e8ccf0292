/*
 * Tests LoadSpecialDeviceFirmware. It reads a special device's firmware file as KMF or HEX,
 * choosing by the entry's type string in any letter case, and fills a FirmwareImage with it. Only
 * the HEX branch writes the entry's security value to the out-parameter. Every failure posts
 * exactly one message that names the entry's VID and PID. HEX-read failures carry an empty
 * caption, and unsupported types carry "Error".
 */
#include "image/special_device_firmware.h"

#include <gtest/gtest.h>

#include "image/scratch_dir.h"

namespace praxor {
namespace {

using testing::ScratchDir;

// Fields in order are VID, PID, chip model, path and firmware type. The final 2 is the value the
// HEX branch is expected to hand back as security.
SpecialDevice Entry(std::string fwType, std::string path) {
  return {"0x1A2B", "0x3C4D", "MCU-B04", std::move(path), std::move(fwType), 2};
}

TEST(LoadSpecialDeviceFirmware, PicksTheReaderByTypeIgnoringCase) {
  ScratchDir dir;
  // 256 zero bytes come before 0x42 0x43. Because flash[0] is expected to be 0x42, the KMF reader
  // puts the bytes that follow the first 256 at the start of flash.
  std::string kmf(256, '\0');
  kmf += "\x42\x43";
  const std::string kmfPath = dir.write("fw.kmf", kmf);
  // One data record holding the single byte 0x55 at address 0x0010.
  const std::string hexPath = dir.write("fw.hex", ":0100100055FF\n");
  for (const std::string type : {"KMF", "kmf", "Kmf"}) {
    FirmwareImage image;
    RecordingMessageSink messages;
    int32_t security = -1;
    EXPECT_TRUE(LoadSpecialDeviceFirmware(image, Entry(type, kmfPath), messages, &security));
    EXPECT_EQ(image.flash[0], 0x42) << type;
    EXPECT_EQ(image.chipModelName, "MCU-B04");
    EXPECT_EQ(security, -1);  // only the HEX branch hands the code security on
  }
  for (const std::string type : {"HEX", "hex"}) {
    FirmwareImage image;
    RecordingMessageSink messages;
    int32_t security = -1;
    EXPECT_TRUE(LoadSpecialDeviceFirmware(image, Entry(type, hexPath), messages, &security));
    EXPECT_EQ(image.flash[0x10], 0x55) << type;
    EXPECT_EQ(image.flash[0x11], 0x00) << type;  // MCU-B04 is group 13: fill byte 00
    EXPECT_EQ(security, 2);
    EXPECT_FALSE(image.loaded);  // no length, checksum or loaded flag on this path
  }
}

TEST(LoadSpecialDeviceFirmware, RefusesWithTheEntrysIdentifiers) {
  ScratchDir dir;
  // The first non-hex character is 'G' at column 10, counting the leading colon as column 1. The
  // message below appends file:line and that column after the generic text.
  const std::string bad = dir.write("bad.hex", ":01001000GG00\n");
  // This file holds only an end-of-file record, so no data arrives and the load is refused with
  // the generic text and no detail line.
  const std::string empty = dir.write("empty.hex", ":00000001FF\n");
  const std::string bin = dir.write("fw.bin", "\x01");
  // This generic text is shared by the bad-digit, data-less and missing-file cases.
  const std::string wrong = "The format of hex file for special VID 0x1A2B, PID 0x3C4D is wrong!";
  const std::tuple<SpecialDevice, std::string, std::string> cases[] = {
      {Entry("HEX", bad), wrong + "\n" + bad + ":1: 'G' at column 10 is not a hexadecimal digit",
       ""},
      {Entry("HEX", empty), wrong, ""},
      {Entry("HEX", (dir / "missing.hex").string()), wrong, ""},
      {Entry("BIN", bin),
       "The firmware type \"BIN\" of special VID 0x1A2B, PID 0x3C4D is not supported; it must be "
       "KMF or HEX.",
       "Error"},
      {Entry("", bin),
       "The firmware type \"\" of special VID 0x1A2B, PID 0x3C4D is not supported; it must be KMF "
       "or HEX.",
       "Error"},
  };
  for (const auto& [entry, text, caption] : cases) {
    FirmwareImage image;
    RecordingMessageSink messages;
    int32_t security = 0;
    EXPECT_FALSE(LoadSpecialDeviceFirmware(image, entry, messages, &security)) << text;
    // Each refusal must produce one message, no more.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, text);
    EXPECT_EQ(messages.messages[0].caption, caption);
  }
}

}  // namespace
}  // namespace praxor
