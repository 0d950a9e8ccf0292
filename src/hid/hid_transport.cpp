/*
 * Finds the HID interfaces of one device and moves fixed-size feature reports to them through a
 * HidBackend. FindHidDevice tries the Hid, Mouse and Keyboard classes in turn. Each pass empties
 * table_, enumerates the backend and lets consider() filter by VID/PID, class, feature-report
 * length and report ID. Accepted interfaces go into table_, and every distinct match goes into
 * candidates_. The feature-report calls select a table entry by index, so they need a successful
 * search first, and a later search replaces the entries they point to.
 */
#include "hid/hid_transport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/trace.h"

namespace praxor {
namespace {

constexpr HidUsage kGenericDesktopMouse{0x01, 0x02};
constexpr HidUsage kGenericDesktopKeyboard{0x01, 0x06};

// Hid matches every interface; Mouse and Keyboard need that usage among the descriptor's top-level
// application collections.
bool InClass(const HidCaps& caps, HidInterfaceClass interfaceClass) {
  const auto has = [&](HidUsage usage) {
    return std::find(caps.topLevelCollections.begin(), caps.topLevelCollections.end(), usage) !=
           caps.topLevelCollections.end();
  };
  switch (interfaceClass) {
    case HidInterfaceClass::Hid:
      return true;
    case HidInterfaceClass::Mouse:
      return has(kGenericDesktopMouse);
    case HidInterfaceClass::Keyboard:
      return has(kGenericDesktopKeyboard);
  }
  // Reached only by a value outside the three listed classes.
  return false;
}

// Copies text into a fixed field; false (nothing copied) when it does not fit with its zero.
bool CopyField(char (&field)[kHidNameSize], const std::string& text) {
  // A text of exactly kHidNameSize bytes is refused too, because its terminating zero would not
  // fit.
  if (text.size() >= kHidNameSize) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

void HidTransport::SetReportPayloadLength(int32_t n) {
  // n + 1 in 64 bits: a payload length of INT32_MAX must not overflow.
  expectedLength_ =
      static_cast<int32_t>(std::min<int64_t>(int64_t{n} + 1, std::numeric_limits<int32_t>::max()));
}

int32_t HidTransport::FindHidDevice(uint16_t vid, uint16_t pid) {
  // Cleared once per search, not per class pass, so an interface listed by the Hid pass is not
  // listed again by the Mouse or Keyboard pass.
  candidates_.clear();
  int32_t result = kHidFindFailed;
  for (HidInterfaceClass c :
       {HidInterfaceClass::Hid, HidInterfaceClass::Mouse, HidInterfaceClass::Keyboard}) {
    result = TMR_Find_HID(vid, pid, c);
    // Each pass rebuilds the table, so the result and the table both come from the last class
    // tried: the first that accepted something, or Keyboard when none did.
    if (result == 0) break;
  }
  return result;
}

int32_t HidTransport::TMR_Find_HID(uint16_t vid, uint16_t pid, HidInterfaceClass interfaceClass) {
  table_ = HidDeviceTable{};
  for (const HidInterfaceInfo& info : backend_->enumerate())
    consider(info, vid, pid, interfaceClass);
  return table_.count > 0 ? 0 : kHidFindFailed;
}

void HidTransport::consider(const HidInterfaceInfo& info, uint16_t vid, uint16_t pid,
                            HidInterfaceClass interfaceClass) {
  if (info.vendorId != vid || info.productId != pid) return;
  std::string error;
  const std::optional<HidCaps> caps = ParseReportDescriptor(info.reportDescriptor, &error);
  // Class membership needs the descriptor; an interface that cannot be parsed belongs to the
  // HID class only (and is refused there below).
  if (interfaceClass != HidInterfaceClass::Hid && (!caps || !InClass(*caps, interfaceClass)))
    return;

  // An interface already recorded by an earlier class pass of this search is neither traced nor
  // listed again, though it can still enter table_.
  const bool seen = std::any_of(candidates_.begin(), candidates_.end(),
                                [&](const HidCandidate& c) { return c.info.path == info.path; });
  HidCandidate candidate{info, 0, 0, false, {}};
  // Each exit records a copy of the candidate as filled so far, so a rejected entry keeps the
  // length and report ID known when it was refused.
  const auto note = [&](std::string reason) {
    candidate.reason = std::move(reason);
    if (seen) return;
    if (!candidate.accepted) Trace("HID interface " + info.path + " not used: " + candidate.reason);
    candidates_.push_back(candidate);
  };

  // A node that cannot be opened reads as VID 0 / PID 0 and so matches nothing.
  if (!info.accessError.empty()) return note(info.accessError);
  // Set for every matching interface that opened, accepted or not, so after a search it holds the
  // version of the last such interface in enumeration order.
  lastVersionNumber_ = info.versionNumber;
  if (!caps) return note("report descriptor rejected: " + error);

  candidate.featureReportByteLength = caps->featureReportByteLength;
  // With no feature value capability the report ID reads as 0, which passes the report-ID check
  // below.
  candidate.reportId = caps->numberFeatureValueCaps == 0 ? 0 : caps->firstFeatureValueReportId;
  if (caps->featureReportByteLength == 0) return note("no feature report");
  if (caps->featureReportByteLength > kHidBufferSize)
    return note("feature report is " + std::to_string(caps->featureReportByteLength) +
                " bytes, longer than " + std::to_string(kHidBufferSize));
  // Example: a payload length of 8 makes expectedLength_ 9, so only a descriptor whose longest
  // feature report is 8 data bytes plus the ID byte is accepted.
  if (caps->featureReportByteLength != expectedLength_)
    return note("feature report is " + std::to_string(caps->featureReportByteLength) + " bytes, " +
                std::to_string(expectedLength_) + " expected");
  if (candidate.reportId != 0)
    return note("feature report ID is " + std::to_string(candidate.reportId) + ", 0 expected");
  if (table_.count >= kHidTableSize) return note("more than 10 interfaces: ignored");

  // The slot is zeroed before the copy and again after a failed one, so a refused interface leaves
  // no partial text behind and count does not grow.
  HidDeviceRecord& record = table_.entries[static_cast<size_t>(table_.count)];
  record = HidDeviceRecord{};
  if (!CopyField(record.path, info.path) || !CopyField(record.instanceName, info.instanceName)) {
    record = HidDeviceRecord{};
    return note("path or instance name longer than 255 bytes");
  }
  // ordinal equals the slot index, which is the index the transfer and name calls take.
  record.ordinal = table_.count;
  record.capabilities = *caps;
  record.attributes = {sizeof(HidAttributes), info.vendorId, info.productId, info.versionNumber};
  ++table_.count;
  candidate.accepted = true;
  note("");
}

bool HidTransport::SetFeatureReport(uint16_t, uint16_t, std::span<const uint8_t> data,
                                    int32_t index) {
  if (!validIndex(index)) return false;
  const HidDeviceRecord& record = table_.entries[static_cast<size_t>(index)];
  const size_t reportLength = record.capabilities.featureReportByteLength;
  if (reportLength < 1 || reportLength > kHidBufferSize) return false;
  std::array<uint8_t, kHidBufferSize> buffer{};  // byte 0: report ID 0
  // The report length includes the ID byte. With a 9-byte report, a 12-byte payload loses its last
  // 4 bytes, and a 3-byte payload is followed by 5 zeros.
  const size_t n = std::min(data.size(), reportLength - 1);
  std::copy_n(data.begin(), n, buffer.begin() + 1);
  return backend_->setFeature(record.path, std::span<const uint8_t>(buffer.data(), reportLength));
}

bool HidTransport::GetFeatureReport(uint16_t, uint16_t, std::span<uint8_t> out, int32_t index) {
  if (!validIndex(index)) return false;
  const HidDeviceRecord& record = table_.entries[static_cast<size_t>(index)];
  const size_t reportLength = record.capabilities.featureReportByteLength;
  if (reportLength < 1 || reportLength > kHidBufferSize) return false;
  // Zeroed so that byte 0, which the backend uses as the report ID, is 0; only bytes 1 onward are
  // copied out.
  std::array<uint8_t, kHidBufferSize> buffer{};
  if (!backend_->getFeature(record.path, std::span<uint8_t>(buffer.data(), reportLength)))
    return false;
  const size_t n = std::min(out.size(), reportLength - 1);
  std::copy_n(buffer.begin() + 1, n, out.begin());
  return true;
}

bool HidTransport::GetHidDeviceName(char* out, int32_t index) const {
  if (out == nullptr || !validIndex(index)) return false;
  // Copies the whole field, trailing zeros included; CopyField ensured the terminator fits.
  std::memcpy(out, table_.entries[static_cast<size_t>(index)].instanceName, kHidNameSize);
  return true;
}

std::string HidTransport::GetHidDeviceName(int32_t index) const {
  if (!validIndex(index)) return {};
  // The char array becomes a string up to its first zero byte.
  return table_.entries[static_cast<size_t>(index)].instanceName;
}

bool HidTransport::lastSearchDeniedAccess() const {
  return std::any_of(candidates_.begin(), candidates_.end(), [](const HidCandidate& c) {
    return !c.accepted && !c.info.accessError.empty();
  });
}

std::string InstanceNameFromWindowsPath(std::string_view path) {
  // Each of the two steps drops the text up to and including the next '#'. With "a#b", the first
  // step leaves "b", the second finds no '#' and keeps it, and the result is "b".
  for (int step = 0; step < 2; ++step) {
    const size_t hash = path.find('#');
    if (hash != std::string_view::npos) path.remove_prefix(hash + 1);
  }
  const size_t hash = path.find('#');
  if (hash != std::string_view::npos) path = path.substr(0, hash);
  return std::string(path);
}

}  // namespace praxor
