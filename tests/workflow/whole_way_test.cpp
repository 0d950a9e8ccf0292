// Whole updates from start-up to the programmed chip: the one-button updater with the demo
// settings package, and the ISP tool with a KMF file, its password and a rolling code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/chip_tables.h"
#include "workflow/control_ids.h"
#include "workflow_harness.h"
#include "zip_fixture.h"

namespace praxor::testing {
namespace {

using ::testing::ElementsAre;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return {bytes.begin() + static_cast<ptrdiff_t>(from),
          bytes.begin() + static_cast<ptrdiff_t>(from + count)};
}

TEST(WholeWayTest, TheDemoUpdaterUpdatesTheDemoKeypad) {
  WorkflowHarness h;
  const std::string zip = ReadFileText(PRAXOR_DEMO_PACKAGE);
  ASSERT_FALSE(zip.empty()) << PRAXOR_DEMO_PACKAGE;
  h.services.resources.set(kResSettingsPackage, std::vector<uint8_t>(zip.begin(), zip.end()));
  auto keypad = h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x0100, 2));

  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.view.windowTitle, "Nimbus Keypad Updater");
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 0100");
  EXPECT_EQ(h.view.textOf(control::kNewVersionLabel), "New firmware version:     0200");
  EXPECT_EQ(h.view.textOf(control::kCountryLabel), "Country Code: France");

  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  EXPECT_THAT(h.view.boxTexts(), ElementsAre("A new firmware version is available. Update now?"));
  ASSERT_TRUE(h.workflow->runInProgress());
  h.finishRun();

  EXPECT_THAT(h.view.log, ElementsAre("Updating, please keep the keypad plugged in",
                                      "Update complete.\r\nYou can unplug the keypad now."));
  EXPECT_EQ(h.view.textOf(control::kStatusLabel),
            "Update complete.\r\nYou can unplug the keypad now.");
  EXPECT_EQ(h.view.closeCalls, 1);
  EXPECT_EQ(h.view.boxes.size(), 1u);  // ShowMessageBox is 0 in the demo
  EXPECT_FALSE(h.workflow->state().rollingCode);
  EXPECT_EQ(h.workflow->state().imageSize, 0);

  // The chip holds the demo firmware and is back in its own firmware.
  const std::string kmf = DemoKmf();
  const std::vector<uint8_t> flash = keypad->flash();
  const size_t verify = ChipVariantTable()[0].verifyBytes;
  ASSERT_GE(kmf.size() - 256, verify);
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + static_cast<ptrdiff_t>(verify),
                         reinterpret_cast<const uint8_t*>(kmf.data()) + 256));
  EXPECT_EQ(keypad->mode(), sim::SimDevice::Mode::User);
  EXPECT_THAT(h.trace.lines, ::testing::Contains(::testing::StartsWith("Total Time = ")));

  h.workflow->CleanUp();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(h.temp.path()) / "SettingFiles"));
}

// A KMF image for MCU-A01: entry vectors and version stamp left zero, a rolling-code field of
// two words at word 0x10 holding its placeholder zeros, the code option erased (as the chip's,
// so no crystal question comes up), everything else a pattern.
std::string TestKmf() {
  std::string header = "KMF image for MCU-A01, rolling code test";
  header.resize(256, '\0');
  std::string data(0x5000, '\0');
  for (size_t i = 16; i < 0x4000; ++i) data[i] = static_cast<char>(i * 7 + 3);
  for (size_t i = 0x20; i < 0x24; ++i) data[i] = 0;
  const size_t codeOption = size_t{2} * ChipVariantTable()[0].codeOptionWord;
  for (size_t i = codeOption; i < codeOption + 8; ++i) data[i] = static_cast<char>(0xFF);
  return header + data;
}

TEST(WholeWayTest, TheIspToolProgramsAKmfFileWithItsRollingCode) {
  WorkflowHarness h;
  const std::string kmfPath = h.temp.file("board.kmf");
  const std::string iniPath = h.temp.file("board.INI");
  WriteFileText(kmfPath, TestKmf());
  WriteFileText(iniPath,
                "[Rolling Code]\r\nAddress=0x10\r\nWord_Length=2\r\nCount=0000000a\r\n"
                "Step=00000010\r\n");
  sim::SimDeviceConfig chip = KeypadConfig(0x7C3D, 0x8616);
  chip.password = {0x12, 0x34, 0x56, 0x78};
  auto device = h.plug(chip);

  ASSERT_TRUE(h.start());
  ASSERT_FALSE(h.workflow->state().customised);

  h.view.chipChoices = {"MCU-A01"};
  h.view.fileChoices = {kmfPath};
  h.workflow->OnCommand(control::kLoadFile);
  EXPECT_THAT(h.view.fileDialogs, ElementsAre(FirmwareFileKind::kKmf));
  ASSERT_TRUE(h.workflow->state().image.loaded) << ::testing::PrintToString(h.view.boxTexts());
  EXPECT_TRUE(h.workflow->state().rollingCode);
  EXPECT_TRUE(h.view.isEnabled(control::kEnableRollingCode));
  EXPECT_TRUE(h.view.isVisible(control::kPasswordEdit));

  h.view.checked[control::kEnableRollingCode] = true;
  h.view.texts[control::kPasswordEdit] = "12345678";
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress()) << ::testing::PrintToString(h.view.boxTexts());
  EXPECT_EQ(h.workflow->state().imageSize, 0x5000);  // the KMF header is not programmed
  h.finishRun();

  EXPECT_THAT(h.view.log, ElementsAre("Start program", "Program successfully"))
      << ::testing::PrintToString(h.view.boxTexts());
  EXPECT_EQ(h.view.closeCalls, 1);
  const std::vector<uint8_t> flash = device->flash();
  EXPECT_THAT(Slice(flash, 0x20, 4), ElementsAre(0x0A, 0x00, 0x00, 0x00));
  const std::string kmf = TestKmf();
  const std::vector<uint8_t> data(kmf.begin() + 256, kmf.end());
  EXPECT_EQ(Slice(flash, 0x24, 0x4000 - 0x24), Slice(data, 0x24, 0x4000 - 0x24));
  EXPECT_EQ(device->mode(), sim::SimDevice::Mode::User);
  // Count advanced once, by Step, in the field's eight digits.
  EXPECT_THAT(ReadFileText(iniPath), ::testing::HasSubstr("Count=0000001a"));
}

}  // namespace
}  // namespace praxor::testing
