// A bare virtual-bus client for tests: one connection, JSON lines out and in, every read bounded.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hid/unique_fd.h"

namespace praxor::sim::testing {

// The next line from fd (a socket or a pipe), kept apart from what follows it in `buffer`;
// std::nullopt when none is complete within the timeout or the other end closed.
inline std::optional<std::string> ReadLine(int fd, std::string& buffer,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

class LineClient {
 public:
  explicit LineClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      fd_.reset();
  }

  bool connected() const { return static_cast<bool>(fd_); }

  bool sendRaw(const std::string& text) {
    return ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
  }

  // std::nullopt when nothing complete arrives in time or the server closed the connection.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return ReadLine(fd_.get(), buffer_, timeout);
  }

  // One request line, one answer line parsed (null when none came or it was no JSON).
  nlohmann::json request(const std::string& line) {
    if (!sendRaw(line + "\n")) return nullptr;
    const std::optional<std::string> answer = readLine();
    if (!answer) return nullptr;
    nlohmann::json j = nlohmann::json::parse(*answer, nullptr, false);
    return j.is_discarded() ? nlohmann::json(nullptr) : j;
  }

 private:
  UniqueFd fd_;
  std::string buffer_;
};

}  // namespace praxor::sim::testing
