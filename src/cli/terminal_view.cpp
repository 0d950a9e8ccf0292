/*
 * Stands in for the update window when the workflow runs from a terminal. Control texts, states
 * and log lines are kept in maps and vectors, and only the operation label and the progress are
 * passed on to TerminalOutput while a run is active. Questions are answered first from the
 * command's options in ViewAnswers, then by asking when stdin and stderr are terminals; otherwise
 * the view records a refusal with its exit code. setRunActive(true) starts the progress output and
 * marks the run as handed over, and messages shown outside a run wait in a queue until
 * takeMessages.
 */
#include "cli/terminal_view.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli/exit_codes.h"
#include "engine/isp_run_record.h"
#include "workflow/control_ids.h"

namespace praxor::cli {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RowList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(i) + " " + names[i];
  }
  return text;
}

}  // namespace

// Turns device rows into a selection bit mask, so rows {0, 2} of 3 devices give 0b101. A row
// outside the answering devices is reported before a row beyond kMaxSelectableDevices. A repeated
// row sets its bit only once, and no rows at all give 0.
std::optional<uint32_t> DeviceMaskFor(const std::vector<int>& rows, size_t count,
                                      std::string* error) {
  uint32_t mask = 0;
  for (int row : rows) {
    if (row < 0 || static_cast<size_t>(row) >= count) {
      *error = "--device " + std::to_string(row) + ": " + std::to_string(count) +
               (count == 1 ? " device answers (0)"
                           : " devices answer (0 to " + std::to_string(count - 1) + ")");
      return std::nullopt;
    }
    if (row >= kMaxSelectableDevices) {
      *error = "--device " + std::to_string(row) + ": a run takes devices 0 to " +
               std::to_string(kMaxSelectableDevices - 1) + " only";
      return std::nullopt;
    }
    mask |= 1u << row;
  }
  return mask;
}

TerminalView::TerminalView(TerminalOutput& out, ViewAnswers answers)
    : out_(out), answers_(std::move(answers)) {}

void TerminalView::setText(int control, const std::string& text) {
  texts_[control] = text;
  if (control == control::kOperationLabel && runActive_) out_.operation(text);
}

std::string TerminalView::text(int control) const {
  const auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

void TerminalView::setEnabled(int control, bool enabled) {
  enabled_[control] = enabled;
}

// A control never set counts as enabled, while isChecked treats a control never set as unchecked.
bool TerminalView::isEnabled(int control) const {
  const auto it = enabled_.find(control);
  return it == enabled_.end() || it->second;
}

void TerminalView::setVisible(int control, bool visible) {
  visible_[control] = visible;
}

void TerminalView::setChecked(int control, bool checked) {
  checked_[control] = checked;
}

bool TerminalView::isChecked(int control) const {
  const auto it = checked_.find(control);
  return it != checked_.end() && it->second;
}

void TerminalView::setProgress(int position) {
  if (runActive_) out_.progress(position);
}

// The colour itself is dropped; the view keeps only whether the bar was coloured after the run was
// handed over.
void TerminalView::setProgressColour(Rgb) {
  // The Update action colours the bar before the run; after the hand-over only a failed run
  // does.
  if (runHandedOver_) failureColourAfterRun_ = true;
}

void TerminalView::appendLog(const std::string& line) {
  log_.push_back(line);
}

void TerminalView::setRunActive(bool active) {
  runActive_ = active;
  if (active) {
    // This stays true after the run ends, so a colour set afterwards still counts as the failure
    // colour.
    runHandedOver_ = true;
    out_.beginProgress();
  } else {
    out_.endProgress();
  }
}

void TerminalView::showMessage(std::string text, std::string caption, MessageKind kind) {
  if (runActive_) {
    // Part of the run's story, like the window's boxes; the one error line comes at the end.
    out_.line(caption.empty() || caption == text ? text : caption + ": " + text);
    return;
  }
  // Outside a run nothing is printed here; the caller collects these messages with takeMessages.
  messages_.push_back({std::move(text), std::move(caption), kind});
}

std::vector<TerminalView::Message> TerminalView::takeMessages() {
  std::vector<Message> taken;
  // The swap leaves messages_ empty, so each message is taken only once.
  taken.swap(messages_);
  return taken;
}

MessageAnswer TerminalView::ask(const std::string& text, const std::string& caption,
                                MessageButtons buttons, MessageKind) {
  if (buttons == MessageButtons::kOkCancel) {
    // The mains-power box: OK means "it is plugged in now, look again", which only a person can
    // say; answering it from an option would ask the same question for ever.
    if (out_.interactive()) {
      const std::optional<std::string> reply =
          out_.prompt(OneLine(text) + " [Enter: OK, c: Cancel] ");
      // Any reply but "c" after trimming and lower-casing means OK, a bare Enter included; the end
      // of input gives no reply and counts as Cancel.
      if (reply && Lower(Trimmed(*reply)) != "c") return MessageAnswer::kOk;
      declined_ = true;
      return MessageAnswer::kCancel;
    }
    refusal_ = Refusal{"\"" + OneLine(text) + "\" needs someone at a terminal", kExitUsage};
    return MessageAnswer::kCancel;
  }
  // The ISP tool asks the version question with no text at all before every run: there is
  // nothing to put to anyone, and the command that asked for the run has answered it.
  if (text.empty() && !runActive_) return MessageAnswer::kYes;
  const std::optional<bool> yes = askYesNo(text, caption);
  if (yes && *yes) return MessageAnswer::kYes;
  // std::nullopt means there was no --yes or --no and no one to ask, which refuses with a usage
  // exit code. An explicit No only marks the question as declined, and both cases return kNo.
  if (!yes)
    refusal_ =
        Refusal{"\"" + OneLine(text) + "\" was not answered: give --yes or --no", kExitUsage};
  else
    declined_ = true;
  if (runActive_ && onRunQuestionNo)
    onRunQuestionNo((yes ? "answered No: " : "not answered: ") + OneLine(text));
  return MessageAnswer::kNo;
}

std::optional<bool> TerminalView::askYesNo(const std::string& text, const std::string& caption) {
  const std::string question = OneLine(text);
  // An answer given by option is printed with its question, so a log shows what was decided for
  // it.
  if (answers_.yesNo) {
    out_.line(question + " " + (*answers_.yesNo ? "yes (--yes)" : "no (--no)"));
    return answers_.yesNo;
  }
  if (!out_.interactive()) return std::nullopt;
  const std::string head = caption.empty() ? "" : OneLine(caption) + ": ";
  const std::optional<std::string> reply = out_.prompt(head + question + " [y/N] ");
  if (!reply) return std::nullopt;
  const std::string answer = Lower(Trimmed(*reply));
  // Only "y" or "yes" agree; an empty line or any other word means No, as the [y/N] prompt offers.
  return answer == "y" || answer == "yes";
}

std::optional<uint32_t> TerminalView::chooseDevices(const std::vector<std::string>& names) {
  deviceRows_ = names;
  deviceMask_ = askDevices(names);
  return deviceMask_;
}

std::optional<uint32_t> TerminalView::askDevices(const std::vector<std::string>& names) {
  std::vector<int> rows = answers_.devices;
  // --all wins over any --device rows and takes at most the first kMaxSelectableDevices rows.
  if (answers_.allDevices) {
    rows.clear();
    for (size_t i = 0; i < names.size() && i < kMaxSelectableDevices; ++i)
      rows.push_back(static_cast<int>(i));
  } else if (rows.empty()) {
    if (!out_.interactive()) {
      refusal_ = Refusal{std::to_string(names.size()) + " devices answer (" + RowList(names) +
                             "): choose with --device N or --all",
                         kExitUsage};
      return std::nullopt;
    }
    for (size_t i = 0; i < names.size(); ++i) out_.line("  " + std::to_string(i) + "  " + names[i]);
    const std::optional<std::string> reply =
        out_.prompt("Devices to program (numbers, \"all\", or Enter to cancel): ");
    const std::string answer = reply ? Lower(Trimmed(*reply)) : std::string();
    if (answer.empty()) {
      declined_ = true;
      return std::nullopt;
    }
    if (answer == "all") {
      for (size_t i = 0; i < names.size() && i < kMaxSelectableDevices; ++i)
        rows.push_back(static_cast<int>(i));
    } else {
      // Rows are read as numbers separated by whitespace: "0 2" gives {0, 2}, while "0,2" stops at
      // the comma before the end of the text and is refused.
      std::istringstream words(answer);
      int row;
      while (words >> row) rows.push_back(row);
      if (!words.eof() || rows.empty()) {
        refusal_ = Refusal{"not a list of device numbers: \"" + answer + "\"", kExitUsage};
        return std::nullopt;
      }
    }
  }
  std::string error;
  const std::optional<uint32_t> mask = DeviceMaskFor(rows, names.size(), &error);
  // A row that no device answers to gives kExitNoDevice, not the usage exit code that the other
  // refusals here use.
  if (!mask) refusal_ = Refusal{error, kExitNoDevice};
  return mask;
}

std::optional<std::string> TerminalView::chooseChipModel() {
  return answers_.chipModel;
}

// Like chooseChipModel, this comes only from the command's options, and no one is asked.
std::optional<std::string> TerminalView::chooseFirmwareFile(FirmwareFileKind) {
  return answers_.firmwareFile;
}

}  // namespace praxor::cli
