// How a programming run talks to whichever front end runs it (window, terminal, test). Every
// call is made on the worker thread and returns only when the front end has handled it, so a
// question waits for its answer exactly as a modal message box would.
#pragma once

#include <string_view>

#include "platform/trace.h"

namespace praxor {

enum class MessageIcon { None, Stop, Exclamation, Question };

// Operation names of the operation label; codes 4 to 7 leave the text unchanged.
inline constexpr std::string_view kOperationNames[4] = {"Chip Erasing", "Programming",
                                                        "ISP Program", "Data Verifying"};

class RunHost : public TraceSink {
 public:
  // The progress bar's position (0..100), set directly by most sequences.
  virtual void SetProgress(int position) = 0;
  // The 32-bit sequence reports progress to the window instead, which also updates its
  // progress text ("%s %d%%").
  virtual void ReportProgress(int percentage) = 0;
  // Operation label text by code (see kOperationNames).
  virtual void SetOperationName(int code) = 0;
  // A Yes/No question (the crystal check). True for Yes.
  virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
  // A message box with an OK button ("Return Boot Mode Failed!!", "Program Failed!!").
  virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
  // Posted exactly once at the end of a run.
  virtual void RunFinished(bool success) = 0;
};

}  // namespace praxor
