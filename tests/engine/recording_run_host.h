// A RunHost for tests: records every call in order, answers the yes/no question from a script,
// and keeps, with each call, the value the run's UiStateFlags byte held at that moment.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_host.h"

namespace praxor::testing {

struct RunHostEvent {
  enum class Kind { Progress, ReportProgress, OperationName, Question, Message, Finished, Trace };
  Kind kind;
  int value = 0;  // position, percentage, operation code, answer (1 = Yes) or success (1)
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  int uiState = -1;  // the watched UiStateFlags byte at the time of the call; -1 when none
};

class RecordingRunHost : public RunHost {
 public:
  using Kind = RunHostEvent::Kind;

  // Every UiStateFlags value is sampled from here with each call (nullptr: not sampled).
  void watchUiState(const uint8_t* flags) {
    std::lock_guard lock(mutex_);
    uiState_ = flags;
  }
  // Answers to the next questions in turn; once they run out, every question gets `fallback`.
  void scriptAnswers(std::vector<bool> answers, bool fallback = true) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
    fallback_ = fallback;
  }
  // Called after each recorded call, outside the lock (for example to unplug a device mid-run).
  void setOnEvent(std::function<void(const RunHostEvent&)> hook) {
    std::lock_guard lock(mutex_);
    onEvent_ = std::move(hook);
  }

  void SetProgress(int position) override { add(Kind::Progress, position); }
  void ReportProgress(int percentage) override { add(Kind::ReportProgress, percentage); }
  void SetOperationName(int code) override { add(Kind::OperationName, code); }
  bool AskYesNo(std::string_view text, std::string_view caption) override {
    bool answer;
    {
      std::lock_guard lock(mutex_);
      answer = fallback_;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    add(Kind::Question, answer ? 1 : 0, text, caption);
    return answer;
  }
  void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override {
    add(Kind::Message, 0, text, caption, icon);
  }
  void RunFinished(bool success) override { add(Kind::Finished, success ? 1 : 0); }
  void trace(std::string_view line) override { add(Kind::Trace, 0, line); }

  std::vector<RunHostEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RunHostEvent> events(Kind kind) const {
    std::vector<RunHostEvent> out;
    for (const RunHostEvent& e : events())
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // The values of every call of one kind, in order (progress positions, operation codes...).
  std::vector<int> values(Kind kind) const {
    std::vector<int> out;
    for (const RunHostEvent& e : events(kind)) out.push_back(e.value);
    return out;
  }
  std::vector<std::string> texts(Kind kind) const {
    std::vector<std::string> out;
    for (const RunHostEvent& e : events(kind)) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> traces() const { return texts(Kind::Trace); }
  bool traced(std::string_view line) const {
    const std::vector<std::string> lines = traces();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  void add(Kind kind, int value, std::string_view text = {}, std::string_view caption = {},
           MessageIcon icon = MessageIcon::None) {
    RunHostEvent event{kind, value, std::string(text), std::string(caption), icon};
    std::function<void(const RunHostEvent&)> hook;
    {
      std::lock_guard lock(mutex_);
      if (uiState_) event.uiState = *uiState_;
      events_.push_back(event);
      hook = onEvent_;
    }
    if (hook) hook(event);
  }

  mutable std::mutex mutex_;
  std::vector<RunHostEvent> events_;
  std::deque<bool> answers_;
  bool fallback_ = true;
  const uint8_t* uiState_ = nullptr;
  std::function<void(const RunHostEvent&)> onEvent_;
};

}  // namespace praxor::testing
