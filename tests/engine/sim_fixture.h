// A programming sequence's world for tests: one simulated chip already in its boot loader on an
// in-process bus, the transport and command object bound to it, a virtual clock, a recording
// run host and an image whose bytes differ from an erased chip everywhere the sequence writes.
// Plus short, readable summaries of what went over the wire, the progress bar and the waits.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chip_tables.h"
#include "engine/isp_run_record.h"
#include "engine/recording_run_host.h"
#include "engine/sequence_context.h"
#include "hid/hid_transport.h"
#include "isp/isp_command.h"
#include "platform/clock.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"

namespace praxor::testing {

using Sequence = bool (*)(SequenceContext&);

// The image every rig programs: a byte pattern with no 0xFF runs, zero where the boot loader
// keeps its entry vectors (the sequences leave those words alone), and a command-method code
// option whose crystal and security bits agree with a fresh chip's (all ones).
inline void FillTestImage(std::span<uint8_t> image, int group) {
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>((i * 37 + (i >> 8) * 11 + 5) % 251);
  const ProtocolGroupRecord& record = GroupRecord(group);
  if (record.packetSize == 8) std::fill_n(image.begin(), group == 6 ? 8 : 16, uint8_t{0});
  const ChipVariant& v = ChipVariantTable()[record.variantBase];
  if (v.codeOptionWord != 0 && group != 8 && group != 12 && group != 15 && group != 16) {
    const uint8_t option[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xF7, 0x88};
    std::copy_n(option, 8, image.begin() + 2 * v.codeOptionWord);
  }
}

class SequenceRig {
 public:
  using Tweak = std::function<void(sim::SimDeviceConfig&)>;

  explicit SequenceRig(int group, uint8_t variantOffset = 0, const Tweak& tweak = {})
      : image_(std::make_unique<std::array<uint8_t, kFlashBytes>>()) {
    ResetProtocolGroupTable();
    sim::SimDeviceConfig config;
    config.group = group;
    config.variantOffset = variantOffset;
    config.password = password;
    if (tweak) tweak(config);
    std::string error;
    device = sim::SimDevice::Create(config, clock, &error);
    if (!device) {
      std::fprintf(stderr, "simulated chip refused: %s\n", error.c_str());
      std::abort();
    }
    bus.plug(device);

    ProtocolGroupRecord& record = GroupRecord(group);
    hid.SetReportPayloadLength(record.packetSize);
    if (hid.FindHidDevice(record.bootVid, record.bootPid) != 0) {
      std::fprintf(stderr, "simulated chip of group %d not found on the bus\n", group);
      std::abort();
    }
    isp.SetVidPid(record.bootVid, record.bootPid);
    variant = SelectVariant(group, variantOffset);
    FillTestImage(*image_, group);
    record.image = image_->data();

    const IspTiming timing = IspTimingTable()[static_cast<size_t>(record.timingRow)];
    run.group = group;
    run.eraseStepWaitMs = timing.eraseStepWaitMs;
    run.packetWaitMs = timing.packetWaitMs;
    run.image = image_->data();
    run.command = &isp;
    run.host = &host;
    run.vid = record.bootVid;
    run.pid = record.bootPid;
    run.password = &password;
    run.uiState = &uiState;
    host.watchUiState(&uiState);
    ctx.emplace(SequenceContext{run, isp, host, clock, record, *variant, *image_});
  }

  std::span<uint8_t, kFlashBytes> image() { return *image_; }

  // From now on the sequence works from a copy of the selected layout with `change` applied, so
  // that what it expects differs from what the chip does.
  void changeVariant(const std::function<void(ChipVariant&)>& change) {
    changedVariant_ = *variant;
    change(changedVariant_);
    ctx.emplace(
        SequenceContext{run, isp, host, clock, GroupRecord(run.group), changedVariant_, *image_});
  }

  // Runs the sequence from a clean wire log and wait record.
  bool execute(Sequence sequence) {
    device->clearLog();
    clock.clearWaits();
    return sequence(*ctx);
  }

  IspPassword password{0x12, 0x34, 0x56, 0x78};
  uint8_t uiState = 0xFE;  // bits 0-1 = 2: neither phase; the other bits must survive
  VirtualClock clock;
  sim::SimBus bus;
  std::shared_ptr<sim::SimDevice> device;
  HidTransport hid{bus};
  ISP_Command isp{hid, clock};
  RecordingRunHost host;
  IspRunRecord run;
  const ChipVariant* variant = nullptr;
  std::optional<SequenceContext> ctx;

 private:
  std::unique_ptr<std::array<uint8_t, kFlashBytes>> image_;
  ChipVariant changedVariant_{};
};

// ---- summaries ----

inline std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

inline uint16_t Le16At(const std::vector<uint8_t>& p, size_t i) {
  return i + 1 < p.size() ? static_cast<uint16_t>(p[i] | p[i + 1] << 8) : 0;
}

// Replaces every run of three or more repeats of a unit of 1 to 4 tokens by "unit*count". A
// unit starts with something sent, never with a fetch ("<"), so "25 < (D <)*n" reads naturally.
inline std::string CompressRuns(const std::vector<std::string>& tokens) {
  std::string out;
  auto emit = [&out](const std::string& text) {
    if (!out.empty()) out += ' ';
    out += text;
  };
  size_t i = 0;
  while (i < tokens.size()) {
    bool compressed = false;
    const bool fetch = tokens[i].starts_with("<");
    for (size_t unit = 1; unit <= 4 && !compressed && !fetch; ++unit) {
      size_t repeats = 1;
      while (i + (repeats + 1) * unit <= tokens.size() &&
             std::equal(tokens.begin() + static_cast<ptrdiff_t>(i),
                        tokens.begin() + static_cast<ptrdiff_t>(i + unit),
                        tokens.begin() + static_cast<ptrdiff_t>(i + repeats * unit)))
        ++repeats;
      if (repeats < 3) continue;
      std::string text;
      for (size_t k = 0; k < unit; ++k) text += (k ? " " : "") + tokens[i + k];
      emit(unit == 1 ? text + "*" + std::to_string(repeats)
                     : "(" + text + ")*" + std::to_string(repeats));
      i += repeats * unit;
      compressed = true;
    }
    if (!compressed) emit(tokens[i++]);
  }
  return out;
}

// The wire as one line: a command report is its code ("02", with "/k" for sub-index k), a data
// block is "D", a fetched report "<"; a failed transfer gets a "!". Repeats are compressed.
inline std::string WireSummary(const std::vector<sim::SimDevice::Transfer>& log) {
  std::vector<std::string> tokens;
  uint32_t dataLeft = 0;
  bool dataStarted = false;
  for (const sim::SimDevice::Transfer& t : log) {
    std::string token;
    const std::vector<uint8_t>& p = t.payload;
    const bool statusRequest = p.size() >= 8 && p[0] == 0x2A && p[1] == 0xAA && p[2] == 0x55;
    if (!t.isSet) {
      token = "<";
    } else if (dataLeft > 0 && !(statusRequest && !dataStarted)) {
      token = "D";
      dataStarted = true;
      --dataLeft;
    } else if (p.size() >= 4 && p[1] == 0xAA && p[2] == 0x55) {
      token = Hex2(p[0]);
      if (p[3] != 0) token += "/" + std::to_string(p[3]);
      if ((p[0] == 0x05 || p[0] == 0x25) && t.ok) {
        // 8-byte forms carry the block count in bytes 6-7, the 64-byte form in bytes 8-9.
        dataLeft = Le16At(p, 6) != 0 ? Le16At(p, 6) : Le16At(p, 8);
        dataStarted = false;
      }
    } else {
      token = "?";
    }
    if (!t.ok) token += "!";
    tokens.push_back(token);
  }
  return CompressRuns(tokens);
}

// Progress positions with repeats of the same position dropped and rising runs written "a..b".
inline std::string ProgressSummary(const std::vector<int>& positions) {
  std::vector<int> distinct;
  for (int p : positions)
    if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
  std::string out;
  for (size_t i = 0; i < distinct.size();) {
    size_t j = i;
    while (j + 1 < distinct.size() && distinct[j + 1] == distinct[j] + 1) ++j;
    if (!out.empty()) out += ' ';
    out += std::to_string(distinct[i]);
    if (j > i) out += ".." + std::to_string(distinct[j]);
    i = j + 1;
  }
  return out;
}

// The UiStateFlags values seen over the run, in hexadecimal, repeats dropped.
inline std::string UiStateSummary(const RecordingRunHost& host) {
  std::string out;
  int last = -2;
  for (const RunHostEvent& e : host.events()) {
    if (e.uiState == last) continue;
    last = e.uiState;
    if (!out.empty()) out += ' ';
    out += Hex2(static_cast<unsigned>(e.uiState));
  }
  return out;
}

// The waits that are SpinDelay calls (a spin not paired with the sleep of an IspDelay).
inline std::vector<uint32_t> SpinDelays(const std::vector<VirtualClock::Wait>& waits) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < waits.size(); ++i) {
    const VirtualClock::Wait& w = waits[i];
    if (w.kind == VirtualClock::WaitKind::Sleep) {
      if (i + 1 < waits.size() && waits[i + 1].ms == w.ms) ++i;  // its spin half
      continue;
    }
    out.push_back(w.ms);
  }
  return out;
}

}  // namespace praxor::testing
