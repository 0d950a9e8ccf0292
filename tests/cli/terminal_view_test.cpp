// The window's questions answered from the command line or at a terminal, never guessed.
#include "cli/terminal_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/exit_codes.h"
#include "workflow/control_ids.h"

namespace praxor::cli {
namespace {

using ::testing::HasSubstr;

// Each helper fills only one field of ViewAnswers, leaving the rest empty.
ViewAnswers Answer(bool yes) {
  ViewAnswers a;
  a.yesNo = yes;
  return a;
}

ViewAnswers Rows(std::vector<int> rows) {
  ViewAnswers a;
  a.devices = std::move(rows);
  return a;
}

ViewAnswers AllRows() {
  ViewAnswers a;
  a.allDevices = true;
  return a;
}

class TerminalViewTest : public ::testing::Test {
 protected:
  // `input`: what a person types at the terminal; std::nullopt: no terminal at all.
  TerminalView& view(ViewAnswers answers, std::optional<std::string> input = std::nullopt) {
    // A given input string means a terminal is present, even when the string is empty.
    const bool terminal = input.has_value();
    typed_.str(input.value_or(""));
    // Both stream states are cleared because an earlier read to the end of input leaves eof set,
    // and later reads would then fail at once.
    typed_.clear();
    std::cin.clear();
    // The buffer of cin is saved only on the first call, so the destructor restores cin's own
    // buffer and not typed_'s.
    if (!saved_) saved_ = std::cin.rdbuf(typed_.rdbuf());
    // Both streams go to the same sink, and the two terminal flags follow whether input was given.
    out_ =
        std::make_unique<TerminalOutput>(OutputOptions{}, sink_, sink_, false, terminal, terminal);
    view_ = std::make_unique<TerminalView>(*out_, std::move(answers));
    return *view_;
  }
  ~TerminalViewTest() override {
    if (saved_) std::cin.rdbuf(saved_);
    std::fclose(sink_);
  }
  MessageAnswer askVersion(TerminalView& v) {
    return v.ask("Update now?", "Updater", MessageButtons::kYesNo, MessageKind::kPlain);
  }

  std::FILE* sink_ = std::tmpfile();
  std::istringstream typed_;
  std::streambuf* saved_ = nullptr;
  std::unique_ptr<TerminalOutput> out_;
  std::unique_ptr<TerminalView> view_;
};

TEST_F(TerminalViewTest, YesOrNoComesFromTheOptionsOrTheTerminal) {
  EXPECT_EQ(askVersion(view(Answer(true))), MessageAnswer::kYes);
  EXPECT_EQ(askVersion(view(Answer(false))), MessageAnswer::kNo);
  // A No taken from the options marks the view declined but records no refusal.
  EXPECT_TRUE(view_->declined());
  EXPECT_FALSE(view_->refusal());

  EXPECT_EQ(askVersion(view({}, "y\n")), MessageAnswer::kYes);
  EXPECT_EQ(askVersion(view({}, "\n")), MessageAnswer::kNo);  // Enter alone is No
  EXPECT_TRUE(view_->declined());
}

TEST_F(TerminalViewTest, AQuestionNoOneCanAnswerIsRefused) {
  TerminalView& batch = view({});
  // With neither answers nor a terminal the question is answered No and a usage refusal quoting it
  // is kept.
  EXPECT_EQ(askVersion(batch), MessageAnswer::kNo);
  ASSERT_TRUE(batch.refusal());
  EXPECT_EQ(batch.refusal()->exitCode, kExitUsage);
  EXPECT_EQ(batch.refusal()->text, "\"Update now?\" was not answered: give --yes or --no");

  // The end of a terminal's input is no answer either.
  TerminalView& closed = view({}, "");
  // An empty input is the end of input, unlike "\n" above, which reads as No; it ends in a
  // refusal.
  EXPECT_EQ(askVersion(closed), MessageAnswer::kNo);
  EXPECT_TRUE(closed.refusal());

  // "Plugged in now, look again" cannot come from an option: --yes would ask for ever.
  TerminalView& power = view(Answer(true));
  // Even with --yes given, an OK/Cancel question gets Cancel plus a refusal.
  EXPECT_EQ(
      power.ask("Connect the power adapter", "", MessageButtons::kOkCancel, MessageKind::kPlain),
      MessageAnswer::kCancel);
  EXPECT_TRUE(power.refusal());
}

TEST_F(TerminalViewTest, TheIspToolsEmptyVersionQuestionIsTheCommandItself) {
  TerminalView& v = view({});
  // An empty question with Yes/No buttons is answered Yes with no refusal, even with no answers
  // and no terminal.
  EXPECT_EQ(v.ask("", "", MessageButtons::kYesNo, MessageKind::kPlain), MessageAnswer::kYes);
  EXPECT_FALSE(v.refusal());
}

TEST_F(TerminalViewTest, TheDeviceListIsAnsweredByRowNumbers) {
  const std::vector<std::string> rows{"a", "b", "c"};
  // Rows map to bits: rows 0 and 2 give 1 | 4 = 0b101.
  EXPECT_EQ(view(Rows({0, 2})).chooseDevices(rows), 0b101u);
  EXPECT_EQ(view(AllRows()).chooseDevices(rows), 0b111u);
  // Rows past the eighth are never programmed.
  EXPECT_EQ(view(AllRows()).chooseDevices(std::vector<std::string>(10, "x")), 0xFFu);
  // Typed row numbers may come in any order; "2 0" gives the same mask as {0, 2}.
  EXPECT_EQ(view({}, "2 0\n").chooseDevices(rows), 0b101u);
  EXPECT_EQ(view({}, "all\n").chooseDevices(rows), 0b111u);

  // Row 3 is past the last of three rows, so no mask is returned and the refusal uses the
  // no-device code.
  EXPECT_FALSE(view(Rows({3})).chooseDevices(rows));
  EXPECT_EQ(view_->refusal()->exitCode, kExitNoDevice);
  EXPECT_EQ(view_->refusal()->text, "--device 3: 3 devices answer (0 to 2)");

  // With no way to ask, the refusal lists each row as its index and text.
  EXPECT_FALSE(view({}).chooseDevices(rows));
  EXPECT_EQ(view_->refusal()->exitCode, kExitUsage);
  EXPECT_EQ(view_->refusal()->text,
            "3 devices answer (0 a, 1 b, 2 c): choose with --device N or --all");

  EXPECT_FALSE(view({}, "\n").chooseDevices(rows));  // Cancel
  EXPECT_TRUE(view_->declined());
  EXPECT_FALSE(view_->refusal());
}

TEST_F(TerminalViewTest, OnlyAFailedRunColoursTheBarAfterTheHandOver) {
  TerminalView& v = view({});
  // Set while the run is active, the colour is not counted as a failure colour once the run ends;
  // set again after the run, it is.
  v.setProgressColour({144, 8, 8});  // the Update action's own colouring
  v.setRunActive(true);
  v.setRunActive(false);
  EXPECT_FALSE(v.failureColourAfterRun());
  v.setProgressColour({144, 8, 8});
  EXPECT_TRUE(v.failureColourAfterRun());
}

TEST_F(TerminalViewTest, KeepsTheControlsAsTheWindowWould) {
  ViewAnswers answers;
  answers.chipModel = "MCU-A01";
  answers.firmwareFile = "fw.kmf";
  TerminalView& v = view(answers);
  EXPECT_TRUE(v.isEnabled(control::kUpdate));  // controls start enabled
  v.setEnabled(control::kEnableRollingCode, false);
  EXPECT_FALSE(v.isEnabled(control::kEnableRollingCode));
  v.setText(control::kPasswordEdit, "80417263");
  EXPECT_EQ(v.text(control::kPasswordEdit), "80417263");
  EXPECT_EQ(v.chooseChipModel(), "MCU-A01");
  EXPECT_EQ(v.chooseFirmwareFile(FirmwareFileKind::kKmf), "fw.kmf");
  v.showMessage("Can't Find USB HID Device!!", "Error", MessageKind::kPlain);
  // takeMessages hands over the shown messages and empties the list, so a second call returns
  // none.
  const std::vector<TerminalView::Message> shown = v.takeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_TRUE(v.takeMessages().empty());
}

}  // namespace
}  // namespace praxor::cli
