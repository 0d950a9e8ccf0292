// The workflow against simulated devices on a virtual clock: a scripted View, the in-process
// device bus, the timers, the worker's queue and settings packages made on the spot.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hid/hid_transport.h"
#include "platform/clock.h"
#include "scripted_view.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "support/process.h"
#include "workflow/scheduler.h"
#include "workflow/ui_queue.h"
#include "workflow/update_workflow.h"

namespace praxor::testing {

// The demo customer device: MCU-A01 (group 0) at 1A2B:0A01, and the demo package's password.
inline constexpr uint16_t kDemoVid = 0x1A2B;
inline constexpr uint16_t kDemoPid = 0x0A01;
inline constexpr std::array<uint8_t, 4> kDefaultPasswordBcd{0x80, 0x41, 0x72, 0x63};

struct PackageDevice {
  std::string vid;
  std::string pid;
  std::string chip;
  std::string fwName;
  std::string fwType;
  int codeSecurity = 0;
};

// A settings package: the [UISettings] keys, the customer devices, the country names and the
// files of the FWFiles folder.
struct TestPackage {
  std::map<std::string, std::string> ui;
  std::vector<PackageDevice> devices;
  std::vector<std::string> countries;
  std::map<std::string, std::string> firmware;

  std::vector<uint8_t> zip() const;
};

// Every text key reads "<key> text"; DeviceChangeCheck and CheckBootLoaderID 1, ShowMessageBox
// and ProgramOneTime 0, NewUserFWVersion 0x6103; one device: the demo keypad with the demo KMF.
TestPackage BasicPackage();
// The demo package's KMF file for MCU-A01.
std::string DemoKmf();

// A simulated MCU-A01 in its own firmware under vid:pid, answering with `version` and `country`.
sim::SimDeviceConfig KeypadConfig(uint16_t vid = kDemoVid, uint16_t pid = kDemoPid,
                                  uint16_t version = 0x6102, uint8_t country = 1,
                                  uint16_t release = 0x0100);

class RecordingTrace final : public TraceSink {
 public:
  void trace(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

class WorkflowHarness {
 public:
  WorkflowHarness();
  ~WorkflowHarness();

  void usePackage(const TestPackage& package);
  std::shared_ptr<sim::SimDevice> plug(const sim::SimDeviceConfig& config);

  // Builds the workflow from the services below and runs its set-up.
  bool start();
  // Drains the worker's calls until the run's result has been handled.
  void finishRun();

  VirtualClock clock;
  sim::SimBus bus;
  HidTransport hid{bus};
  TimerQueue timers{clock};
  UiQueue queue;
  ScriptedView view;
  RecordingTrace trace;
  TempDir temp;
  WorkflowServices services;
  bool onMains = true;
  int powerQueries = 0;
  std::unique_ptr<UpdateWorkflow> workflow;
};

}  // namespace praxor::testing
