// A View for tests: keeps every control's state, records what the window showed in order, and
// answers message boxes, the device list and the file dialogs from a script.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workflow/view.h"

namespace praxor::testing {

class ScriptedView : public View {
 public:
  struct Box {
    std::string text;
    std::string caption;
    MessageKind kind = MessageKind::kPlain;
    std::optional<MessageButtons> buttons;  // unset: an OK box
    bool operator==(const Box&) const = default;
  };

  // ---- the script ----
  // Answers to the next questions in turn; when they run out, No or Cancel.
  std::deque<MessageAnswer> answers;
  // The device list's result (std::nullopt: Cancel); unset: every row stays ticked.
  std::optional<std::optional<uint32_t>> deviceChoice;
  std::deque<std::optional<std::string>> chipChoices;
  std::deque<std::optional<std::string>> fileChoices;
  // Called with every question before it is answered, e.g. to unplug a device meanwhile.
  std::function<void(const Box&)> onAsk;

  // ---- what was shown ----
  std::map<int, std::string> texts;
  std::map<int, std::vector<std::string>> textHistory;
  std::map<int, bool> enabled;  // controls never set read as enabled
  std::map<int, bool> visible;  // controls never set read as visible
  std::map<int, bool> checked;
  std::map<int, int> maxLength;
  std::map<int, Rgb> textColours;
  int progress = -1;
  std::vector<int> progressHistory;
  std::optional<Rgb> progressColour;
  std::vector<std::string> log;
  std::string windowTitle;
  std::optional<WindowLook> look;
  std::vector<Box> boxes;  // OK boxes and questions, in order
  std::vector<std::vector<std::string>> deviceLists;
  std::vector<FirmwareFileKind> fileDialogs;
  int closeCalls = 0;

  bool closed() const { return closeCalls > 0; }
  std::string textOf(int control) const {
    const auto it = texts.find(control);
    return it == texts.end() ? std::string() : it->second;
  }
  bool isVisible(int control) const {
    const auto it = visible.find(control);
    return it == visible.end() || it->second;
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const Box& box : boxes) out.push_back(box.text);
    return out;
  }

  // ---- View ----
  void showMessage(std::string text, std::string caption, MessageKind kind) override {
    boxes.push_back({std::move(text), std::move(caption), kind, std::nullopt});
  }
  void setText(int control, const std::string& text) override {
    texts[control] = text;
    textHistory[control].push_back(text);
  }
  std::string text(int control) const override { return textOf(control); }
  void setEnabled(int control, bool on) override { enabled[control] = on; }
  bool isEnabled(int control) const override {
    const auto it = enabled.find(control);
    return it == enabled.end() || it->second;
  }
  void setVisible(int control, bool on) override { visible[control] = on; }
  void setChecked(int control, bool on) override { checked[control] = on; }
  bool isChecked(int control) const override {
    const auto it = checked.find(control);
    return it != checked.end() && it->second;
  }
  void setMaxLength(int control, int characters) override { maxLength[control] = characters; }
  void setTextColour(int control, Rgb colour) override { textColours[control] = colour; }
  void setProgress(int position) override {
    progress = position;
    progressHistory.push_back(position);
  }
  void setProgressColour(Rgb colour) override { progressColour = colour; }
  void appendLog(const std::string& line) override { log.push_back(line); }
  void setWindowTitle(const std::string& title) override { windowTitle = title; }
  void applyLook(const WindowLook& l) override { look = l; }
  void closeWindow() override { ++closeCalls; }

  MessageAnswer ask(const std::string& text, const std::string& caption, MessageButtons buttons,
                    MessageKind kind) override {
    boxes.push_back({text, caption, kind, buttons});
    if (onAsk) onAsk(boxes.back());
    if (!answers.empty()) {
      const MessageAnswer answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kCancel;
  }
  std::optional<uint32_t> chooseDevices(const std::vector<std::string>& names) override {
    deviceLists.push_back(names);
    if (deviceChoice) return *deviceChoice;
    return names.size() >= 8 ? 0xFFu : (1u << names.size()) - 1;
  }
  std::optional<std::string> chooseChipModel() override { return next(chipChoices); }
  std::optional<std::string> chooseFirmwareFile(FirmwareFileKind kind) override {
    fileDialogs.push_back(kind);
    return next(fileChoices);
  }

 private:
  static std::optional<std::string> next(std::deque<std::optional<std::string>>& choices) {
    if (choices.empty()) return std::nullopt;
    std::optional<std::string> choice = std::move(choices.front());
    choices.pop_front();
    return choice;
  }
};

}  // namespace praxor::testing
