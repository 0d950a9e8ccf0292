// The Update action's chain of checks, the handling of the worker's progress and result, the
// keys the window filters and the device events while idle and while a run goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/chip_tables.h"
#include "workflow/control_ids.h"
#include "workflow_harness.h"

namespace praxor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Box = ScriptedView::Box;

// These are the raw event codes `OnDeviceChange` takes. The tests also pass 0x0007 to show that
// any other code is ignored.
constexpr uint32_t kArrival = static_cast<uint32_t>(DeviceEvent::kArrival);
constexpr uint32_t kRemoval = static_cast<uint32_t>(DeviceEvent::kRemovalComplete);

// The demo keypad's flash is programmed from word 8 up to its verify range.
bool HoldsImage(const sim::SimDevice& device, const FirmwareImage& image) {
  // Takes entry 0 of the chip table, the one these tests use for the demo keypad.
  const std::vector<uint8_t> flash = device.flash();
  const size_t bytes = ChipVariantTable()[0].verifyBytes;
  // The size check comes first, so a short flash yields false instead of reading past its end.
  // `image.flash` must hold at least `bytes` bytes.
  return flash.size() >= bytes &&
         std::equal(flash.begin(), flash.begin() + bytes, image.flash.begin());
}

class UpdateActionTest : public ::testing::Test {
 protected:
  // The updater with the basic package, started with one keypad plugged in.
  void startWith(TestPackage package, sim::SimDeviceConfig device = KeypadConfig()) {
    // The package resource and the plugged keypad must both exist before `start`, because set-up
    // reads the package and searches for the device.
    h.usePackage(package);
    keypad = h.plug(device);
    // A fatal failure here returns only from `startWith`, not from the calling test.
    ASSERT_TRUE(h.start());
    // Clearing the boxes leaves each test comparing only the boxes its own actions raised.
    h.view.boxes.clear();
  }

  WorkflowHarness h;
  std::shared_ptr<sim::SimDevice> keypad;
};

TEST(VersionFromLabelTest, ReadsTheLastFourHexadecimalDigitsOrNothing) {
  // Only the last four characters are read, and case is ignored, so "abCD" gives 0xABCD.
  EXPECT_EQ(VersionFromLabel("Current firmware version: 6103"), 0x6103);
  EXPECT_EQ(VersionFromLabel("New firmware version:     abCD"), 0xABCD);
  // One non-hex character among the four, or a space as in " 613", gives 0. So do fewer than four
  // characters and an empty label.
  EXPECT_EQ(VersionFromLabel("Current firmware version: 61G3"), 0);
  EXPECT_EQ(VersionFromLabel("Current firmware version:  613"), 0);
  EXPECT_EQ(VersionFromLabel("FFF"), 0);
  EXPECT_EQ(VersionFromLabel(""), 0);
}

struct PromptCase {
  uint16_t deviceVersion;
  const char* question;
};

class VersionPromptTest : public UpdateActionTest,
                          public ::testing::WithParamInterface<PromptCase> {};

// Answering No to the version question closes the program without logging anything, and the keypad
// stays in its own firmware.
TEST_P(VersionPromptTest, TheVersionsChooseTheQuestionAndNoEndsTheProgram) {
  startWith(BasicPackage(), KeypadConfig(kDemoVid, kDemoPid, GetParam().deviceVersion));
  h.view.answers = {MessageAnswer::kNo};
  h.workflow->OnCommand(control::kUpdate);
  EXPECT_THAT(h.view.boxes, ElementsAre(Box{GetParam().question, "MessageBoxTitle text",
                                            MessageKind::kPlain, MessageButtons::kYesNo}));
  EXPECT_EQ(h.view.closeCalls, 1);
  EXPECT_FALSE(h.workflow->runInProgress());
  EXPECT_THAT(h.view.log, IsEmpty());
  EXPECT_EQ(keypad->mode(), sim::SimDevice::Mode::User);
}

// Against the package's 0x6103, only a lower device version (0x6102) gets the new-version
// question. Equal (0x6103) and higher (0x6200) both get the last-version message.
INSTANTIATE_TEST_SUITE_P(Versions, VersionPromptTest,
                         ::testing::Values(PromptCase{0x6102, "NewVersionAvailableMsg text"},
                                           PromptCase{0x6103, "LastVersionMsg text"},
                                           PromptCase{0x6200, "LastVersionMsg text"}));

TEST_F(UpdateActionTest, EnterPressesUpdateOnlyWhileItIsEnabled) {
  startWith(BasicPackage());
  h.view.enabled[control::kUpdate] = false;
  // Enter is consumed even while Update is disabled, but it raises no prompt.
  EXPECT_TRUE(h.workflow->OnKey(Key::kEnter));
  EXPECT_THAT(h.view.boxes, IsEmpty());

  h.view.enabled[control::kUpdate] = true;
  // Once Update is enabled, Enter acts as the Update button and shows the version question.
  EXPECT_TRUE(h.workflow->OnKey(Key::kEnter));
  EXPECT_THAT(h.view.boxTexts(), ElementsAre("NewVersionAvailableMsg text"));
}

TEST_F(UpdateActionTest, EscapeAndSpaceAreSwallowedAndNeverClose) {
  startWith(BasicPackage());
  // Escape and Space both return true and neither closes the window. Any other key returns false,
  // which leaves it to the default handling.
  EXPECT_TRUE(h.workflow->OnKey(Key::kEscape));
  EXPECT_TRUE(h.workflow->OnKey(Key::kSpace));
  EXPECT_FALSE(h.workflow->OnKey(Key::kOther));
  EXPECT_FALSE(h.view.closed());
  EXPECT_THAT(h.view.boxes, IsEmpty());
}

TEST_F(UpdateActionTest, ProgressShowsThePercentageAndTheFinishedTextAtTheEnd) {
  startWith(BasicPackage());
  h.workflow->OnUserMessage(kRunProgressMessage, 99, 0);
  EXPECT_EQ(h.view.progress, 99);
  // Below 100 the label shows the progress text followed by the percentage.
  EXPECT_EQ(h.view.textOf(control::kProgressLabel), "ProgressInfoText text 99%");
  h.workflow->OnUserMessage(kRunProgressMessage, 100, 0);
  EXPECT_EQ(h.view.progress, 100);
  // At exactly 100 the label switches to the finished text.
  EXPECT_EQ(h.view.textOf(control::kProgressLabel), "UpdateFinishedText text");
}

TEST_F(UpdateActionTest, AWrongPasswordIsToldTwiceAndNothingRuns) {
  startWith(BasicPackage());
  // The password is seven characters, one short of the eight required.
  h.view.texts[control::kPasswordEdit] = "8041726";
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  // The length message and then the format error follow the version question, and the last box is
  // captioned "Error".
  EXPECT_THAT(h.view.boxTexts(),
              ElementsAre("NewVersionAvailableMsg text", "Password should be 8 characters!!",
                          "Wrong Password Format!!"));
  EXPECT_EQ(h.view.boxes.back().caption, "Error");
  // The Update button's text is greyed to 128,128,128.
  EXPECT_EQ(h.view.textColours[control::kUpdate], (Rgb{128, 128, 128}));
  EXPECT_FALSE(h.workflow->runInProgress());
  EXPECT_FALSE(h.view.closed());
}

TEST_F(UpdateActionTest, ADeviceGoneBeforeUpdateIsReported) {
  startWith(BasicPackage());
  // The keypad leaves the bus but no removal event is delivered, so the state still says a device
  // is present.
  h.bus.unplug(*keypad);
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  // The search at Update time finds nothing, and it reports in a box with no button set.
  EXPECT_EQ(h.view.boxes.back(),
            (Box{"Can't Find USB HID Device!!", "Error", MessageKind::kPlain, std::nullopt}));
  EXPECT_FALSE(h.workflow->runInProgress());
  EXPECT_TRUE(h.workflow->state().devicePresent);
}

TEST_F(UpdateActionTest, UpdateWithoutADeviceDoesNothingAfterThePrompt) {
  startWith(BasicPackage());
  h.bus.unplug(*keypad);
  // The removal event clears `devicePresent`, so Update stops after the prompt.
  h.workflow->OnDeviceChange(kRemoval);
  EXPECT_FALSE(h.workflow->state().devicePresent);
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  EXPECT_THAT(h.view.boxTexts(), ElementsAre("NewVersionAvailableMsg text"));
  // No colour entry for Update shows the button was never greyed.
  EXPECT_FALSE(h.view.textColours.count(control::kUpdate));
}

struct FailedRunCase {
  const char* showMessageBox;
  std::vector<Box> boxes;
};

class FailedRunTest : public UpdateActionTest,
                      public ::testing::WithParamInterface<FailedRunCase> {};

TEST_P(FailedRunTest, AFailedRunShowsTheFailureAndStillEndsTheProgram) {
  TestPackage package = BasicPackage();
  package.ui["ShowMessageBox"] = GetParam().showMessageBox;
  startWith(package);
  sim::SimFaults faults;
  faults.failAfterTransfers = 6;  // past the boot switch, inside the sequence
  keypad->setFaults(faults);
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress());
  // Clearing here leaves only the boxes raised by the run's result.
  h.view.boxes.clear();
  h.finishRun();
  EXPECT_EQ(h.view.boxes, GetParam().boxes);
  EXPECT_THAT(h.view.log, ElementsAre("ISPStartMSG text", "ISPFailMSG text"));
  EXPECT_EQ(h.view.textOf(control::kStatusLabel), "ISPFailMSG text");
  // A failed run turns the progress bar 144,8,8 and still closes the program once.
  EXPECT_EQ(h.view.progressColour, (Rgb{144, 8, 8}));
  EXPECT_EQ(h.view.closeCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Boxes, FailedRunTest,
                         ::testing::Values(FailedRunCase{"0", {}},
                                           FailedRunCase{
                                               "1",
                                               {Box{"ISPFailMSG text", "MessageBoxTitle text",
                                                    MessageKind::kError, std::nullopt}}}));

TEST_F(UpdateActionTest, TheRunGetsEverythingTheWindowHandsOver) {
  TestPackage package = BasicPackage();
  package.ui["CheckDeviceCmd"] = "AA55A55AFF0033CC";
  startWith(package);
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress());
  const WindowState& s = h.workflow->state();
  // Step 11: every input control off, the operation label back at its first text.
  EXPECT_EQ(s.uiStateFlags, 0);
  // The flags in force before the run are saved so they can be put back, while the live flags drop
  // to 0.
  EXPECT_EQ(s.savedUiStateFlags, ui_state::kInitial | ui_state::kImageLoaded);
  EXPECT_EQ(h.view.textOf(control::kOperationLabel), "Chip Erasing");
  EXPECT_FALSE(h.view.isEnabled(control::kPasswordEdit));
  EXPECT_EQ(h.view.textOf(control::kStatusLabel), "ISPStartMSG text");
  EXPECT_TRUE(h.view.isVisible(control::kWarningLabel));
  EXPECT_EQ(h.view.progress, 0);
  // The busy wait before the search.
  EXPECT_THAT(h.clock.waits(),
              ::testing::Contains(VirtualClock::Wait{VirtualClock::WaitKind::Spin, 200}));
  h.finishRun();
  EXPECT_THAT(h.view.log, ElementsAre("ISPStartMSG text", "ISPSuccessMSG text"));
  // `s` refers to the live state, so `s.image` is read after the run has ended.
  EXPECT_TRUE(HoldsImage(*keypad, s.image));
  EXPECT_EQ(keypad->mode(), sim::SimDevice::Mode::User);
}

TEST_F(UpdateActionTest, WithoutDeviceChecksUpdateSearchesForTheDeviceItself) {
  TestPackage package = BasicPackage();
  package.ui["DeviceChangeCheck"] = "0";
  startWith(package);
  EXPECT_FALSE(h.workflow->state().devicePresent);
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress()) << ::testing::PrintToString(h.view.boxTexts());
  h.finishRun();
  EXPECT_TRUE(HoldsImage(*keypad, h.workflow->state().image));
}

TEST_F(UpdateActionTest, AWindowDestroyedUnderARunLetsTheWorkerEnd) {
  startWith(BasicPackage());
  h.view.answers = {MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress());
  // The worker now waits for the window thread to take its first call; nobody ever will.
  const auto before = std::chrono::steady_clock::now();
  // Destroying the workflow closes the queue, which is what lets the blocked worker end. The
  // 30-second bound catches a hang in the destructor.
  h.workflow.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_TRUE(h.queue.closed());
}

class DuringRunTest : public UpdateActionTest, public ::testing::WithParamInterface<const char*> {};

// Once a run has started, a second Update, Enter, both device events, Exit and a close request are
// all ignored. Enter and the close request still report whether they were consumed.
TEST_P(DuringRunTest, NothingStartsOrClosesWhileTheWorkerRuns) {
  TestPackage package = BasicPackage();
  package.ui["ProgramOneTime"] = GetParam();
  startWith(package);  // release 0x0100: not yet updated
  h.view.answers = {MessageAnswer::kYes, MessageAnswer::kYes};
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress());

  h.workflow->OnCommand(control::kUpdate);
  EXPECT_TRUE(h.workflow->OnKey(Key::kEnter));
  h.workflow->OnDeviceChange(kArrival);
  h.workflow->OnDeviceChange(kRemoval);
  h.workflow->OnCommand(control::kExit);
  EXPECT_FALSE(h.workflow->OnCloseRequest());
  // The prompt count stays at one and no timer is scheduled, so neither Update nor the arrival
  // slipped through.
  EXPECT_EQ(h.view.boxes.size(), 1u);  // only the first version prompt
  EXPECT_EQ(h.timers.pending(), 0u);
  EXPECT_FALSE(h.view.closed());

  // The close held back during the run happens exactly once, after the result.
  h.finishRun();
  EXPECT_EQ(h.view.closeCalls, 1);
  EXPECT_THAT(h.view.log, ElementsAre("ISPStartMSG text", "ISPSuccessMSG text"));
}

INSTANTIATE_TEST_SUITE_P(ProgramOneTime, DuringRunTest, ::testing::Values("0", "1"));

TEST_F(UpdateActionTest, AnArrivalWhileIdleIsSearchedForThreeSecondsLaterWithoutBlocking) {
  startWith(BasicPackage());
  // The replacement keypad reports 0x6200 and country 0.
  h.bus.unplug(*keypad);
  h.plug(KeypadConfig(kDemoVid, kDemoPid, 0x6200, 0));
  // Dropping earlier waits leaves only those made while handling these events.
  h.clock.clearWaits();

  h.workflow->OnDeviceChange(kArrival);
  h.workflow->OnDeviceChange(kArrival);  // events during the pause fold into one search
  // The removal inside the pause also folds in: one timer waits and the label still shows the old
  // 6102.
  h.workflow->OnDeviceChange(kRemoval);
  EXPECT_EQ(h.timers.pending(), 1u);
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 6102");

  // One millisecond short of the settle time nothing is due. The last millisecond runs the single
  // search.
  h.clock.advance(kArrivalSettleTime - std::chrono::milliseconds(1));
  EXPECT_EQ(h.timers.runDue(), 0);
  h.clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(h.timers.runDue(), 1);
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 6200");
  // Country index 0 maps to the package's first name, International.
  EXPECT_EQ(h.view.textOf(control::kCountryLabel), "Country Code: International");
  EXPECT_FALSE(h.workflow->deviceSearchPending());
  // The window thread never slept; the only waits are the version query's 10 ms spin.
  for (const VirtualClock::Wait& wait : h.clock.waits())
    EXPECT_EQ(wait.kind, VirtualClock::WaitKind::Spin);
}

TEST_F(UpdateActionTest, ARemovalIsSearchedAtOnceAndALaterMissLeavesTheLabels) {
  startWith(BasicPackage());
  h.bus.unplug(*keypad);
  // A removal runs its search at once and schedules no timer. It shows no box and does not close
  // the window.
  h.workflow->OnDeviceChange(kRemoval);
  EXPECT_EQ(h.timers.pending(), 0u);
  EXPECT_FALSE(h.workflow->state().devicePresent);
  EXPECT_THAT(h.view.boxes, IsEmpty());
  EXPECT_FALSE(h.view.closed());
  // The labels keep the last device's version after the miss.
  EXPECT_EQ(h.view.textOf(control::kCurrentVersionLabel), "Current firmware version: 6102");
  h.workflow->OnDeviceChange(0x0007);  // any other event type is no device change of ours
  EXPECT_EQ(h.timers.pending(), 0u);
}

class TwoKeypadsTest : public UpdateActionTest {
 protected:
  void SetUp() override {
    startWith(BasicPackage());
    // Two identical keypads make Update show a device list with one row each.
    second = h.plug(KeypadConfig());
    // The Yes answers the version question that comes before the list.
    h.view.answers = {MessageAnswer::kYes};
  }
  std::shared_ptr<sim::SimDevice> second;
};

TEST_F(TwoKeypadsTest, CancelInTheDeviceListEndsTheActionSilently) {
  // An empty choice stands for Cancel in the list.
  h.view.deviceChoice = std::optional<uint32_t>();
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_EQ(h.view.deviceLists.size(), 1u);
  EXPECT_EQ(h.view.deviceLists[0].size(), 2u);
  EXPECT_FALSE(h.workflow->runInProgress());
  EXPECT_FALSE(h.view.closed());
  EXPECT_THAT(h.view.boxTexts(), ElementsAre("NewVersionAvailableMsg text"));
}

TEST_F(TwoKeypadsTest, OkWithNoDeviceTickedIsTakenAsCancel) {
  // Mask 0x0C ticks only bits 2 and 3, rows past the two devices. Like 0x00, it is treated as a
  // cancel.
  for (uint32_t mask : {0x00u, 0x0Cu}) {  // nothing, or only rows that name no device
    // Each Update asks the version question again, so its answer is queued again on each pass;
    // that gives two lists in all.
    h.view.answers = {MessageAnswer::kYes};
    h.view.deviceChoice = std::optional<uint32_t>(mask);
    h.workflow->OnCommand(control::kUpdate);
    EXPECT_FALSE(h.workflow->runInProgress()) << mask;
  }
  EXPECT_THAT(h.view.log, IsEmpty());
  EXPECT_EQ(h.view.deviceLists.size(), 2u);
}

TEST_F(TwoKeypadsTest, OnlyTheTickedSecondRowIsProgrammed) {
  // Mask 2 sets bit 1, which ticks the second row only.
  h.view.deviceChoice = std::optional<uint32_t>(2);
  h.workflow->OnCommand(control::kUpdate);
  ASSERT_TRUE(h.workflow->runInProgress());
  h.finishRun();
  EXPECT_THAT(h.view.log, ElementsAre("ISPStartMSG text", "ISPSuccessMSG text"));
  EXPECT_TRUE(HoldsImage(*second, h.workflow->state().image));
  EXPECT_FALSE(HoldsImage(*keypad, h.workflow->state().image));
  // The first keypad must not have been touched at all, so none of its reports may begin with
  // 0xAA.
  for (const auto& report : keypad->receivedReports())
    EXPECT_NE(report[0], 0xAA) << "the first keypad was switched into its boot loader";
  // The 250 ms spin is recorded for a run that goes through the device list.
  EXPECT_THAT(h.clock.waits(),
              ::testing::Contains(VirtualClock::Wait{VirtualClock::WaitKind::Spin, 250}));
}

}  // namespace
}  // namespace praxor::testing
