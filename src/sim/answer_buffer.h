// The report a simulated device hands out on the next Get Feature. A device answers by replacing
// it; a slow device's new answer shows only after a delay, a busy boot loader answers "busy" for
// a number of fetches first, and a late acknowledgement reads as zeros a number of times first.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace praxor::sim {

class AnswerBuffer {
 public:
  enum class Kind { Answer, Acknowledge };
  struct Fetched {
    std::vector<uint8_t> payload;
    Kind kind = Kind::Answer;
  };

  explicit AnswerBuffer(size_t payloadLength);

  // Back to a zero report (power-on).
  void clear();
  // `payload` becomes the answer from `readyAt` on; until then fetches read the previous one.
  void put(std::vector<uint8_t> payload, Kind kind, std::chrono::nanoseconds readyAt);
  // The next `fetches` fetches read the newest answer's header with the busy status.
  void answerBusy(uint32_t fetches);
  // The next `fetches` fetches read a zero report.
  void answerNothing(uint32_t fetches);

  Fetched fetch(std::chrono::nanoseconds now);

 private:
  size_t length_;
  Fetched visible_;
  std::optional<Fetched> pending_;
  std::chrono::nanoseconds readyAt_{0};
  uint32_t busyFetches_ = 0;
  uint32_t emptyFetches_ = 0;
};

}  // namespace praxor::sim
