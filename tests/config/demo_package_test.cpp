// The demo settings package as the build zips it: every key set, both customer devices with
// firmware their chips accept, the country names and all nine bitmaps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "config/settings_package.h"
#include "engine/chip_tables.h"
#include "image/firmware_image.h"
#include "image/special_device_firmware.h"
#include "platform/message_sink.h"
#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts from the demo package as the build wrote it: SetUp copies the file into `zip`,
// extracts it into this test's own temporary folder and stops the test unless settings came out,
// so every test body can dereference `result.settings` directly.
class DemoPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = testing::ReadFileText(PRAXOR_DEMO_PACKAGE);
    // An empty text means the package file is missing or unreadable, and the ASSERT ends the test
    // here rather than failing later on a null settings pointer.
    ASSERT_FALSE(text.empty()) << "the build zips " << PRAXOR_DEMO_PACKAGE;
    zip.assign(text.begin(), text.end());
    PackageEnvironment env;
    env.messages = &messages;
    // The callback ignores its error argument and always returns the fixture's folder, so the
    // archive and the unpacked files land in `dir` and go away with it.
    env.tempFolder = [this](std::string*) {
      return std::optional<std::filesystem::path>(dir.path());
    };
    result = ExtractSettingsPackage(&zip, env);
    // When extraction fails, `result.error` holds the reason and is printed with the failure.
    ASSERT_TRUE(result.settings) << result.error;
  }

  testing::TempDir dir;
  RecordingMessageSink messages;
  std::vector<uint8_t> zip;
  SettingsPackageResult result;
};

TEST_F(DemoPackageTest, SetsEveryKey) {
  const UiSettings& s = result.settings->ui;
  // The optional texts are dereferenced with `&*`, so the demo must set each of them. A missing
  // key would read "Not found", and a key with no value would read as an empty string, so both
  // checks run on every text.
  for (const std::string* text :
       {&s.ispTitle, &s.ispStartMsg, &s.ispSuccessMsg, &s.ispFailMsg, &*s.ispWarningMsg,
        &*s.ispWarningMsg2, &s.ispFwUpdatedMsg, &s.startButtonString, &s.deviceButtonString,
        &*s.ispProgramText, &s.acPowerCheckWarningMsg, &s.checkDeviceCmd, &*s.copyrightText,
        &s.messageBoxTitle, &s.noDeviceFoundMsg, &s.progressInfoText, &s.lastVersionMsg,
        &s.newVersionAvailableMsg, &s.updateFinishedText}) {
    EXPECT_THAT(*text, Not(HasSubstr("Not found")));
    EXPECT_NE(*text, "");
  }
  EXPECT_EQ(s.ispTitle, "Nimbus Keypad Updater");
  EXPECT_EQ(s.ispFailMsg, "The update did not finish.\r\nReplug the keypad and try again.");
  EXPECT_EQ(s.curVersion, 0x0200);
  EXPECT_EQ(s.newUserFwVersion, 0x0200);
  // Sixteen characters is the only length the boot switch accepts in place of its built-in
  // command; see the CheckDeviceCmd test in ui_settings_test.
  EXPECT_EQ(s.checkDeviceCmd.size(), 16u);
  EXPECT_TRUE(s.deviceChangeCheck);
  EXPECT_TRUE(s.checkBootLoaderId);
  EXPECT_EQ(s.msgFontSize, 22);
  EXPECT_THAT(result.settings->countryNames,
              ElementsAre("International", "Deutschland", "France", "日本"));
  // An empty sink means reading raised no warning, for example no customer entry was dropped for a
  // wrong code security.
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DemoPackageTest, CarriesAllNineBitmaps) {
  const UiBitmaps& b = result.settings->bitmaps;
  // Each of the nine paths must name a real file that begins with "BM", the bitmap signature,
  // which shows the path was resolved inside the unpacked folder.
  for (const std::string* path : {&b.background, &b.start, &b.startMo, &b.startD, &b.starting,
                                  &b.startingMo, &b.startingD, &b.exit, &b.exitMo}) {
    ASSERT_NE(*path, "");
    EXPECT_EQ(testing::ReadFileText(*path).substr(0, 2), "BM") << *path;
  }
}

TEST_F(DemoPackageTest, BothFirmwareFilesLoadForTheirChips) {
  const SpecialDeviceList& devices = result.settings->devices;
  ASSERT_EQ(devices.size(), 2u);
  struct Expect {
    const char* chip;
    int32_t group;
    const char* fwType;
    uint32_t stampByte;  // 2 x version word of the group's first layout
    std::array<uint8_t, 4> stamp;
  };
  const Expect expect[] = {{"MCU-A01", 0, "KMF", 0x4018, {0x00, 0x01, 0x00, 0x00}},
                           {"MCU-A32", 16, "HEX", 0x6808, {0x00, 0x0C, 0x00, 0x00}}};
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(devices[i].chipName);
    EXPECT_EQ(devices[i].chipName, expect[i].chip);
    EXPECT_EQ(devices[i].fwType, expect[i].fwType);
    // ASSERT, because the next line looks up the group record by the number found here.
    ASSERT_EQ(FindProtocolGroup(devices[i].chipName), expect[i].group);
    EXPECT_EQ(GroupRecord(expect[i].group).variant->versionWord * 2, expect[i].stampByte);
    auto image = std::make_unique<FirmwareImage>();
    int32_t codeSecurity = -1;
    ASSERT_TRUE(LoadSpecialDeviceFirmware(*image, devices[i], messages, &codeSecurity))
        << ::testing::PrintToString(messages.texts());
    // The four bytes at the derived offset must equal the expected stamp, which proves the file's
    // contents were placed at the layout's offsets and not just read.
    const uint8_t* stamp = &image->flash[expect[i].stampByte];
    EXPECT_THAT((std::array{stamp[0], stamp[1], stamp[2], stamp[3]}),
                ::testing::ElementsAreArray(expect[i].stamp));
  }
}

// Device 0 is the MCU-A01 entry with the KMF firmware, as the test above shows. Loading it leaves
// the first 16 flash bytes zero.
TEST_F(DemoPackageTest, TheKmfImageLeavesTheBootLoaderEntryVectorsZero) {
  auto image = std::make_unique<FirmwareImage>();
  int32_t codeSecurity = 0;
  ASSERT_TRUE(
      LoadSpecialDeviceFirmware(*image, result.settings->devices[0], messages, &codeSecurity));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(image->flash[i], 0) << i;
}

}  // namespace
}  // namespace praxor
