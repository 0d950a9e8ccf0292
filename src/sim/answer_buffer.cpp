/*
 * Holds one fixed-length report for fetch to hand out. put stages a payload as pending, and fetch
 * makes it visible once the clock reaches its ready time. The busy counter, then the empty
 * counter, override what fetch returns for that many fetches, one fetch each.
 */
#include "sim/answer_buffer.h"

#include <algorithm>

#include "sim/boot_loader.h"

namespace praxor::sim {

AnswerBuffer::AnswerBuffer(size_t payloadLength) : length_(payloadLength) {
  clear();
}

void AnswerBuffer::clear() {
  visible_ = Fetched{std::vector<uint8_t>(length_, 0), Kind::Answer};
  pending_.reset();
  busyFetches_ = 0;
  emptyFetches_ = 0;
}

void AnswerBuffer::put(std::vector<uint8_t> payload, Kind kind, std::chrono::nanoseconds readyAt) {
  // Pads with zeros or cuts, so every fetched payload has the length given to the constructor.
  payload.resize(length_);
  pending_ = Fetched{std::move(payload), kind};
  readyAt_ = readyAt;
  // A new answer ends whatever the previous one was still doing.
  busyFetches_ = 0;
  emptyFetches_ = 0;
}

void AnswerBuffer::answerBusy(uint32_t fetches) {
  busyFetches_ = fetches;
}
void AnswerBuffer::answerNothing(uint32_t fetches) {
  emptyFetches_ = fetches;
}

AnswerBuffer::Fetched AnswerBuffer::fetch(std::chrono::nanoseconds now) {
  if (pending_ && now >= readyAt_) {
    visible_ = std::move(*pending_);
    pending_.reset();
  }
  if (busyFetches_ > 0) {
    --busyFetches_;
    Fetched busy{std::vector<uint8_t>(length_, 0), Kind::Answer};
    // A busy reply copies bytes 0-3 from the staged answer even before it is ready, falling back
    // to the visible one. Bytes 4-7 take kStatusBusy, least significant byte first.
    const std::vector<uint8_t>& newest = pending_ ? pending_->payload : visible_.payload;
    std::copy_n(newest.begin(), std::min<size_t>(4, length_), busy.payload.begin());
    for (size_t i = 4; i < std::min<size_t>(8, length_); ++i)
      busy.payload[i] = static_cast<uint8_t>(kStatusBusy >> (8 * (i - 4)));
    return busy;
  }
  if (emptyFetches_ > 0) {
    --emptyFetches_;
    return Fetched{std::vector<uint8_t>(length_, 0), Kind::Answer};
  }
  return visible_;
}

}  // namespace praxor::sim
