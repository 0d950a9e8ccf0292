// `sim`: serves simulated devices on the virtual HID bus (a Unix socket) until SIGINT or SIGTERM,
// so that the tool, its tests and the demo run without hardware.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "sim/bus_server.h"
#include "sim/device_description.h"

namespace praxor::cli {
namespace {

// devices keeps --device order, and that order is also each device's number in the exit report and
// its dump file name.
struct SimOptions {
  std::string socket;
  std::vector<std::string> devices;
  std::string dumpFlash;
};

// Plugs the devices whose plug_after has passed; stop() ends the wait early.
class DelayedPlugger {
 public:
  // A thread starts only when something is pending. pending must be sorted by delay, because run()
  // waits for each entry in turn.
  DelayedPlugger(sim::SimBus& bus,
                 std::vector<std::pair<double, std::shared_ptr<sim::SimDevice>>> pending)
      : bus_(bus), pending_(std::move(pending)) {
    if (!pending_.empty()) thread_ = std::thread([this] { run(); });
  }
  ~DelayedPlugger() { stop(); }

  // stopping_ is set under the lock so the predicate inside wait_until sees it, and the notify
  // wakes the waiting thread. A second call finds the thread already joined and does nothing.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    // Delays count from the thread's start, not from the previous plug. Delays of 1.0 and 2.5 plug
    // at 1.0 s and 2.5 s after the start.
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (auto& [seconds, device] : pending_) {
      const auto at = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
      // wait_until returns the predicate's value, so true means stop was requested and the
      // remaining devices are never plugged. The predicate also absorbs spurious wake-ups.
      if (wake_.wait_until(lock, at, [this] { return stopping_; })) return;
      // plug runs with the mutex held, so stop() waits until a plug in progress has finished.
      bus_.plug(device);
    }
  }

  sim::SimBus& bus_;
  std::vector<std::pair<double, std::shared_ptr<sim::SimDevice>>> pending_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

void PrintLine(const GlobalOptions& global, const std::string& line) {
  if (global.quiet) return;
  std::printf("%s\n", line.c_str());
  // The flush lets a reader on a pipe see each line at once, for example a test waiting for
  // "listening on".
  std::fflush(stdout);
}

std::string Describe(const sim::SimBus& bus, const std::string& path) {
  const std::shared_ptr<sim::SimDevice> d = bus.device(path);
  // A path the bus no longer knows is printed on its own.
  if (!d) return path;
  char text[96];
  std::snprintf(text, sizeof text, "%s  %04X:%04X  group %d  %s", path.c_str(), d->vendorId(),
                d->productId(), d->config().group,
                d->config().personality ? "user firmware" : "blank (boot loader)");
  return text;
}

// What each device went through, printed when the server stops: the reports it received and
// answered (so a test can tell that nothing reached it), and, with --dump-flash, its flash.
int ReportDevices(const GlobalOptions& global, const SimOptions& options,
                  const std::vector<std::shared_ptr<sim::SimDevice>>& devices) {
  // A failed dump sets kExitBadInput, but the remaining devices are still reported and dumped.
  int code = kExitOk;
  for (size_t i = 0; i < devices.size(); ++i) {
    const sim::SimDevice& d = *devices[i];
    PrintLine(global, "device " + std::to_string(i) + ": " + std::to_string(d.setCount()) +
                          " reports received, " + std::to_string(d.getCount()) + " fetched");
    if (options.dumpFlash.empty()) continue;
    const std::string path = options.dumpFlash + "/device-" + std::to_string(i) + ".bin";
    const std::vector<uint8_t> flash = d.flash();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Success needs the whole flash written and a clean fclose.
    bool written = file && std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
      PrintError("--dump-flash: cannot write " + path);
      code = kExitBadInput;
    }
  }
  return code;
}

int Serve(const GlobalOptions& global, const SimOptions& options) {
  std::vector<sim::DeviceSpec> specs;
  // Every spec is parsed before the signal mask, socket or devices are touched, so one bad spec
  // ends the command without side effects.
  for (const std::string& text : options.devices) {
    std::string error;
    std::optional<sim::DeviceSpec> spec = sim::ParseDeviceSpec(text, &error);
    if (!spec) {
      PrintError("--device \"" + text + "\": " + error);
      return kExitUsage;
    }
    specs.push_back(std::move(*spec));
  }
  // Both signals are taken by sigwait below; blocked before any thread starts, so that every
  // thread inherits the mask and none of them is killed by them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  sim::SimBus bus;
  // The callback refers to bus by reference, and on an arrival it looks the device up to describe
  // it.
  bus.subscribe([&](sim::SimBus::Event event, const std::string& path) {
    PrintLine(global, event == sim::SimBus::Event::Arrival ? "plugged " + Describe(bus, path)
                                                           : "unplugged " + path);
  });
  sim::BusServer server(bus);
  std::string error;
  if (!server.listen(options.socket, &error)) {
    PrintError(error);
    return kExitUsage;
  }
  std::vector<std::pair<double, std::shared_ptr<sim::SimDevice>>> later;
  std::vector<std::shared_ptr<sim::SimDevice>> all;
  for (const sim::DeviceSpec& spec : specs) {
    std::shared_ptr<sim::SimDevice> device = sim::SimDevice::Create(spec.config, SystemClock());
    device->setFaults(spec.faults);
    // all holds every device, pending ones included, in --device order for the exit report.
    all.push_back(device);
    // A delay of zero or less plugs the device at once, before the server starts.
    if (spec.plugAfterSeconds > 0) {
      later.emplace_back(spec.plugAfterSeconds, device);
    } else {
      bus.plug(device);
    }
  }
  // stable_sort keeps --device order among equal delays, and the sorted order is what run() needs.
  std::stable_sort(later.begin(), later.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The server starts before "listening on" is printed, so a client reacting to that line can
  // connect.
  server.start();
  PrintLine(global, "listening on " + options.socket);
  DelayedPlugger plugger(bus, std::move(later));

  int signal = 0;
  // sigwait blocks until SIGINT or SIGTERM arrives. Which one arrived is not used.
  sigwait(&signals, &signal);
  // The plugger stops before the server, so devices still pending stay unplugged.
  plugger.stop();
  server.stop();
  // Counts are read after server.stop(), so they are final.
  return ReportDevices(global, options, all);
}

}  // namespace

void AddSimCommand(CLI::App& app, GlobalOptions& global, CommandResult& result) {
  auto options = std::make_shared<SimOptions>();
  CLI::App* cmd =
      app.add_subcommand("sim", "Serve simulated devices on the virtual HID bus until interrupted");
  cmd->add_option("--socket", options->socket, "Unix socket to serve on (removed at exit)")
      ->required();
  cmd->add_option("--device", options->devices, "A simulated device (repeatable), see below");
  // ExistingDirectory requires DIR to exist when the command line is parsed. The files inside it
  // are created at exit.
  cmd->add_option("--dump-flash", options->dumpFlash,
                  "At exit, write each device's flash to DIR/device-N.bin (N: --device order)")
      ->check(CLI::ExistingDirectory)
      ->option_text("DIR");
  cmd->footer(sim::DeviceSpecHelp() +
              "Prints \"listening on PATH\" when clients may connect, a line for every "
              "device plugged in or out, and at exit how many reports each device "
              "received.\nExample: sim --socket /tmp/praxor.sock --device "
              "model=MCU-A01,vid=0x1234,pid=0x5678,fw=0x6102,country=1");
  cmd->callback([&global, &result, options] { result.exitCode = Serve(global, *options); });
}

}  // namespace praxor::cli
