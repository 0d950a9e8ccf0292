// The window's set-up and the device check at its end: which device is found under which
// identifiers, what the labels show, and the ways start-up ends the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/chip_tables.h"
#include "workflow/control_ids.h"
#include "workflow/single_instance.h"
#include "workflow_harness.h"

namespace praxor::testing {
namespace {

using ::testing::ElementsAre;
using Box = ScriptedView::Box;

class StartUpTest : public ::testing::Test {
 protected:
  // Each test builds the window through its own harness, with its own view, clock, timers and bus.
  WorkflowHarness h;
};

TEST_F(StartUpTest, WithoutADeviceTheNoDeviceMessageShowsOnceAndTheWindowCloses) {
  h.usePackage(BasicPackage());
  // No device is plugged, so the device check at the end of start-up fails.
  EXPECT_FALSE(h.start());
  // The box's text and caption come from the package's texts for NoDeviceFoundMsg and
  // MessageBoxTitle. Exactly one box is shown.
  EXPECT_THAT(h.view.boxes, ElementsAre(Box{"NoDeviceFoundMsg text", "MessageBoxTitle text",
                                            MessageKind::kPlain, std::nullopt}));
  EXPECT_EQ(h.view.closeCalls, 1);
  EXPECT_FALSE(h.workflow->state().devicePresent);
  // Nothing that comes after the end reopens anything.
  h.workflow->OnDeviceChange(static_cast<uint32_t>(DeviceEvent::kArrival));
  // An arrival after the window has closed schedules no settle timer.
  EXPECT_EQ(h.timers.pending(), 0u);
}

TEST_F(StartUpTest, WithoutDeviceChecksNothingIsSearchedAndUpdateIsUsable) {
  TestPackage package = BasicPackage();
  package.ui["DeviceChangeCheck"] = "0";
  h.usePackage(package);
  // Update is disabled first so that the test shows start-up enabling it.
  h.view.enabled[control::kUpdate] = false;  // as the window's template may have it
  EXPECT_TRUE(h.start());
  EXPECT_TRUE(h.view.boxes.empty());
  EXPECT_FALSE(h.view.closed());
  // With DeviceChangeCheck set to 0, no HID device is looked for at all.
  EXPECT_TRUE(h.hid.lastCandidates().empty());
  EXPECT_TRUE(h.view.isEnabled(control::kUpdate));
}

TEST_F(StartUpTest, SetsUpTheUpdaterFromThePackage) {
  h.usePackage(BasicPackage());
  // The arguments after VID and PID are the firmware version the device reports (0x6102) and its
  // country index (1).
  h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x6102, 1));
  ASSERT_TRUE(h.start());
  const ScriptedView& v = h.view;
  EXPECT_TRUE(h.workflow->state().customised);
  EXPECT_EQ(v.windowTitle, "ISPTitle text");
  EXPECT_EQ(v.textOf(control::kTitleLabel), "ISPTitle text");
  EXPECT_EQ(v.textOf(control::kVersionLabel), "Version 1.0.0.9");
  EXPECT_EQ(v.textOf(control::kStatusLabel), "ISPProgramText text");
  EXPECT_EQ(v.textOf(control::kNoticeLabel), "CopyrightText text");
  EXPECT_EQ(v.textOf(control::kWarningLabel), "ISPWarningMSG text");
  // The new version 6103 comes from the package, and the current version comes from the device's
  // 0x6102, both shown as four hex digits.
  EXPECT_EQ(v.textOf(control::kNewVersionLabel), "New firmware version:     6103");
  EXPECT_EQ(v.textOf(control::kCurrentVersionLabel), "Current firmware version: 6102");
  // Country index 1 gives Deutschland, and index 0 gives International in a later test.
  EXPECT_EQ(v.textOf(control::kCountryLabel), "Country Code: Deutschland");
  EXPECT_EQ(v.textOf(control::kPasswordEdit), "80417263");
  EXPECT_EQ(v.textOf(control::kVidEdit), "7C3D");
  EXPECT_EQ(v.textOf(control::kPidEdit), "8616");
  EXPECT_EQ(v.textOf(control::kOperationLabel), "ISP Program");  // 0xF2: bits 0-1 are 2
  // A customised package hides the ISP tool's own controls: file loading, password, rolling code
  // and device info.
  for (int id : {control::kLoadFile, control::kPasswordEdit, control::kEnableRollingCode,
                 control::kWarningLabel, control::kDeviceInfoButton, control::kChecksumCaption})
    EXPECT_FALSE(v.isVisible(id)) << id;
  for (int id : {control::kUpdate, control::kProgressBar, control::kCurrentVersionLabel,
                 control::kNewVersionLabel, control::kCountryLabel, control::kProgressLabel})
    EXPECT_TRUE(v.isVisible(id)) << id;
  ASSERT_TRUE(v.look);
  EXPECT_TRUE(v.look->customised);
  EXPECT_TRUE(v.boxes.empty());
}

TEST_F(StartUpTest, WithoutAPackageTheWindowIsTheIspTool) {
  ASSERT_TRUE(h.start());
  const ScriptedView& v = h.view;
  EXPECT_FALSE(h.workflow->state().customised);
  EXPECT_TRUE(v.isVisible(control::kLoadFile));
  EXPECT_TRUE(v.isVisible(control::kEnableRollingCode));
  // This control is visible but disabled.
  EXPECT_FALSE(v.isEnabled(control::kEnableRollingCode));  // until a file with an INI is loaded
  EXPECT_TRUE(v.isChecked(control::kCodeSecurity0));
  // Code-security choice 0 starts ticked but disabled. A hex chip enables the choices, as the ISP
  // tool test shows.
  EXPECT_FALSE(v.isEnabled(control::kCodeSecurity0));
  EXPECT_EQ(h.workflow->state().imageSize, 0);
  EXPECT_TRUE(v.boxes.empty());
}

TEST_F(StartUpTest, ADeviceIsFoundThroughTheSecondEntry) {
  TestPackage package = BasicPackage();
  package.devices.push_back({"0x1A2B", "0x0B02", "MCU-A01", "keypad.kmf", "KMF", 0});
  h.usePackage(package);
  // The device answers only to the second entry's PID 0x0B02, with firmware version 0x0421 and
  // country index 0.
  h.plug(KeypadConfig(kDemoVid, 0x0B02, 0x0421, 0));
  ASSERT_TRUE(h.start());
  EXPECT_TRUE(h.workflow->state().devicePresent);
  EXPECT_EQ(h.workflow->state().targetPid, 0x0B02);
  EXPECT_EQ(h.workflow->state().targetModel, "MCU-A01");
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 0421");
  EXPECT_EQ(h.view.textOf(control::kCountryLabel), "Country Code: International");
  // The entry's firmware is what the window now holds.
  const std::string kmf = DemoKmf();
  // The window's flash image equals the entry's .kmf with its 256-byte header skipped.
  EXPECT_TRUE(std::equal(kmf.begin() + 256, kmf.end(), h.workflow->state().image.flash.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

TEST_F(StartUpTest, ACountryIndexPastTheNamesLeavesTheCountryLabelAlone) {
  h.usePackage(BasicPackage());
  h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x6102, 7));
  ASSERT_TRUE(h.start());
  // An index past the country names leaves the label unset, not set to empty text.
  EXPECT_EQ(h.view.texts.count(control::kCountryLabel), 0u);
}

struct BootLoaderCase {
  const char* checkBootLoaderId;
  bool found;
};

class BootLoaderSearchTest : public StartUpTest,
                             public ::testing::WithParamInterface<BootLoaderCase> {};

TEST_P(BootLoaderSearchTest, ADeviceAlreadyInItsBootLoaderIsFoundOnlyWhenAskedFor) {
  TestPackage package = BasicPackage();
  package.ui["CheckBootLoaderID"] = GetParam().checkBootLoaderId;
  h.usePackage(package);
  // Group 0 selects the chip group whose boot-loader IDs GroupRecord(0) gives.
  sim::SimDeviceConfig blank;  // no user firmware: enumerates under the boot loader's IDs
  blank.group = 0;
  blank.bootRelease = 0x0123;
  h.plug(blank);
  // Only CheckBootLoaderID "1" also searches the boot loader's IDs. With "0", the blank device is
  // not found and start-up fails.
  EXPECT_EQ(h.start(), GetParam().found);
  EXPECT_EQ(h.workflow->state().devicePresent, GetParam().found);
  if (GetParam().found) {
    EXPECT_EQ(h.workflow->state().targetVid, GroupRecord(0).bootVid);
    EXPECT_EQ(h.workflow->state().targetPid, GroupRecord(0).bootPid);
    // A boot loader does not answer the version query: the USB release number stands in.
    EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 0123");
  } else {
    EXPECT_THAT(h.view.boxTexts(), ElementsAre("NoDeviceFoundMsg text"));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, BootLoaderSearchTest,
                         ::testing::Values(BootLoaderCase{"1", true}, BootLoaderCase{"0", false}));

TEST_F(StartUpTest, AnEntryWithoutTheHexPrefixIsReadAsDecimal) {
  struct Case {
    const char* pid;
    bool found;
  };
  // A PID without "0x" is read as decimal. "2561" matches 0x0A01, "0A01" does not, and "0x0A01"
  // matches as hex.
  for (const Case c : {Case{"2561", true}, Case{"0A01", false}, Case{"0x0A01", true}}) {
    SCOPED_TRACE(c.pid);
    // Each case gets a fresh harness, so no device or state carries over between cases.
    WorkflowHarness run;
    TestPackage package = BasicPackage();
    package.ui["CheckBootLoaderID"] = "0";
    package.devices[0].pid = c.pid;
    run.usePackage(package);
    run.plug(KeypadConfig(kDemoVid, 0x0A01));  // 0x0A01 is 2561
    EXPECT_EQ(run.start(), c.found);
  }
}

TEST_F(StartUpTest, AnEntryWhoseChipIsUnknownIsSkipped) {
  TestPackage package = BasicPackage();
  package.devices.insert(package.devices.begin(),
                         {"0x1A2B", "0x0A01", "MCU-Z99", "keypad.kmf", "KMF", 0});
  h.usePackage(package);
  h.plug(KeypadConfig());
  ASSERT_TRUE(h.start());
  // The target's model comes from an entry after the MCU-Z99 one, so the unknown chip never
  // becomes the target.
  EXPECT_EQ(h.workflow->state().targetModel, "MCU-A01");
}

struct OneTimeCase {
  uint16_t release;
  bool alreadyUpdated;
};

class ProgramOneTimeTest : public StartUpTest, public ::testing::WithParamInterface<OneTimeCase> {};

TEST_P(ProgramOneTimeTest, ADeviceAtTheCurrentReleaseIsNotUpdatedAgain) {
  TestPackage package = BasicPackage();
  package.ui["ProgramOneTime"] = "1";
  package.ui["CurVersion"] = "0x6103";
  h.usePackage(package);
  // The fifth argument is the value compared with CurVersion. The third, 0x5000, is the firmware
  // version the label shows.
  h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x5000, 0, GetParam().release));
  // A device at or past CurVersion counts as already updated, so start-up shows the message and
  // fails. 0x6103 and 0x7000 both count, and 0x6102 does not.
  EXPECT_EQ(h.start(), !GetParam().alreadyUpdated);
  if (GetParam().alreadyUpdated) {
    EXPECT_THAT(h.view.boxes, ElementsAre(Box{"ISPFWUpdatedMsg text", "ISPTitle text",
                                              MessageKind::kPlain, std::nullopt}));
  } else {
    EXPECT_TRUE(h.view.boxes.empty());
  }
  // The labels are filled before the window goes, either way.
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 5000");
}

INSTANTIATE_TEST_SUITE_P(Releases, ProgramOneTimeTest,
                         ::testing::Values(OneTimeCase{0x6103, true}, OneTimeCase{0x6102, false},
                                           OneTimeCase{0x7000, true}));

TEST_F(StartUpTest, TheAlreadyUpdatedCheckCanBeTurnedOffByItsMessage) {
  TestPackage package = BasicPackage();
  package.ui["ProgramOneTime"] = "1";
  h.usePackage(package);
  // This first device is below the release and starts normally.
  auto old = h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x5000, 0, 0x6102));
  ASSERT_TRUE(h.start());
  h.bus.unplug(*old);
  // The replacement device is already at 0x6103.
  h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x6103, 0, 0x6103));
  // The message returns 0 and switches off the already-updated check for later arrivals.
  EXPECT_EQ(h.workflow->OnUserMessage(kSuppressUpdatedMessage, 0, 0), 0);
  // An arrival is only handled after the settle time, once the due timer runs.
  h.workflow->OnDeviceChange(static_cast<uint32_t>(DeviceEvent::kArrival));
  h.clock.advance(kArrivalSettleTime);
  h.timers.runDue();
  // With the check off, no box is shown and the window stays open for the updated device.
  EXPECT_TRUE(h.view.boxes.empty());
  EXPECT_FALSE(h.view.closed());
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 6103");
}

TEST_F(StartUpTest, OnBatteryTheWarningRepeatsUntilMainsPowerComes) {
  TestPackage package = BasicPackage();
  package.ui["ACPowerCheck"] = "1";
  h.usePackage(package);
  h.plug(KeypadConfig());
  h.onMains = false;
  // Two OK answers let the warning be shown twice.
  h.view.answers = {MessageAnswer::kOk, MessageAnswer::kOk};
  int asked = 0;
  h.view.onAsk = [&](const Box&) {
    // Mains power arrives while the second warning is open.
    if (++asked == 2) h.onMains = true;  // plugged in while the second box is up
  };
  ASSERT_TRUE(h.start());
  const Box warning{"ACPowerCheckWarningMsg text", "ISPTitle text", MessageKind::kPlain,
                    MessageButtons::kOkCancel};
  EXPECT_THAT(h.view.boxes, ElementsAre(warning, warning));
  // The power state is queried three times: on battery before the first box, still on battery
  // after it, and on mains after the second box, when the start goes on.
  EXPECT_EQ(h.powerQueries, 3);
  EXPECT_TRUE(h.workflow->state().devicePresent);
}

TEST_F(StartUpTest, CancellingThePowerWarningEndsTheStartBeforeAnySearch) {
  TestPackage package = BasicPackage();
  package.ui["ACPowerCheck"] = "1";
  h.usePackage(package);
  h.onMains = false;
  // With no scripted answer, an OK/Cancel box answers Cancel, which ends the start.
  EXPECT_FALSE(h.start());  // the unscripted answer is Cancel
  EXPECT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.view.closeCalls, 1);
  // The start ends before any device search, so no HID device was looked for.
  EXPECT_TRUE(h.hid.lastCandidates().empty());
}

TEST_F(StartUpTest, ACPowerCheckOtherThanOneDoesNotAsk) {
  TestPackage package = BasicPackage();
  package.ui["ACPowerCheck"] = "2";
  h.usePackage(package);
  h.plug(KeypadConfig());
  h.onMains = false;
  EXPECT_TRUE(h.start());
  EXPECT_EQ(h.powerQueries, 0);
}

TEST_F(StartUpTest, TheCleanUpRemovesTheUnpackedSettingsAndKeepsTheArchive) {
  h.usePackage(BasicPackage());
  h.plug(KeypadConfig());
  ASSERT_TRUE(h.start());
  // The package is unpacked into SettingFiles under the temp folder, beside SettingFiles.zip.
  const std::filesystem::path folder = std::filesystem::path(h.temp.path()) / "SettingFiles";
  ASSERT_TRUE(std::filesystem::exists(folder / "Settings" / "UISettings.ini"));
  h.workflow->CleanUp();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(folder.string() + ".zip"));
  // CleanUp also empties the special-device list.
  EXPECT_TRUE(h.workflow->state().specialDevices.empty());
}

TEST(SingleInstanceTest, ASecondStartIsRefusedWithItsMessage) {
  TempDir dir;
  RecordingMessageSink messages;
  // The lock is per name within the folder.
  std::optional<InstanceLock> first = ClaimSingleInstance(dir.path(), "praxor-isp", messages);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->held());
  // A second claim under the same name is refused and shows the message.
  EXPECT_FALSE(ClaimSingleInstance(dir.path(), "praxor-isp", messages));
  EXPECT_THAT(messages.messages, ElementsAre(RecordingMessageSink::Message{
                                     "Application already open!", "Failed", MessageKind::kPlain}));
  // A different name does not conflict with the held lock.
  EXPECT_TRUE(ClaimSingleInstance(dir.path(), "nimbus-updater", messages));
  first.reset();
  // Resetting the first lock releases it, so the name can be claimed again. Only one message was
  // shown across all the claims.
  EXPECT_TRUE(ClaimSingleInstance(dir.path(), "praxor-isp", messages));
  EXPECT_EQ(messages.messages.size(), 1u);
}

TEST(SingleInstanceTest, AFolderThatCannotHoldTheLockDoesNotStopTheProgram) {
  RecordingMessageSink messages;
  // The folder cannot hold the lock file.
  std::optional<InstanceLock> lock =
      ClaimSingleInstance("/nonexistent/praxor", "praxor-isp", messages);
  ASSERT_TRUE(lock);
  // A lock object still comes back, but it holds nothing and no message is shown, so start-up is
  // not stopped.
  EXPECT_FALSE(lock->held());
  EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
}  // namespace praxor::testing
