// praxor-isp-cli and its simulator as two processes over the virtual bus's real socket. The
// simulator reports at exit how many reports each device received and leaves each device's
// flash in dumpDir(), so a test can tell what reached a chip, and that nothing did.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.h"

namespace praxor::testing {

inline const std::string kCli = PRAXOR_CLI_PATH;

class SimulatedBus : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& devices) {
    std::filesystem::create_directories(dumpDir());
    std::vector<std::string> argv{kCli, "sim", "--socket", socket(), "--dump-flash", dumpDir()};
    for (const std::string& d : devices) {
      argv.push_back("--device");
      argv.push_back(d);
    }
    sim = std::make_unique<BackgroundProcess>(argv);
    ASSERT_TRUE(WaitForSocket(socket())) << sim->output();
  }

  // Stops the simulator and returns all it printed.
  std::string stop() {
    if (!sim) return {};
    sim->stop();
    return sim->output();
  }

  std::string socket() const { return dir.file("bus.sock"); }
  std::string dumpDir() const { return dir.file("flash"); }

  // The flash of device n (in --device order), once stop() has run.
  std::vector<uint8_t> flashOf(int n) const {
    std::ifstream in(dumpDir() + "/device-" + std::to_string(n) + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The CLI against the bus, with its trace log and temporary folder inside the test's folder.
  ProcessResult cli(std::vector<std::string> args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(240)) {
    args.insert(args.begin(), {kCli, "--hid", "socket:" + socket()});
    return RunProcess(
        args, {"XDG_STATE_HOME=" + dir.file("state"), "XDG_RUNTIME_DIR=" + dir.path()}, timeout);
  }

  TempDir dir;
  std::unique_ptr<BackgroundProcess> sim;
};

// Every line of `text` that is a JSON object.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    nlohmann::json j = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
    if (j.is_object()) out.push_back(std::move(j));
    start = end + 1;
  }
  return out;
}

// A KMF file for `model` whose data area is `data`.
inline std::string Kmf(const std::string& model, const std::string& data) {
  std::string header = "KMF image for " + model;
  header.resize(256, '\0');
  return header + data;
}

// 16 KiB of program memory: entry vectors and version stamp left zero (a blank stamp), the
// rolling-code field of two words at word 0x10 holding its placeholder zeros, a pattern else.
inline std::string ProgramMemory() {
  std::string data(0x4000, '\0');
  for (size_t i = 16; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  for (size_t i = 0x20; i < 0x24; ++i) data[i] = 0;
  return data;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace praxor::testing
