// Start-up cost of the settings package: write the demo archive to T, unpack it, read every
// setting, the customer devices, the country names and the bitmap paths, and remove the folder
// again (the goal is under 20 ms for the whole step).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/settings_package.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> DemoPackage() {
  std::ifstream in(PRAXOR_DEMO_PACKAGE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ExtractAndReadDemoPackage(benchmark::State& state) {
  const std::vector<uint8_t> zip = DemoPackage();
  if (zip.empty()) {
    state.SkipWithError("the demo package is missing; build praxor_demo_package");
    return;
  }
  // The real private folder: the disk and file system the updater itself would use.
  std::string error;
  const std::optional<fs::path> temp = praxor::PrivateTempFolder(&error);
  if (!temp) {
    state.SkipWithError(error.c_str());
    return;
  }
  const fs::path scratch = *temp / "bench";
  fs::create_directories(scratch);
  praxor::RecordingMessageSink messages;
  praxor::PackageEnvironment env;
  env.messages = &messages;
  env.tempFolder = [&](std::string*) { return std::optional<fs::path>(scratch); };
  for (auto _ : state) {
    praxor::SettingsPackageResult result = praxor::ExtractSettingsPackage(&zip, env);
    if (!result.settings) state.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(result);
    praxor::DeleteUnpackedSettings(result);
  }
  praxor::DeleteFolderTree(scratch);
  state.counters["package_bytes"] = static_cast<double>(zip.size());
}
BENCHMARK(BM_ExtractAndReadDemoPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
