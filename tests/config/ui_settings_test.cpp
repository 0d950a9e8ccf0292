// Reading the package's UISettings.ini: every key, its three kinds of value, the truth rules,
// the customer devices and the country names.
#include "config/ui_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "isp/user_mode_commands.h"
#include "platform/ini_file.h"
#include "platform/message_sink.h"
#include "platform/utf16.h"
#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::TempDir;

// ini() writes the FF FE byte-order mark followed by the text as UTF-16LE. read() parses the
// Settings folder with "praxor-isp" as the message caption. ui() wraps its lines in a [UISettings]
// section and returns only the UI part.
class UiSettingsTest : public ::testing::Test {
 protected:
  // Writes Settings/UISettings.ini (UTF-16LE with a byte-order mark, like the shipped packages).
  void ini(const std::string& text) {
    fs::create_directories(folder());
    testing::WriteFileText((folder() / "UISettings.ini").string(),
                           "\xFF\xFE" + Utf8ToUtf16Le(text));
  }
  fs::path folder() const { return fs::path(dir.path()) / "Settings"; }
  PackageSettings read() { return ReadUiSettings(folder(), messages, "praxor-isp"); }
  UiSettings ui(const std::string& section) {
    ini("[UISettings]\r\n" + section);
    return read().ui;
  }

  TempDir dir;
  RecordingMessageSink messages;
};

// Every key written in the file shows up in its field. NewUserFWVersion is given in decimal here:
// 513 is 0x0201.
TEST_F(UiSettingsTest, EveryKeyLandsInItsField) {
  const UiSettings s =
      ui("ISPTitle=Title\r\nISPStartMSG=Start\r\nISPSuccessMSG=Good\r\nISPFailMSG=Bad\r\n"
         "ISPMSGFontColorR=1\r\nISPMSGFontColorG=2\r\nISPMSGFontColorB=3\r\n"
         "ISPMSGFontColorSize=18\r\nISPWarningMSG=Warn\r\nISPWarningMSG2=Warn2\r\n"
         "ISPFWUpdatedMsg=Updated\r\nStartButtonString=Go\r\nDeviceButtonString=Info\r\n"
         "ISPProgramText=Ready\r\nProgramOneTime=1\r\nCloseSetting=7\r\nCurVersion=0x0200\r\n"
         "ACPowerCheck=1\r\nACPowerCheckWarningMsg=Plug in\r\nCheckDeviceCmd=0011223344556677\r\n"
         "CheckBootLoaderID=1\r\nDeviceChangeCheck=1\r\nShowMessageBox=1\r\n"
         "NewUserFWVersion=513\r\nCopyrightText=(c)\r\nMessageBoxTitle=Box\r\n"
         "NoDeviceFoundMsg=None\r\nProgressInfoText=Busy\r\nLastVersionMsg=Same\r\n"
         "NewVersionAvailableMsg=Newer\r\nUpdateFinishedText=Done\r\n");
  EXPECT_EQ(s.ispTitle, "Title");
  EXPECT_EQ(s.ispStartMsg, "Start");
  EXPECT_EQ(s.ispSuccessMsg, "Good");
  EXPECT_EQ(s.ispFailMsg, "Bad");
  EXPECT_EQ(s.msgFontColorR, 1);
  EXPECT_EQ(s.msgFontColorG, 2);
  EXPECT_EQ(s.msgFontColorB, 3);
  EXPECT_EQ(s.msgFontSize, 18);
  EXPECT_EQ(s.ispWarningMsg, "Warn");
  EXPECT_EQ(s.ispWarningMsg2, "Warn2");
  EXPECT_EQ(s.ispFwUpdatedMsg, "Updated");
  EXPECT_EQ(s.startButtonString, "Go");
  EXPECT_EQ(s.deviceButtonString, "Info");
  EXPECT_EQ(s.ispProgramText, "Ready");
  EXPECT_TRUE(s.programOneTime);
  EXPECT_EQ(s.closeSetting, 7);
  EXPECT_EQ(s.curVersion, 0x200);
  EXPECT_TRUE(s.acPowerCheck);
  EXPECT_EQ(s.acPowerCheckWarningMsg, "Plug in");
  EXPECT_EQ(s.checkDeviceCmd, "0011223344556677");
  EXPECT_TRUE(s.checkBootLoaderId);
  EXPECT_TRUE(s.deviceChangeCheck);
  EXPECT_TRUE(s.showMessageBox);
  EXPECT_EQ(s.newUserFwVersion, 513);
  EXPECT_EQ(s.copyrightText, "(c)");
  EXPECT_EQ(s.messageBoxTitle, "Box");
  EXPECT_EQ(s.noDeviceFoundMsg, "None");
  EXPECT_EQ(s.progressInfoText, "Busy");
  EXPECT_EQ(s.lastVersionMsg, "Same");
  EXPECT_EQ(s.newVersionAvailableMsg, "Newer");
  EXPECT_EQ(s.updateFinishedText, "Done");
  // The label prints the version as four hex digits, so 513 shows as "0201".
  EXPECT_EQ(NewVersionLabelText(*s.newUserFwVersion), "New firmware version:     0201");
}

// A default-constructed UiSettings, never read from a file. The optional texts and the new
// firmware version are empty, and checkBootLoaderId alone among the flags is true.
TEST_F(UiSettingsTest, BuiltInValuesWithoutAPackage) {
  const UiSettings s;
  EXPECT_EQ(s.ispStartMsg, "Start program");
  EXPECT_EQ(s.ispSuccessMsg, "Program successfully");
  EXPECT_EQ(s.ispFailMsg, "Program fail");
  EXPECT_EQ(s.startButtonString, "Start");
  EXPECT_EQ(s.deviceButtonString, "Get Device Info");
  EXPECT_EQ((std::array{s.msgFontColorR, s.msgFontColorG, s.msgFontColorB, s.msgFontSize}),
            (std::array{255, 255, 0, 25}));
  EXPECT_TRUE(s.checkBootLoaderId);
  EXPECT_FALSE(s.deviceChangeCheck || s.programOneTime || s.acPowerCheck || s.showMessageBox);
  EXPECT_EQ(s.curVersion, 0);
  EXPECT_FALSE(s.ispWarningMsg || s.ispProgramText || s.copyrightText || s.newUserFwVersion);
}

// With the folder present but no ini file, every text reads "Not found", including the optional
// ones, and every number reads 0. Lists stay empty, bitmap paths stay empty and no message is
// raised.
TEST_F(UiSettingsTest, AMissingFileReadsNotFoundZeroAndEmptyLists) {
  fs::create_directories(folder());
  const PackageSettings p = read();
  EXPECT_EQ(p.ui.ispTitle, "Not found");
  EXPECT_EQ(p.ui.ispStartMsg, "Not found");
  EXPECT_EQ(p.ui.checkDeviceCmd, "Not found");
  EXPECT_EQ(p.ui.ispWarningMsg, "Not found");
  EXPECT_EQ(p.ui.msgFontColorR, 0);
  EXPECT_EQ(p.ui.msgFontSize, 0);
  EXPECT_EQ(p.ui.curVersion, 0);
  EXPECT_EQ(p.ui.newUserFwVersion, 0);
  EXPECT_FALSE(p.ui.checkBootLoaderId);  // missing reads 0, unlike the built-in true
  EXPECT_TRUE(p.devices.empty());
  EXPECT_TRUE(p.countryNames.empty());
  EXPECT_EQ(p.bitmaps.background, "");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(UiSettingsTest, NumberTextsReadHexBehind0xAndDecimalOtherwise) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // A "0x" or "0X" prefix means hex, and anything else is decimal. Leading spaces and a sign are
  // accepted. Parsing stops at the first invalid character, so "12a" gives 12 and "0x1G" gives 1,
  // while "x12" and the empty text give 0.
  for (const Case& c :
       {Case{"0x1A2B", 0x1A2B}, Case{"1234", 1234}, Case{"0X10", 16}, Case{"  77", 77},
        Case{"-5", -5}, Case{"12a", 12}, Case{"0x1G", 1}, Case{"x12", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.text);
    const UiSettings s =
        ui(std::string("CurVersion=") + c.text + "\r\nNewUserFWVersion=" + c.text + "\r\n");
    EXPECT_EQ(s.curVersion, c.value);
    EXPECT_EQ(s.newUserFwVersion, c.value);
  }
}

// In texts, the two-character escapes \r, \n and \t become control characters. A key with no value
// reads as an empty string, not "Not found". Spaces around the key and around the value are
// trimmed.
TEST_F(UiSettingsTest, TextsExpandEscapesAndAnEmptyValueStaysEmpty) {
  const UiSettings s =
      ui("ISPFailMSG=Line one\\r\\nLine two\r\n"
         "ISPSuccessMSG=a\\tb\\n\r\n"
         "ISPTitle=\r\n"
         "UpdateFinishedText = Spaced out \r\n");
  EXPECT_EQ(s.ispFailMsg, "Line one\r\nLine two");
  EXPECT_EQ(s.ispSuccessMsg, "a\tb\n");
  EXPECT_EQ(s.ispTitle, "");
  EXPECT_EQ(s.updateFinishedText, "Spaced out");
  EXPECT_EQ(s.noDeviceFoundMsg, "Not found");
}

// The cut counts characters, not bytes: 300 two-byte é characters keep 259, which is 518 bytes.
TEST_F(UiSettingsTest, ALongTextIsCutTo259Characters) {
  const std::string word = "\xC3\xA9";  // one character, two bytes
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += word;
  const UiSettings s = ui("ISPTitle=" + longText + "\r\n");
  EXPECT_EQ(s.ispTitle.size(), 259u * 2);
}

TEST_F(UiSettingsTest, TruthRules) {
  struct Case {
    int value;
    // For each value, ACPowerCheck is true only at exactly 1, while the other four flags are true
    // for any non-zero value, including 2 and -1.
    bool acPower;  // only exactly 1
    bool others;   // anything but 0
  };
  for (const Case& c :
       {Case{0, false, false}, Case{1, true, true}, Case{2, false, true}, Case{-1, false, true}}) {
    SCOPED_TRACE(c.value);
    const std::string v = std::to_string(c.value);
    const UiSettings s =
        ui("ACPowerCheck=" + v + "\r\nProgramOneTime=" + v + "\r\nCheckBootLoaderID=" + v +
           "\r\nDeviceChangeCheck=" + v + "\r\nShowMessageBox=" + v + "\r\n");
    EXPECT_EQ(s.acPowerCheck, c.acPower);
    EXPECT_EQ(s.programOneTime, c.others);
    EXPECT_EQ(s.checkBootLoaderId, c.others);
    EXPECT_EQ(s.deviceChangeCheck, c.others);
    EXPECT_EQ(s.showMessageBox, c.others);
  }
}

// A command of 15 or 17 characters, or the "Not found" text, is kept as written but leaves the
// built-in report. Exactly 16 hex digits replace it, read in pairs: "0102030405060708" becomes
// bytes 1 to 8.
TEST_F(UiSettingsTest, OnlyASixteenCharacterCheckDeviceCmdReplacesTheBootCommand) {
  const std::array<uint8_t, 8> builtIn = BootSwitchReport(0, "");
  for (const char* text : {"AA55A55AFF0033C", "AA55A55AFF0033CCD", "Not found"}) {
    SCOPED_TRACE(text);
    const UiSettings s = ui(std::string("CheckDeviceCmd=") + text + "\r\n");
    EXPECT_EQ(s.checkDeviceCmd, text);
    EXPECT_EQ(BootSwitchReport(0, s.checkDeviceCmd), builtIn);
  }
  const UiSettings s = ui("CheckDeviceCmd=0102030405060708\r\n");
  EXPECT_EQ(BootSwitchReport(0, s.checkDeviceCmd),
            (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Count=2 yields one device. The entry with CodeSecurity 3 is dropped with one warning, which
// names its VID and PID as written and carries the caption. The kept entry's firmware path is
// built as FWFiles/FWName under the Settings folder.
TEST_F(UiSettingsTest, ABadCodeSecuritySkipsItsEntryWithOneMessage) {
  ini("[SpecialPID]\r\nCount=2\r\n"
      "[SpecialPID0]\r\nVID=0x1A2B\r\nPID=0x0A01\r\nChipName=MCU-A01\r\nFWName=a.kmf\r\n"
      "FWType=KMF\r\nCodeSecurity=2\r\n"
      "[SpecialPID1]\r\nVID=0x1A2B\r\nPID=0x0A32\r\nChipName=MCU-A32\r\nFWName=b.hex\r\n"
      "FWType=HEX\r\nCodeSecurity=3\r\n");
  const PackageSettings p = read();
  ASSERT_EQ(p.devices.size(), 1u);
  const SpecialDevice& d = p.devices[0];
  EXPECT_EQ(d.vid, "0x1A2B");
  EXPECT_EQ(d.pid, "0x0A01");
  EXPECT_EQ(d.chipName, "MCU-A01");
  EXPECT_EQ(d.firmwarePath, (folder() / "FWFiles/a.kmf").string());
  EXPECT_EQ(d.fwType, "KMF");
  EXPECT_EQ(d.codeSecurity, 2);
  EXPECT_THAT(messages.messages,
              ElementsAre(RecordingMessageSink::Message{
                  "The code security setting of special VID 0x1A2B, PID 0x0A32 is wrong.",
                  "praxor-isp", MessageKind::kWarning}));
}

// -1 is rejected, consistent with an unsigned reading, so the only entry is dropped, with the same
// warning showing its raw VID and PID.
TEST_F(UiSettingsTest, ANegativeCodeSecurityReadsAsAHugeUnsignedNumber) {
  ini("[SpecialPID]\r\nCount=1\r\n[SpecialPID0]\r\nVID=a\r\nPID=b\r\nCodeSecurity=-1\r\n");
  EXPECT_TRUE(read().devices.empty());
  EXPECT_THAT(messages.texts(),
              ElementsAre("The code security setting of special VID a, PID b is wrong."));
}

// The sections appear out of order, but entries follow their index. Entry values keep escapes as
// written, and the chip name is not checked against known chips. The firmware name with a
// backslash subfolder is found under "fwfiles/SUB" by case-insensitive lookup.
TEST_F(UiSettingsTest, EntriesAreTakenAsWrittenAndInSectionOrder) {
  ini("[SpecialPID]\r\nCount=2\r\n"
      "[SpecialPID1]\r\nVID=second\r\nFWName=sub\\B.HEX\r\n"
      "[SpecialPID0]\r\nVID=\\tfirst\r\nChipName=NO-SUCH-CHIP\r\n");
  fs::create_directories(folder() / "fwfiles/SUB");
  testing::WriteFileText((folder() / "fwfiles/SUB/b.hex").string(), ":00000001FF\r\n");
  const PackageSettings p = read();
  ASSERT_EQ(p.devices.size(), 2u);
  EXPECT_EQ(p.devices[0].vid, "\\tfirst");  // no escape expansion in entries
  EXPECT_EQ(p.devices[0].chipName, "NO-SUCH-CHIP");
  EXPECT_EQ(p.devices[1].vid, "second");
  EXPECT_EQ(p.devices[1].firmwarePath, (folder() / "fwfiles/SUB/b.hex").string());
}

// Both counts are capped at 1000. Entries whose section is missing still count as devices, and
// missing country names read as empty strings.
TEST_F(UiSettingsTest, ADamagedCountReadsAtMostAThousandEntries) {
  ini("[SpecialPID]\r\nCount=2147483647\r\n[CountryCode]\r\nCount=99999999\r\nCountry0=A\r\n");
  const PackageSettings p = read();
  EXPECT_EQ(p.devices.size(), 1000u);
  ASSERT_EQ(p.countryNames.size(), 1000u);
  EXPECT_EQ(p.countryNames[0], "A");
  EXPECT_EQ(p.countryNames[1], "");
}

// Each name is read by its index, so the order they are written in the file does not matter.
TEST_F(UiSettingsTest, CountryNamesInOrder) {
  ini("[CountryCode]\r\nCount=3\r\nCountry2=France\r\nCountry0=International\r\n"
      "Country1=Deutschland\r\n");
  EXPECT_THAT(read().countryNames, ElementsAre("International", "Deutschland", "France"));
}

// Only four of the nine bitmaps exist, with mixed case. Each found path keeps the case on disk,
// and the missing ones stay empty.
TEST_F(UiSettingsTest, BitmapsAreFoundWhateverTheirLetterCase) {
  ini("");
  fs::create_directories(folder() / "image");
  for (const char* name : {"background.BMP", "Start.bmp", "START_MO.bmp", "exit_MO.bmp"}) {
    testing::WriteFileText((folder() / "image" / name).string(), "BM");
  }
  const UiBitmaps b = read().bitmaps;
  EXPECT_EQ(b.background, (folder() / "image/background.BMP").string());
  EXPECT_EQ(b.start, (folder() / "image/Start.bmp").string());
  EXPECT_EQ(b.startMo, (folder() / "image/START_MO.bmp").string());
  EXPECT_EQ(b.exitMo, (folder() / "image/exit_MO.bmp").string());
  EXPECT_EQ(b.startD, "");
  EXPECT_EQ(b.exit, "");
}

// The section and key names match ignoring case. A missing file reads "Not found", like a missing
// key.
TEST_F(UiSettingsTest, ReadUiStringFromAPath) {
  ini("[uisettings]\r\nispTITLE=Found\r\n");
  EXPECT_EQ(ReadUiString(folder() / "UISettings.ini", "ISPTitle"), "Found");
  EXPECT_EQ(ReadUiString(folder() / "missing.ini", "ISPTitle"), "Not found");
}

}  // namespace
}  // namespace praxor
