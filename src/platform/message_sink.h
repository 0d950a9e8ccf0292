// How the core tells the user something: a message box in the window, a line on stderr in the
// CLI, a recorder in tests. The core chooses the text and caption; the front end only shows them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace praxor {

// The icon of the message: none, information, warning (exclamation) or error.
enum class MessageKind { kPlain, kInformation, kWarning, kError };

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // An empty caption means the application's own title. Every message has an OK button only.
  virtual void showMessage(std::string text, std::string caption, MessageKind kind) = 0;
};

// Drops every message (a process with no one to tell).
class NullMessageSink final : public MessageSink {
 public:
  void showMessage(std::string, std::string, MessageKind) override {}
};

// Keeps every message, for tests and for front ends that show them later.
class RecordingMessageSink final : public MessageSink {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageKind kind;
    bool operator==(const Message&) const = default;
  };

  void showMessage(std::string text, std::string caption, MessageKind kind) override {
    messages.push_back({std::move(text), std::move(caption), kind});
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Message& m : messages) out.push_back(m.text);
    return out;
  }

  std::vector<Message> messages;
};

}  // namespace praxor
