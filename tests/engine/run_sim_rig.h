// A whole programming run against simulated chips on the in-process bus: customer devices in
// their own firmware, an image each chip accepts, a run record filled the way the Start action
// fills it. Free of GoogleTest so that the benchmarks use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/chip_tables.h"
#include "engine/recording_run_host.h"
#include "engine/run_driver.h"
#include "engine/sequence_context.h"
#include "sim/sim_bus.h"

namespace praxor::testing {

inline constexpr uint16_t kRigVid = 0x1234;
inline constexpr uint16_t kRigPid = 0x5678;
inline constexpr IspPassword kRigPassword{0x12, 0x34, 0x56, 0x78};
// The image's code option: byte 6 keeps the crystal bits (0x30, 0xE0) of an erased chip's 0xFF.
inline constexpr std::array<uint8_t, 8> kRigCodeOption{0x11, 0x22, 0x33, 0x44,
                                                       0x55, 0x66, 0xF7, 0x08};

// The image bytes a group's sequence writes: [first, end).
struct ByteRange {
  size_t first = 0;
  size_t end = 0;
};

inline ByteRange ProgrammedBytes(int group, const ChipVariant& v) {
  const size_t n = v.programPackets;
  switch (GroupRecord(group).procedureSelector) {
    case 6:
      return {8, 8 + 8 * n};  // from word 4
    case 9:
    case 10:
    case 11:
      return {0, 64 * n};  // 64-byte packets from byte 0
    default:
      return {16, 16 + 8 * n};  // from word 8
  }
}

// The layout a chip of `group` with version byte `variantOffset` has.
inline const ChipVariant& RigVariant(int group, uint8_t variantOffset) {
  return ChipVariantTable()[size_t{ProtocolGroupTable()[static_cast<size_t>(group)].variantBase} +
                            variantOffset];
}

// A customer device built on a chip of `group`: it enumerates under kRigVid / kRigPid and takes
// kRigPassword.
inline sim::SimDeviceConfig RigChip(int group, uint8_t variantOffset = 0) {
  sim::SimDeviceConfig config;
  config.group = group;
  config.variantOffset = variantOffset;
  config.personality = sim::UserPersonality{kRigVid, kRigPid, 0x0100, 0x0102, 0, 0x55AA, {}};
  config.password = kRigPassword;
  return config;
}

// An image the chip accepts. Bytes the sequence does not send stay 0, as the chip's boot vectors
// are; data bytes stay below 0x80 so that no data block ever reads like a command (AA 55 in bytes
// 1 and 2). `stamped`: the version stamp names the chip's boot loader, else it is left blank.
inline void FillRigImage(std::span<uint8_t> image, int group, uint8_t variantOffset,
                         bool stamped = true) {
  const ChipVariant& v = RigVariant(group, variantOffset);
  std::fill(image.begin(), image.end(), uint8_t{0});
  uint32_t seed = 0x2545F491u + static_cast<uint32_t>(group);
  for (size_t i = ProgrammedBytes(group, v).first; i < v.imageBytes; ++i) {
    seed = seed * 1664525u + 1013904223u;
    image[i] = static_cast<uint8_t>(seed >> 25);
  }
  const ProtocolGroupRecord& record = ProtocolGroupTable()[static_cast<size_t>(group)];
  if (record.procedureSelector == 9) return;  // 32-bit images carry no stamp
  const size_t stamp = 2 * size_t{v.versionWord};
  if (stamped) {
    const uint8_t fv[4] = {record.idByte0, record.idByte1, 0, variantOffset};
    std::copy(std::begin(fv), std::end(fv), image.begin() + static_cast<ptrdiff_t>(stamp));
  } else {
    std::fill_n(image.begin() + static_cast<ptrdiff_t>(stamp), 4, uint8_t{0});
  }
  if (sim::OptionMethodOf(group) == sim::OptionMethod::Command)
    std::copy(kRigCodeOption.begin(), kRigCodeOption.end(),
              image.begin() + static_cast<ptrdiff_t>(2 * size_t{v.codeOptionWord}));
}

inline bool IsBootSwitch(std::span<const uint8_t> p) {
  return p.size() >= 4 && p[0] == 0xAA && p[1] == 0x55 && p[2] == 0xA5 && p[3] == 0x5A;
}
// Command packets carry AA 55 in bytes 1 and 2; the rig's data bytes never reach 0xAA.
inline bool IsDataBlock(std::span<const uint8_t> p) {
  return !IsBootSwitch(p) && !(p.size() >= 3 && p[1] == 0xAA && p[2] == 0x55);
}

// The wire as one line: "BS" the boot-mode switch, two hex digits a command code, "D" a data
// block; "<" appended to a token is a report fetched right after it, "!" a transfer that failed;
// "*N" stands for N tokens alike in a row.
inline std::string Transcript(const std::vector<sim::SimDevice::Transfer>& log) {
  std::vector<std::string> tokens;
  for (const sim::SimDevice::Transfer& t : log) {
    const std::vector<uint8_t>& p = t.payload;
    if (!t.isSet) {
      if (tokens.empty()) tokens.emplace_back();
      tokens.back() += t.ok ? "<" : "<!";
      continue;
    }
    std::string token = "D";
    if (IsBootSwitch(p)) {
      token = "BS";
    } else if (!IsDataBlock(p)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      token = {kHex[p[0] >> 4], kHex[p[0] & 0xF]};
    }
    tokens.push_back(t.ok ? token : token + "!");
  }
  std::string line;
  for (size_t i = 0; i < tokens.size();) {
    size_t j = i;
    while (j < tokens.size() && tokens[j] == tokens[i]) ++j;
    if (!line.empty()) line += ' ';
    line += tokens[i];
    if (j - i > 1) line += "*" + std::to_string(j - i);
    i = j;
  }
  return line;
}

// Every transfer the host attempts, whether or not a device took it (an unplugged device never
// sees the attempts that follow).
class WireLog final : public HidBackend {
 public:
  struct Attempt {
    std::string path;
    bool isSet = false;
    bool ok = false;
    std::vector<uint8_t> payload;  // of a set, report ID not included
  };

  explicit WireLog(HidBackend& inner) : inner_(inner) {}

  std::vector<HidInterfaceInfo> enumerate() override { return inner_.enumerate(); }
  bool setFeature(const std::string& path, std::span<const uint8_t> report) override {
    const bool ok = inner_.setFeature(path, report);
    attempts.push_back({path, true, ok, {report.begin() + (report.empty() ? 0 : 1), report.end()}});
    return ok;
  }
  bool getFeature(const std::string& path, std::span<uint8_t> report) override {
    const bool ok = inner_.getFeature(path, report);
    attempts.push_back({path, false, ok, {}});
    return ok;
  }
  std::string lastError() const override { return inner_.lastError(); }

  std::vector<Attempt> attempts;

 private:
  HidBackend& inner_;
};

// The bus, the transport and the run record of one run. Plug the chips, then prepare(), then run().
class SimRunRig {
 public:
  explicit SimRunRig(Clock& clock) : clock(clock), wire(bus), hid(wire), command(hid, clock) {
    run.vid = kRigVid;
    run.pid = kRigPid;
    run.image = image.data();
    run.command = &command;
    run.host = &host;
    run.password = &password;
    run.uiState = &uiState;
    host.watchUiState(&uiState);
  }

  // nullptr when the config is not valid.
  std::shared_ptr<sim::SimDevice> plug(const sim::SimDeviceConfig& config) {
    std::shared_ptr<sim::SimDevice> device = sim::SimDevice::Create(config, clock, &error);
    if (device) bus.plug(device);
    return device;
  }

  // Fills the record for `group` and searches for the customer devices, as the Start action does.
  bool prepare(int group) {
    if (!PrepareRunForGroup(group, hid, run, &error)) return false;
    if (hid.FindHidDevice(kRigVid, kRigPid) != 0) {
      error = "no simulated device answers";
      return false;
    }
    return true;
  }

  bool start() { return IspRunDriver(run, hid, clock); }

  Clock& clock;
  sim::SimBus bus;
  WireLog wire;
  HidTransport hid;
  ISP_Command command;
  RecordingRunHost host;
  std::vector<uint8_t> image = std::vector<uint8_t>(kFlashBytes, 0);
  IspPassword password = kRigPassword;
  uint8_t uiState = 0xF2;  // the window's state before a run, as start-up leaves it
  IspRunRecord run;
  std::string error;
};

}  // namespace praxor::testing
