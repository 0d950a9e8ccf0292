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
#include "engine/sim_fixture.h"
#include "sim/sim_bus.h"

namespace praxor::testing {

inline constexpr uint16_t kRigVid = 0x1234;
inline constexpr uint16_t kRigPid = 0x5678;
inline constexpr IspPassword kRigPassword{0x12, 0x34, 0x56, 0x78};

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

// The sequence tests' image with the version stamp the procedure checks: naming the chip's
// boot loader, or left blank (`stamped` false).
inline void FillRigImage(std::span<uint8_t> image, int group, uint8_t variantOffset,
                         bool stamped = true) {
  FillTestImage(image, group);
  const ProtocolGroupRecord& record = ProtocolGroupTable()[static_cast<size_t>(group)];
  if (record.procedureSelector == 9) return;  // 32-bit images carry no stamp
  const ChipVariant& v = RigVariant(group, variantOffset);
  const uint8_t blank[4] = {};
  const uint8_t named[4] = {record.idByte0, record.idByte1, 0, variantOffset};
  std::copy_n(stamped ? named : blank, 4,
              image.begin() + 2 * static_cast<ptrdiff_t>(v.versionWord));
}

inline bool IsBootSwitch(std::span<const uint8_t> p) {
  return p.size() >= 4 && p[0] == 0xAA && p[1] == 0x55 && p[2] == 0xA5 && p[3] == 0x5A;
}
// Command packets carry AA 55 in bytes 1 and 2 (a data block rarely does).
inline bool IsDataBlock(std::span<const uint8_t> p) {
  return !IsBootSwitch(p) && !(p.size() >= 3 && p[1] == 0xAA && p[2] == 0x55);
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

// The bus, the transport and the run record of one run. Plug the chips, then prepare(), then
// start().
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
