// The window as the ISP tool (no settings package): Load File, the device kind and code-security
// choices, the checks before a run, and the rolling code over a run of several chips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/chip_tables.h"
#include "workflow/control_ids.h"
#include "workflow_harness.h"
#include "zip_fixture.h"

namespace praxor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every chip from plugChip is configured with this password, and update() types the same digits,
// "12345678", into the password box.
constexpr std::array<uint8_t, 4> kChipPassword{0x12, 0x34, 0x56, 0x78};

// An MCU-A01 image with zero entry vectors and stamp, a zero rolling-code field at bytes 0x20 to
// 0x23 and an erased code option.
std::string Kmf(const std::string& headerText) {
  // The header is padded with zeros, or cut, to exactly 256 bytes. For example, "MCU-A01 board" is
  // 13 characters, so 243 zero bytes follow it, and the whole file is 256 + 0x5000 bytes.
  std::string header = headerText;
  header.resize(256, '\0');
  std::string data(0x5000, '\0');
  // Only bytes from 0x24 onward get the repeating 0 to 250 pattern, so bytes 0 to 0x23 stay zero:
  // the entry vectors, the stamp and the rolling-code field.
  for (size_t i = 0x24; i < 0x4000; ++i) data[i] = static_cast<char>(i % 251);
  // codeOptionWord counts 16-bit words, so doubling it gives the byte offset into data.
  const size_t codeOption = size_t{2} * ChipVariantTable()[0].codeOptionWord;
  // The eight 0xFF bytes make the code option read as erased.
  std::fill_n(data.begin() + static_cast<ptrdiff_t>(codeOption), 8, static_cast<char>(0xFF));
  return header + data;
}

uint32_t Field(const sim::SimDevice& chip) {
  const std::vector<uint8_t> flash = chip.flash();
  // The four field bytes are read little-endian. The top byte is widened to uint32_t first so that
  // shifting it by 24 cannot overflow a signed int. Bytes 0A 00 00 00 give 0x0A.
  return flash[0x20] | flash[0x21] << 8 | flash[0x22] << 16 | uint32_t{flash[0x23]} << 24;
}

class IspToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // board.INI sits beside board.kmf under the same stem. A .kmf with no such INI, like plain.kmf
    // further down, loads without rolling code.
    kmfPath = h.temp.file("board.kmf");
    iniPath = h.temp.file("board.INI");
    WriteFileText(kmfPath, Kmf("MCU-A01 board"));
    // Address 0x10 with a word length of 2 matches the four bytes Field reads at 0x20 to 0x23.
    // Count is the next value to hand out and Step is what each handed-out value adds, both in
    // hex.
    WriteFileText(iniPath,
                  "[Rolling Code]\r\nAddress=0x10\r\nWord_Length=2\r\nCount=0000000a\r\n"
                  "Step=00000010\r\n");
  }

  std::shared_ptr<sim::SimDevice> plugChip() {
    // These are the VID and PID the ISP-device choice fills in, and every call plugs one more
    // chip.
    sim::SimDeviceConfig config = KeypadConfig(0x7C3D, 0x8616);
    config.password = kChipPassword;
    return h.plug(config);
  }
  void load(const std::string& model, std::optional<std::string> path) {
    // One scripted answer for each dialog, taken in turn. A std::nullopt path stands for a
    // cancelled file dialog.
    h.view.chipChoices = {model};
    h.view.fileChoices = {std::move(path)};
    h.workflow->OnCommand(control::kLoadFile);
  }
  // Update with the prompt answered Yes and the chips' password typed in.
  void update() {
    h.view.texts[control::kPasswordEdit] = "12345678";
    // Only the first question gets Yes. Any further question falls back to the view's No or
    // Cancel.
    h.view.answers = {MessageAnswer::kYes};
    h.workflow->OnCommand(control::kUpdate);
  }
  std::string count() const {
    const std::string text = ReadFileText(iniPath);
    const size_t at = text.find("Count=");
    // This takes the text between "Count=" and the next carriage return, so "Count=0000000a\r\n"
    // gives "0000000a".
    return text.substr(at + 6, text.find('\r', at) - at - 6);
  }

  WorkflowHarness h;
  std::string kmfPath;
  std::string iniPath;
};

TEST_F(IspToolTest, ACancelledFileDialogLeavesNothingLoaded) {
  ASSERT_TRUE(h.start());
  load("MCU-A01", std::nullopt);
  // Choosing a chip model does not load anything by itself when the file dialog is cancelled.
  EXPECT_FALSE(h.workflow->state().image.loaded);
  EXPECT_FALSE(h.view.isEnabled(control::kEnableRollingCode));
  // A KMF chip keeps the password box, unlike the hex chip in the next test.
  EXPECT_TRUE(h.view.isVisible(control::kPasswordEdit));
  // MCU-A01 asks for a .kmf file.
  EXPECT_THAT(h.view.fileDialogs, ElementsAre(FirmwareFileKind::kKmf));
}

TEST_F(IspToolTest, AKmfFileForAnotherChipChangesNothingAtAll) {
  ASSERT_TRUE(h.start());
  load("MCU-A01", kmfPath);
  ASSERT_TRUE(h.workflow->state().image.loaded);
  const std::string other = h.temp.file("other.kmf");
  WriteFileText(other, Kmf("MCU-A01 board"));
  // The file's header names MCU-A01 while MCU-A21 is chosen. The load is refused silently, and the
  // first image and its model stay.
  load("MCU-A21", other);  // its header does not name MCU-A21
  EXPECT_TRUE(h.workflow->state().image.loaded);
  EXPECT_EQ(h.workflow->state().image.chipModelName, "MCU-A01");
  EXPECT_THAT(h.view.boxes, IsEmpty());
}

TEST_F(IspToolTest, AHexChipHidesThePasswordAndOffersTheCodeSecurityChoice) {
  ASSERT_TRUE(h.start());
  load("MCU-A32", std::nullopt);
  // MCU-A32 asks for a hex or bin file instead of a .kmf.
  EXPECT_THAT(h.view.fileDialogs, ElementsAre(FirmwareFileKind::kHexOrBin));
  EXPECT_FALSE(h.view.isVisible(control::kPasswordEdit));
  for (int id = control::kCodeSecurity0; id <= control::kCodeSecurity3; ++id)
    EXPECT_TRUE(h.view.isEnabled(id)) << id;
  // The four code-security controls have consecutive ids, so adding 2 to kCodeSecurity0 selects
  // choice 2.
  h.workflow->OnCommand(control::kCodeSecurity0 + 2);
  EXPECT_EQ(h.workflow->state().codeSecurity, 2);
}

TEST_F(IspToolTest, TheDeviceKindChoosesWhetherVidAndPidCanBeTyped) {
  ASSERT_TRUE(h.start());
  // A VID typed beforehand does not survive the switch to the ISP device.
  h.view.texts[control::kVidEdit] = "1A2B";
  h.workflow->OnCommand(control::kIspDevice);
  EXPECT_FALSE(h.view.isEnabled(control::kVidEdit));
  EXPECT_FALSE(h.view.isEnabled(control::kPidEdit));
  // The ISP device forces these values and locks both boxes.
  EXPECT_EQ(h.view.textOf(control::kVidEdit), "7C3D");
  EXPECT_EQ(h.view.textOf(control::kPidEdit), "8616");
  h.workflow->OnCommand(control::kCustomerDevice);
  EXPECT_TRUE(h.view.isEnabled(control::kVidEdit));
  EXPECT_TRUE(h.view.isEnabled(control::kPidEdit));
}

TEST_F(IspToolTest, NothingIsProgrammedWithoutAChipAndItsFile) {
  auto chip = plugChip();
  ASSERT_TRUE(h.start());
  // With no model chosen at all, the model message comes first.
  update();
  EXPECT_EQ(h.view.boxes.back().text,
            "No chip model is chosen for the device; nothing was programmed.");
  // A model is now chosen but its file dialog is cancelled, so the next update stops at the file
  // check.
  load("MCU-A01", std::nullopt);
  update();
  EXPECT_EQ(h.view.boxes.back().text,
            "No firmware file is loaded; load the chip's firmware file first.");
  EXPECT_FALSE(h.workflow->runInProgress());
  // Neither refusal touched the chip: it is still running its user firmware and the log stayed
  // empty.
  EXPECT_EQ(chip->mode(), sim::SimDevice::Mode::User);
  EXPECT_EQ(h.view.log.size(), 0u);
}

struct RollingCase {
  const char* what;
  int chips;
  // The index into the plugged chips of the one chip made to fail, if any.
  std::optional<int> failingChip;
  // The Count text expected in board.INI after the run.
  const char* countAfter;
};

class RollingRunTest : public IspToolTest, public ::testing::WithParamInterface<RollingCase> {};

TEST_P(RollingRunTest, EveryChipGetsItsOwnValueAndNoValueIsHandedOutTwice) {
  std::vector<std::shared_ptr<sim::SimDevice>> chips;
  for (int i = 0; i < GetParam().chips; ++i) chips.push_back(plugChip());
  if (GetParam().failingChip) {
    sim::SimFaults faults;
    // The fault is set only on the chosen chip. The other chips are programmed normally.
    faults.failAfterTransfers = 12;  // inside the sequence, after the chip took its value
    chips[static_cast<size_t>(*GetParam().failingChip)]->setFaults(faults);
  }
  ASSERT_TRUE(h.start());
  load("MCU-A01", kmfPath);
  // Loading a .kmf that has an INI beside it turns rolling code on in the state.
  ASSERT_TRUE(h.workflow->state().rollingCode);
  // The tick is set directly in the view, where the workflow reads it when Update starts.
  h.view.checked[control::kEnableRollingCode] = true;
  update();
  // If the run did not start, the message boxes are printed to show why.
  ASSERT_TRUE(h.workflow->runInProgress()) << ::testing::PrintToString(h.view.boxTexts());
  h.finishRun();
  EXPECT_EQ(h.view.log.back(), GetParam().failingChip ? "Program fail" : "Program successfully");
  // Each chip in turn takes Count and Count then grows by Step. One good chip takes 0x0a and
  // leaves 0x1a, and two good chips leave 0x2a. When the only chip fails, Count stays at 0x0a.
  // When the second of two fails, Count still reaches 0x2a, as in the run where both succeed.
  EXPECT_EQ(count(), GetParam().countAfter);
  for (int i = 0; i < GetParam().chips; ++i) {
    // The failed chip's field is not checked.
    if (GetParam().failingChip == i) continue;
    // Chip i holds 0x0A + 0x10 * i: chip 0 holds 0x0A and chip 1 holds 0x1A.
    EXPECT_EQ(Field(*chips[static_cast<size_t>(i)]), 0x0Au + 0x10u * static_cast<uint32_t>(i))
        << "chip " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RollingRunTest,
    ::testing::Values(RollingCase{"one chip", 1, std::nullopt, "0000001a"},
                      RollingCase{"one chip that fails keeps its value", 1, 0, "0000000a"},
                      RollingCase{"two chips", 2, std::nullopt, "0000002a"},
                      RollingCase{"two chips, the second fails", 2, 1, "0000002a"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(IspToolTest, ARollingCodeTheIniNoLongerAllowsStopsTheStart) {
  auto chip = plugChip();
  ASSERT_TRUE(h.start());
  load("MCU-A01", kmfPath);
  h.view.checked[control::kEnableRollingCode] = true;
  // The INI is rewritten after the load with an unreadable Count and no Step. Update reads the INI
  // again before the run starts and refuses it.
  WriteFileText(iniPath, "[Rolling Code]\r\nAddress=0x10\r\nWord_Length=2\r\nCount=xyz\r\n");
  update();
  EXPECT_EQ(h.view.boxes.back().text, "The format of Rolling Code (.INI) has some question !!!");
  EXPECT_FALSE(h.workflow->runInProgress());
  // The refused start leaves the window in the loaded-image state, with no run flags added.
  EXPECT_EQ(h.workflow->state().uiStateFlags, ui_state::kInitial | ui_state::kImageLoaded);
}

TEST_F(IspToolTest, ABoxTickedForAnEarlierFileDoesNotRollAFileWithoutIni) {
  auto chip = plugChip();
  ASSERT_TRUE(h.start());
  load("MCU-A01", kmfPath);
  h.view.checked[control::kEnableRollingCode] = true;
  const std::string plain = h.temp.file("plain.kmf");
  WriteFileText(plain, Kmf("MCU-A01 board without rolling code"));
  // plain.kmf has no plain.INI beside it, so this load turns rolling code off even though the box
  // was ticked for the earlier file.
  load("MCU-A01", plain);
  EXPECT_FALSE(h.view.isEnabled(control::kEnableRollingCode));
  update();
  ASSERT_TRUE(h.workflow->runInProgress()) << ::testing::PrintToString(h.view.boxTexts());
  h.finishRun();
  EXPECT_EQ(h.view.log.back(), "Program successfully");
  // The field keeps the image's zero, and board.INI is left untouched.
  EXPECT_EQ(Field(*chip), 0u);
  EXPECT_EQ(count(), "0000000a");
}

TEST(DeviceInfoTest, TheRefreshShowsTheDeviceValueOrClearsTheFields) {
  WorkflowHarness h;
  // The device-info refresh is tested with a settings package in use.
  h.usePackage(BasicPackage());
  sim::SimDeviceConfig config = KeypadConfig();
  // deviceValue is a separate value that the device-info query reports.
  config.personality->deviceValue = 0x1234;
  auto keypad = h.plug(config);
  ASSERT_TRUE(h.start());
  h.workflow->OnCommand(control::kDeviceInfoButton);
  EXPECT_EQ(h.view.textOf(control::kDeviceVidText), "0x7C3D");
  EXPECT_EQ(h.view.textOf(control::kDevicePidText), "0x8616");
  // All three values are shown in hex with a 0x prefix.
  EXPECT_EQ(h.view.textOf(control::kDeviceValueText), "0x1234");
  h.bus.unplug(*keypad);
  h.workflow->OnCommand(control::kDeviceInfoButton);
  // After the unplug, the next refresh empties the fields rather than keeping the old values.
  EXPECT_EQ(h.view.textOf(control::kDeviceValueText), "");
  EXPECT_EQ(h.view.textOf(control::kDeviceVidText), "");
}

}  // namespace
}  // namespace praxor::testing
