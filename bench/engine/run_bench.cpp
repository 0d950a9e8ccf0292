// One whole group-0 run (Compare ISP Password to Return User Mode, 0x7FE data packets) from a
// customer device in its own firmware, against the in-process simulator.
//
// Group0RunSteadyClock runs it on the real clock: wall_over_waits is the wall time divided by the
// sum of the waits the protocol asks for (the goal is at most 1.01), overhead_us_per_packet what
// the run took beyond those waits, per data packet.
// Group0RunNoWaits runs it on a clock whose waits return at once: cpu_us_per_packet is the
// processor time of the whole run (engine, transport and the simulated chip) per data packet.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/run_sim_rig.h"

namespace praxor {
namespace {

constexpr int kGroup = 0;
constexpr double kPackets = 0x7FE;

// Passes every wait on and adds up what was asked for.
class MandatedWaitClock final : public Clock {
 public:
  explicit MandatedWaitClock(Clock& inner) : inner_(inner) {}
  std::chrono::nanoseconds now() override { return inner_.now(); }
  void sleepMs(uint32_t ms) override {
    askedMs_ += ms;
    inner_.sleepMs(ms);
  }
  void spinMs(uint32_t ms) override {
    askedMs_ += ms;
    inner_.spinMs(ms);
  }
  uint64_t askedMs() const { return askedMs_; }

 private:
  Clock& inner_;
  std::atomic<uint64_t> askedMs_{0};
};

// Real time, but every wait returns at once.
class NoWaitClock final : public Clock {
 public:
  std::chrono::nanoseconds now() override { return SystemClock().now(); }
  void sleepMs(uint32_t) override {}
  void spinMs(uint32_t) override {}
};

class QuietHost final : public RunHost {
 public:
  void trace(std::string_view) override {}
  void SetProgress(int) override {}
  void ReportProgress(int) override {}
  void SetOperationName(int) override {}
  bool AskYesNo(std::string_view, std::string_view) override { return true; }
  void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
  void RunFinished(bool success) override { succeeded = success; }
  bool succeeded = false;
};

// The bus, the device and the run record of one group-0 run.
class Group0Run {
 public:
  explicit Group0Run(Clock& clock) : hid_(bus_), command_(hid_, clock), clock_(clock) {
    const auto chip = sim::SimDevice::Create(testing::RigChip(kGroup), clock);
    bus_.plug(chip);
    testing::FillRigImage(image_, kGroup, 0);
    run_.vid = testing::kRigVid;
    run_.pid = testing::kRigPid;
    run_.image = image_.data();
    run_.command = &command_;
    run_.host = &host_;
    run_.password = &password_;
    run_.uiState = &uiState_;
    std::string error;
    if (!PrepareRunForGroup(kGroup, hid_, run_, &error) ||
        hid_.FindHidDevice(testing::kRigVid, testing::kRigPid) != 0) {
      std::fprintf(stderr, "cannot set up the run: %s\n", error.c_str());
      std::abort();
    }
  }

  bool start() {
    IspRunDriver(run_, hid_, clock_);
    return host_.succeeded;
  }

 private:
  sim::SimBus bus_;
  HidTransport hid_;
  ISP_Command command_;
  Clock& clock_;
  QuietHost host_;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(kFlashBytes, 0);
  IspPassword password_ = testing::kRigPassword;
  uint8_t uiState_ = 0xF2;
  IspRunRecord run_;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Group0RunSteadyClock(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    MandatedWaitClock clock(SystemClock());
    Group0Run run(clock);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!run.start()) state.SkipWithError("the run failed");
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double waitsMs = static_cast<double>(clock.askedMs());
    state.counters["waits_ms"] = waitsMs;
    state.counters["wall_over_waits"] = wallMs / waitsMs;
    state.counters["overhead_us_per_packet"] = (wallMs - waitsMs) * 1000.0 / kPackets;
  }
}
BENCHMARK(Group0RunSteadyClock)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void Group0RunNoWaits(benchmark::State& state) {
  double cpuSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NoWaitClock clock;
    Group0Run run(clock);
    state.ResumeTiming();
    const double before = ThreadCpuSeconds();
    if (!run.start()) state.SkipWithError("the run failed");
    cpuSeconds += ThreadCpuSeconds() - before;
  }
  state.counters["cpu_us_per_packet"] =
      cpuSeconds * 1e6 / (kPackets * static_cast<double>(state.iterations()));
}
BENCHMARK(Group0RunNoWaits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace praxor

BENCHMARK_MAIN();
