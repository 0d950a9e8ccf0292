#include "hid/report_descriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace praxor {
namespace {

// Bounds that keep a hostile descriptor from costing more than a few kilobytes of state. They are
// far above anything a real device uses (the kernel itself refuses report sizes above 256 bits).
constexpr size_t kMaxPushDepth = 16;
constexpr size_t kMaxCollectionDepth = 64;
constexpr uint32_t kMaxReportSize = 256;     // bits per field
constexpr uint32_t kMaxReportCount = 65535;  // fields per main item
// The byte length, report-ID byte included, must fit the 16-bit fields of HidCaps.
constexpr uint64_t kMaxReportBits = uint64_t{65534} * 8;

enum ReportKind { kInput, kOutput, kFeature, kReportKinds };
constexpr const char* kKindNames[kReportKinds] = {"input", "output", "feature"};

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Main item tags.
constexpr uint8_t kInputTag = 0x8;
constexpr uint8_t kOutputTag = 0x9;
constexpr uint8_t kFeatureTag = 0xB;
constexpr uint8_t kCollectionTag = 0xA;
constexpr uint8_t kEndCollectionTag = 0xC;
// Global item tags.
constexpr uint8_t kUsagePageTag = 0x0;
constexpr uint8_t kReportSizeTag = 0x7;
constexpr uint8_t kReportIdTag = 0x8;
constexpr uint8_t kReportCountTag = 0x9;
constexpr uint8_t kPushTag = 0xA;
constexpr uint8_t kPopTag = 0xB;
// Local item tags.
constexpr uint8_t kUsageTag = 0x0;
constexpr uint8_t kUsageMinimumTag = 0x1;
constexpr uint8_t kUsageMaximumTag = 0x2;

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint32_t kApplicationCollection = 0x01;
// Bits of the Input / Output / Feature data.
constexpr uint32_t kConstantBit = 0x01;
constexpr uint32_t kVariableBit = 0x02;

struct GlobalState {
  uint16_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

// What the local items since the last main item said about usages.
struct LocalState {
  size_t usageEntries = 0;  // each Usage and each Usage Minimum/Maximum range counts once
  bool haveFirstUsage = false;
  bool firstUsageExtended = false;  // a 4-byte usage carries its own page in the high half
  uint32_t firstUsage = 0;
};

struct Report {
  bool present = false;
  uint64_t bits = 0;
};

class Parser {
 public:
  explicit Parser(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::optional<HidCaps> run(std::string* error) {
    if (bytes_.empty()) return fail(error, "the report descriptor is empty");
    while (pos_ < bytes_.size()) {
      if (!item()) return fail(error, error_);
    }
    if (!collections_.empty())
      return fail(error, at(collections_.back(), "Collection is never closed"));
    if (usesReportIds_ && firstUnnumberedItem_)
      return fail(error, at(*firstUnnumberedItem_,
                            "report item has no Report ID although the descriptor numbers its "
                            "reports (report ID 0 is reserved)"));
    caps_.inputReportByteLength = byteLength(kInput);
    caps_.outputReportByteLength = byteLength(kOutput);
    caps_.featureReportByteLength = byteLength(kFeature);
    if (!caps_.topLevelCollections.empty()) caps_.topLevel = caps_.topLevelCollections.front();
    return caps_;
  }

 private:
  static std::optional<HidCaps> fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return std::nullopt;
  }

  static std::string at(size_t offset, const std::string& text) {
    return "report descriptor byte " + std::to_string(offset) + ": " + text;
  }

  bool bad(const std::string& text) {
    error_ = at(itemStart_, text);
    return false;
  }

  // Reads and applies the item at pos_.
  bool item() {
    itemStart_ = pos_;
    const uint8_t prefix = bytes_[pos_];
    const size_t left = bytes_.size() - pos_ - 1;
    if (prefix == kLongItemPrefix) {
      // No long items are defined; they are skipped whole.
      if (left < 2 || left - 2 < bytes_[pos_ + 1])
        return bad("long item runs past the end of the descriptor");
      pos_ += 3 + size_t{bytes_[pos_ + 1]};
      return true;
    }
    const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    const auto type = static_cast<ItemType>((prefix >> 2) & 0x03);
    const uint8_t tag = prefix >> 4;
    if (left < size) return bad("item runs past the end of the descriptor");
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= uint32_t{bytes_[pos_ + 1 + i]} << (8 * i);
    pos_ += 1 + size;
    switch (type) {
      case kMain:
        return mainItem(tag, value);
      case kGlobal:
        return globalItem(tag, value);
      case kLocal:
        return localItem(tag, value, size);
      case kReserved:
        break;
    }
    return bad("item of the reserved type");
  }

  bool mainItem(uint8_t tag, uint32_t value) {
    bool ok = true;
    switch (tag) {
      case kInputTag:
        ok = dataItem(kInput, value);
        break;
      case kOutputTag:
        ok = dataItem(kOutput, value);
        break;
      case kFeatureTag:
        ok = dataItem(kFeature, value);
        break;
      case kCollectionTag:
        ok = collection(value);
        break;
      case kEndCollectionTag:
        if (collections_.empty()) return bad("End Collection without a Collection");
        collections_.pop_back();
        break;
      default:
        break;  // reserved main items carry no data
    }
    local_ = LocalState{};
    return ok;
  }

  bool collection(uint32_t type) {
    if (collections_.size() >= kMaxCollectionDepth)
      return bad("collections nested deeper than " + std::to_string(kMaxCollectionDepth));
    if (collections_.empty() && type == kApplicationCollection)
      caps_.topLevelCollections.push_back(firstUsage());
    collections_.push_back(itemStart_);
    return true;
  }

  bool dataItem(ReportKind kind, uint32_t flags) {
    if (global_.reportId == 0 && !firstUnnumberedItem_) firstUnnumberedItem_ = itemStart_;
    Report& report = reports_[kind][global_.reportId];
    report.present = true;
    report.bits += uint64_t{global_.reportSize} * global_.reportCount;
    if (report.bits > kMaxReportBits)
      return bad(std::string(kKindNames[kind]) + " report " + std::to_string(global_.reportId) +
                 " is longer than " + std::to_string(kMaxReportBits / 8) + " bytes");
    // Constant fields are padding; fields that carry no data make no capability either.
    if (kind != kFeature || (flags & kConstantBit) || global_.reportCount == 0 ||
        global_.reportSize == 0)
      return true;
    const size_t caps = local_.usageEntries > 0 ? local_.usageEntries : 1;
    const bool button = !(flags & kVariableBit) || global_.reportSize == 1;
    if (button) {
      addCount(caps_.numberFeatureButtonCaps, caps);
    } else {
      if (caps_.numberFeatureValueCaps == 0) caps_.firstFeatureValueReportId = global_.reportId;
      addCount(caps_.numberFeatureValueCaps, caps);
    }
    return true;
  }

  bool globalItem(uint8_t tag, uint32_t value) {
    switch (tag) {
      case kUsagePageTag:
        global_.usagePage = static_cast<uint16_t>(value);
        return true;
      case kReportSizeTag:
        if (value > kMaxReportSize)
          return bad("Report Size " + std::to_string(value) + " is above " +
                     std::to_string(kMaxReportSize) + " bits");
        global_.reportSize = value;
        return true;
      case kReportIdTag:
        if (value == 0) return bad("Report ID 0 is reserved");
        if (value > 0xFF) return bad("Report ID " + std::to_string(value) + " is above 255");
        global_.reportId = static_cast<uint8_t>(value);
        usesReportIds_ = true;
        return true;
      case kReportCountTag:
        if (value > kMaxReportCount)
          return bad("Report Count " + std::to_string(value) + " is above " +
                     std::to_string(kMaxReportCount));
        global_.reportCount = value;
        return true;
      case kPushTag:
        if (stack_.size() >= kMaxPushDepth)
          return bad("Push nested deeper than " + std::to_string(kMaxPushDepth));
        stack_.push_back(global_);
        return true;
      case kPopTag:
        if (stack_.empty()) return bad("Pop without a Push");
        global_ = stack_.back();
        stack_.pop_back();
        return true;
      default:
        // Logical and physical extents, unit and exponent: valid, and of no use here.
        if (tag <= 0x6) return true;
        return bad("unknown global item");
    }
  }

  bool localItem(uint8_t tag, uint32_t value, size_t size) {
    if (tag == kUsageTag || tag == kUsageMinimumTag) {
      if (!local_.haveFirstUsage) {
        local_.haveFirstUsage = true;
        local_.firstUsageExtended = size == 4;
        local_.firstUsage = value;
      }
    }
    // A range counts once, at its maximum.
    if (tag == kUsageTag || tag == kUsageMaximumTag) ++local_.usageEntries;
    return true;  // designators, strings and delimiters do not change the numbers
  }

  // The first usage of the main item being closed; a short usage takes the current page.
  HidUsage firstUsage() const {
    if (!local_.haveFirstUsage) return {global_.usagePage, 0};
    if (local_.firstUsageExtended)
      return {static_cast<uint16_t>(local_.firstUsage >> 16),
              static_cast<uint16_t>(local_.firstUsage & 0xFFFF)};
    return {global_.usagePage, static_cast<uint16_t>(local_.firstUsage)};
  }

  static void addCount(uint16_t& count, size_t more) {
    const size_t sum = size_t{count} + more;
    count = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
  }

  // The longest report of one kind in whole bytes, plus the report-ID byte.
  uint16_t byteLength(ReportKind kind) const {
    uint64_t longest = 0;
    bool any = false;
    for (const Report& report : reports_[kind]) {
      if (!report.present) continue;
      any = true;
      longest = std::max(longest, (report.bits + 7) / 8);
    }
    return any ? static_cast<uint16_t>(longest + 1) : 0;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  size_t itemStart_ = 0;
  std::string error_;
  GlobalState global_;
  LocalState local_;
  std::vector<GlobalState> stack_;
  std::vector<size_t> collections_;  // start offsets of the open collections
  std::array<std::array<Report, 256>, kReportKinds> reports_{};
  bool usesReportIds_ = false;
  std::optional<size_t> firstUnnumberedItem_;
  HidCaps caps_;
};

}  // namespace

std::optional<HidCaps> ParseReportDescriptor(std::span<const uint8_t> bytes, std::string* error) {
  return Parser(bytes).run(error);
}

}  // namespace praxor
