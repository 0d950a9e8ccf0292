// The client side of the virtual HID bus: a device simulator serving HID interfaces on a Unix
// stream socket, one JSON request line and one JSON answer line per exchange.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "hid/hid_backend.h"

namespace praxor {

class SocketBackend final : public HidBackend {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  // Far above the longest real answer (an enumeration with a few 4 KiB descriptors).
  static constexpr size_t kDefaultMaxAnswerBytes = 1 << 20;

  // Every exchange opens its own connection to socketPath and must be answered within timeout;
  // an answer line longer than maxAnswerBytes is refused.
  explicit SocketBackend(std::string socketPath,
                         std::chrono::milliseconds timeout = kDefaultTimeout,
                         size_t maxAnswerBytes = kDefaultMaxAnswerBytes);

  // An empty list when the bus cannot be reached or answers anything malformed (lastError says
  // which).
  std::vector<HidInterfaceInfo> enumerate() override;
  bool setFeature(const std::string& path, std::span<const uint8_t> report) override;
  bool getFeature(const std::string& path, std::span<uint8_t> report) override;
  std::string lastError() const override { return lastError_; }

  const std::string& socketPath() const { return socketPath_; }

 private:
  // Sends one request line and returns the answer line, or std::nullopt with lastError_ set.
  std::optional<std::string> exchange(const std::string& request);
  bool fail(std::string text);

  std::string socketPath_;
  std::chrono::milliseconds timeout_;
  size_t maxAnswerBytes_;
  std::string lastError_;
};

}  // namespace praxor
