/*
 * Builds the pieces the workflow tests share: settings packages rendered as zipped INI text, a
 * default package and a default keypad, and a harness that wires its fakes into
 * `WorkflowServices`. A test calls `usePackage` and `plug` first, then `start`, which builds
 * `UpdateWorkflow` from `services` and runs its set-up. Once a run has begun, `finishRun` drains
 * the window-thread queue until the worker's result has been handled. The destructor drops the
 * workflow before resetting the global protocol-group table, which the constructor also resets.
 */
#include "workflow_harness.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/chip_tables.h"
#include "zip_fixture.h"

namespace praxor::testing {

std::vector<uint8_t> TestPackage::zip() const {
  std::string ini = "[UISettings]\r\n";
  // `ui` is a `std::map`, so the keys come out in sorted order, each line ending in CRLF.
  for (const auto& [key, value] : ui) ini += key + "=" + value + "\r\n";
  // Each section writes its Count first and then numbers its entries from 0, so two devices give
  // [SpecialPID0] and [SpecialPID1].
  ini += "[SpecialPID]\r\nCount=" + std::to_string(devices.size()) + "\r\n";
  for (size_t i = 0; i < devices.size(); ++i) {
    const PackageDevice& d = devices[i];
    ini += "[SpecialPID" + std::to_string(i) + "]\r\nVID=" + d.vid + "\r\nPID=" + d.pid +
           "\r\nChipName=" + d.chip + "\r\nFWName=" + d.fwName + "\r\nFWType=" + d.fwType +
           "\r\nCodeSecurity=" + std::to_string(d.codeSecurity) + "\r\n";
  }
  ini += "[CountryCode]\r\nCount=" + std::to_string(countries.size()) + "\r\n";
  for (size_t i = 0; i < countries.size(); ++i)
    ini += "Country" + std::to_string(i) + "=" + countries[i] + "\r\n";
  // The INI always comes first in the zip, followed by each firmware file under FWFiles.
  std::vector<ZipEntry> entries{{"Settings/UISettings.ini", ini}};
  for (const auto& [name, data] : firmware) entries.emplace_back("Settings/FWFiles/" + name, data);
  return ZipBytes(entries);
}

std::string DemoKmf() {
  return ReadFileText(std::string(PRAXOR_DEMO_SOURCE) + "/Settings/FWFiles/nimbus_a01.kmf");
}

TestPackage BasicPackage() {
  TestPackage p;
  for (const char* key :
       {"ISPTitle", "ISPStartMSG", "ISPSuccessMSG", "ISPFailMSG", "ISPWarningMSG", "ISPWarningMSG2",
        "ISPFWUpdatedMsg", "StartButtonString", "DeviceButtonString", "ISPProgramText",
        "ACPowerCheckWarningMsg", "CopyrightText", "MessageBoxTitle", "NoDeviceFoundMsg",
        "ProgressInfoText", "LastVersionMsg", "NewVersionAvailableMsg", "UpdateFinishedText"})
    p.ui[key] = std::string(key) + " text";
  // With NewUserFWVersion 0x6103 and the default keypad reporting 0x6102, Update asks the
  // new-version question by default.
  p.ui["DeviceChangeCheck"] = "1";
  p.ui["CheckBootLoaderID"] = "1";
  p.ui["ShowMessageBox"] = "0";
  p.ui["ProgramOneTime"] = "0";
  p.ui["ACPowerCheck"] = "0";
  p.ui["NewUserFWVersion"] = "0x6103";
  p.ui["CurVersion"] = "0x6103";
  p.devices.push_back({"0x1A2B", "0x0A01", "MCU-A01", "keypad.kmf", "KMF", 0});
  // Country index 1, the `KeypadConfig` default, shows as Deutschland, and index 0 shows as
  // International.
  p.countries = {"International", "Deutschland"};
  p.firmware["keypad.kmf"] = DemoKmf();
  return p;
}

sim::SimDeviceConfig KeypadConfig(uint16_t vid, uint16_t pid, uint16_t version, uint8_t country,
                                  uint16_t release) {
  sim::SimDeviceConfig config;
  config.group = 0;
  // The device takes the demo BCD password.
  config.password = kDefaultPasswordBcd;
  sim::UserPersonality user;
  user.vendorId = vid;
  user.productId = pid;
  user.release = release;
  user.firmwareVersion = version;
  user.countryIndex = country;
  // Setting the user personality starts the device in its own firmware rather than in its boot
  // loader.
  config.personality = user;
  return config;
}

WorkflowHarness::WorkflowHarness() {
  // The table is global, so it is reset on the way in and on the way out, and no test sees
  // another's groups.
  ResetProtocolGroupTable();
  TraceLog::instance().setFile(std::nullopt);
  services.view = &view;
  services.hid = &hid;
  services.clock = &clock;
  services.scheduler = &timers;
  services.queue = &queue;
  services.trace = &trace;
  services.applicationName = "praxor-isp";
  services.version.parts = {1, 0, 0, 9};
  // The error string is ignored, and the temp directory is always returned.
  services.package.tempFolder = [this](std::string*) {
    return std::optional<std::filesystem::path>(temp.path());
  };
  // Each query is counted, and the status reports whatever `onMains` holds at that moment.
  services.powerStatus = [this] {
    ++powerQueries;
    PowerStatus status;
    status.acOnline = onMains;
    return status;
  };
}

WorkflowHarness::~WorkflowHarness() {
  // The workflow is destroyed explicitly, so its worker is gone before the table reset below.
  workflow.reset();
  ResetProtocolGroupTable();
}

void WorkflowHarness::usePackage(const TestPackage& package) {
  services.resources.set(kResSettingsPackage, package.zip());
}

std::shared_ptr<sim::SimDevice> WorkflowHarness::plug(const sim::SimDeviceConfig& config) {
  std::string error;
  // If creation fails, the expectation reports the error, nothing is plugged and a null pointer is
  // returned.
  std::shared_ptr<sim::SimDevice> device = sim::SimDevice::Create(config, clock, &error);
  EXPECT_TRUE(device) << error;
  if (device) bus.plug(device);
  return device;
}

bool WorkflowHarness::start() {
  // Calling this again replaces any earlier workflow.
  workflow = std::make_unique<UpdateWorkflow>(services);
  return workflow->SetUp();
}

void WorkflowHarness::finishRun() {
  // The deadline is in real time, not on the virtual clock. Each drain waits at most 20 ms, so the
  // loop keeps rechecking `runInProgress`.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (workflow->runInProgress() && std::chrono::steady_clock::now() < deadline)
    queue.waitAndDrain(std::chrono::milliseconds(20));
  // A fatal assertion here returns only from `finishRun`, and the calling test goes on.
  ASSERT_FALSE(workflow->runInProgress()) << "the run did not end within a minute";
}

}  // namespace praxor::testing
