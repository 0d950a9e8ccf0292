// Host-side cost of one feature-report exchange (send a command, fetch its answer) through the
// discovery table, over each backend that runs without hardware: the simulator linked into the
// process, and the simulator behind the virtual-bus socket (one connection per request).
// The argument is the report length, report-ID byte included.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "hid/hid_transport.h"
#include "hid/socket_backend.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "sim/bus_server.h"
#include "sim/device_description.h"
#include "sim/sim_bus.h"

namespace praxor {
namespace {

constexpr uint16_t kVid = 0x7C3D;
constexpr uint16_t kPid = 0x8616;
// The device-information query the user firmware answers.
constexpr std::array<uint8_t, 4> kQuery{0x12, 0x05, 0x5A, 0x00};
// The simulator logs every report; drop the log now and then so memory stays flat.
constexpr int64_t kClearLogEvery = 4096;

// One user-mode board on an in-process bus.
struct Bench {
  explicit Bench(int reportLength) {
    TraceLog::instance().setFile(std::nullopt);
    std::string error;
    const auto spec = sim::ParseDeviceSpec(
        "model=MCU-A01,vid=0x7C3D,pid=0x8616,report=" + std::to_string(reportLength), &error);
    if (spec) device = sim::SimDevice::Create(spec->config, clock, &error);
    if (!device) throw std::runtime_error("simulated device: " + error);
    bus.plug(device);
  }

  VirtualClock clock;
  sim::SimBus bus;
  std::shared_ptr<sim::SimDevice> device;
};

void Exchange(benchmark::State& state, HidTransport& hid, sim::SimDevice& device) {
  hid.SetReportPayloadLength(static_cast<int32_t>(state.range(0)) - 1);
  if (hid.FindHidDevice(kVid, kPid) != 0) {
    state.SkipWithError("the simulated board was not found");
    return;
  }
  std::array<uint8_t, 64> answer{};
  for (auto _ : state) {
    if (!hid.SetFeatureReport(kVid, kPid, kQuery, 0) ||
        !hid.GetFeatureReport(kVid, kPid, answer, 0)) {
      state.SkipWithError(("transfer failed: " + hid.backend().lastError()).c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
    if (state.iterations() % kClearLogEvery == 0) {
      state.PauseTiming();
      device.clearLog();
      state.ResumeTiming();
    }
  }
}

void BM_TransferInProcess(benchmark::State& state) {
  Bench bench(static_cast<int>(state.range(0)));
  HidTransport hid(bench.bus);
  Exchange(state, hid, *bench.device);
}
BENCHMARK(BM_TransferInProcess)->Arg(9)->Arg(65)->Unit(benchmark::kMicrosecond);

void BM_TransferVirtualBus(benchmark::State& state) {
  Bench bench(static_cast<int>(state.range(0)));
  sim::BusServer server(bench.bus);
  const std::string path = "/tmp/praxor-bench-" + std::to_string(::getpid()) + ".sock";
  std::string error;
  if (!server.listen(path, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  server.start();
  SocketBackend backend(path);
  HidTransport hid(backend);
  Exchange(state, hid, *bench.device);
  server.stop();
}
BENCHMARK(BM_TransferVirtualBus)->Arg(9)->Arg(65)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace praxor

BENCHMARK_MAIN();
