// What the update workflow needs from a main window. The presenter decides everything and names
// controls by their identifiers (control_ids.h); a View only shows and answers: the Qt window is
// one, the command-line tool another, tests script one. Every call is made on the thread that
// owns the View (the window thread); none may call back into the presenter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ui_settings.h"
#include "platform/message_sink.h"

namespace praxor {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class MessageButtons { kOkCancel, kYesNo };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

// The file dialogs of the Load File action: "*.KMF" for the KMF chips, "*.hex;*.bin" otherwise.
enum class FirmwareFileKind { kKmf, kHexOrBin };

// What the window draws from the settings once, after they are read: colours and font size of
// the status message, the bitmaps, and which form the window takes.
struct WindowLook {
  bool customised = false;
  Rgb statusColour;
  int32_t statusFontSize = 0;
  UiBitmaps bitmaps;
};

// A View also shows the plain OK message boxes of the core (MessageSink::showMessage): an empty
// caption there means the application's own title.
class View : public MessageSink {
 public:
  // ---- controls ----
  virtual void setText(int control, const std::string& text) = 0;
  // The text a control shows now (what the user typed into an edit box).
  virtual std::string text(int control) const = 0;
  virtual void setEnabled(int control, bool enabled) = 0;
  virtual bool isEnabled(int control) const = 0;
  virtual void setVisible(int control, bool visible) = 0;
  // Check boxes and radio buttons.
  virtual void setChecked(int control, bool checked) = 0;
  virtual bool isChecked(int control) const = 0;
  // Longest text an edit box takes.
  virtual void setMaxLength(int control, int characters) = 0;
  // Text colour; for the owner-drawn buttons the colour of the normal and the hover state.
  virtual void setTextColour(int control, Rgb colour) = 0;

  // ---- the progress bar (1008) and the log list (1009) ----
  virtual void setProgress(int position) = 0;
  virtual void setProgressColour(Rgb colour) = 0;
  // Appends a line and selects it.
  virtual void appendLog(const std::string& line) = 0;

  // ---- the window ----
  virtual void setWindowTitle(const std::string& title) = 0;
  virtual void applyLook(const WindowLook& look) = 0;
  // Ends the window (the modal loop returns). The presenter calls it once.
  virtual void closeWindow() = 0;

  // ---- modal questions; each returns once the user answered ----
  virtual MessageAnswer ask(const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageKind kind) = 0;
  // The device list: one row per name, every row ticked at first. The mask of ticked rows (bit i
  // for row i, rows 0..7 only) after OK; std::nullopt after Cancel.
  virtual std::optional<uint32_t> chooseDevices(const std::vector<std::string>& names) = 0;
  // The chip list; std::nullopt after Cancel.
  virtual std::optional<std::string> chooseChipModel() = 0;
  // A file-open dialog; std::nullopt when cancelled.
  virtual std::optional<std::string> chooseFirmwareFile(FirmwareFileKind kind) = 0;
};

}  // namespace praxor
