// The main window as a terminal sees it: the workflow's controls are kept as plain values, the
// window's questions are answered from the command line (--chip, FILE, --yes / --no, --device /
// --all) or asked on the terminal, and the run's progress goes to the terminal's bar.
//
// Nothing is guessed: a question that neither an option nor a person at a terminal can answer is
// refused (No, Cancel) and remembered, so the command can say which option was missing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/terminal_output.h"
#include "workflow/view.h"

namespace praxor::cli {

// What the command line says in place of the person at the window.
struct ViewAnswers {
  std::optional<bool> yesNo;  // --yes / --no
  std::optional<std::string> chipModel;
  std::optional<std::string> firmwareFile;
  std::vector<int> devices;  // --device N: rows of the device list
  bool allDevices = false;   // --all
};

class TerminalView final : public View {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageKind kind;
  };

  TerminalView(TerminalOutput& out, ViewAnswers answers);

  // ---- View ----
  void setText(int control, const std::string& text) override;
  std::string text(int control) const override;
  void setEnabled(int control, bool enabled) override;
  bool isEnabled(int control) const override;
  void setVisible(int control, bool visible) override;
  void setChecked(int control, bool checked) override;
  bool isChecked(int control) const override;
  void setMaxLength(int, int) override {}
  void setTextColour(int, Rgb) override {}
  void setProgress(int position) override;
  void setProgressColour(Rgb colour) override;
  void appendLog(const std::string& line) override;
  void setWindowTitle(const std::string& title) override { title_ = title; }
  void applyLook(const WindowLook& look) override { customised_ = look.customised; }
  void closeWindow() override { closed_ = true; }
  MessageAnswer ask(const std::string& text, const std::string& caption, MessageButtons buttons,
                    MessageKind kind) override;
  std::optional<uint32_t> chooseDevices(const std::vector<std::string>& names) override;
  std::optional<std::string> chooseChipModel() override;
  std::optional<std::string> chooseFirmwareFile(FirmwareFileKind kind) override;
  void showMessage(std::string text, std::string caption, MessageKind kind) override;

  // ---- the command's side ----
  // From the hand-over to the worker to the end of the run: progress and operation names go to
  // the terminal, messages are printed as lines as they come.
  void setRunActive(bool active);
  bool runActive() const { return runActive_; }
  // Called when a question of an active run is answered No or left unanswered (either ends that
  // device's run), with a line that says which.
  std::function<void(const std::string& why)> onRunQuestionNo;

  // Messages shown since the last call, oldest first (those of an active run were printed).
  std::vector<Message> takeMessages();
  const std::vector<std::string>& log() const { return log_; }
  const std::string& title() const { return title_; }
  bool closed() const { return closed_; }
  // The failure colour was given to the progress bar after the run was handed over.
  bool failureColourAfterRun() const { return failureColourAfterRun_; }

  // A question no one could answer (the run must not guess), with the option that answers it,
  // or a device choice naming a device that is not there; and the exit code it calls for.
  struct Refusal {
    std::string text;
    int exitCode;
  };
  const std::optional<Refusal>& refusal() const { return refusal_; }
  // A question was answered No (by --no or at the terminal).
  bool declined() const { return declined_; }
  // The rows ticked in the device list, when it was shown and answered.
  const std::optional<uint32_t>& deviceMask() const { return deviceMask_; }
  // The device list's rows when it was shown.
  const std::vector<std::string>& deviceRows() const { return deviceRows_; }

 private:
  std::optional<bool> askYesNo(const std::string& text, const std::string& caption);
  std::optional<uint32_t> askDevices(const std::vector<std::string>& names);

  TerminalOutput& out_;
  ViewAnswers answers_;
  std::map<int, std::string> texts_;
  std::map<int, bool> enabled_;
  std::map<int, bool> visible_;
  std::map<int, bool> checked_;
  std::vector<Message> messages_;
  std::vector<std::string> log_;
  std::string title_;
  bool customised_ = false;
  bool closed_ = false;
  bool runActive_ = false;
  bool runHandedOver_ = false;
  bool failureColourAfterRun_ = false;
  std::optional<Refusal> refusal_;
  bool declined_ = false;
  std::optional<uint32_t> deviceMask_;
  std::vector<std::string> deviceRows_;
};

// The mask of the device list for rows `rows` of a list of `count` rows: bit i for row i, rows
// 0..7 only. std::nullopt and *error for a row that is not in the list.
std::optional<uint32_t> DeviceMaskFor(const std::vector<int>& rows, size_t count,
                                      std::string* error);

}  // namespace praxor::cli
