// A HID backend whose interfaces and answers a test sets up and whose transfers it records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace praxor::testing {

class FakeHidBackend : public HidBackend {
 public:
  struct Transfer {
    enum Kind { Set, Get } kind;
    std::string path;
    std::vector<uint8_t> report;  // what was sent, or what the fetch handed back
    bool operator==(const Transfer&) const = default;
  };

  // What enumerate() lists, in this order.
  std::vector<HidInterfaceInfo> interfaces;
  // Reports (report ID first) that fetches from a path hand back in turn; a short one is
  // followed by whatever the caller's buffer held. With none left a fetch answers zeros.
  std::map<std::string, std::deque<std::vector<uint8_t>>> answers;
  bool failTransfers = false;

  std::vector<Transfer> transfers;
  int enumerations = 0;

  std::vector<HidInterfaceInfo> enumerate() override {
    ++enumerations;
    return interfaces;
  }
  bool setFeature(const std::string& path, std::span<const uint8_t> report) override {
    if (failTransfers) return false;
    transfers.push_back({Transfer::Set, path, {report.begin(), report.end()}});
    return true;
  }
  bool getFeature(const std::string& path, std::span<uint8_t> report) override {
    if (failTransfers) return false;
    std::deque<std::vector<uint8_t>>& queue = answers[path];
    std::vector<uint8_t> answer(report.size(), 0);
    if (!queue.empty()) {
      answer = queue.front();
      queue.pop_front();
    }
    std::copy_n(answer.begin(), std::min(answer.size(), report.size()), report.begin());
    transfers.push_back({Transfer::Get, path, {report.begin(), report.end()}});
    return true;
  }
};

}  // namespace praxor::testing
