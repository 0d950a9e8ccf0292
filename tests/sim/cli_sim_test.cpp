// `praxor-isp-cli sim` as a separate process, talked to over its socket; and the device
// descriptions it takes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "hid/socket_backend.h"
#include "isp/isp_command.h"
#include "isp/user_mode_commands.h"
#include "line_client.h"
#include "sim/device_description.h"

// The test's environment, passed to posix_spawn so the CLI runs with it.
extern char** environ;

namespace praxor::sim {
namespace {

// The CLI with its stdout and stderr on pipes; killed and reaped when it goes out of scope.
class CliProcess {
 public:
  // PRAXOR_CLI_PATH becomes argv[0]. The argv entries point into the strings of args, which
  // outlive the spawn. If a pipe cannot be made, pid_ stays -1 and no process is started.
  explicit CliProcess(std::vector<std::string> args) {
    args.insert(args.begin(), PRAXOR_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout and stderr become the pipes' write ends, and the read ends are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // On failure pid_ is set to -1, so the destructor and wait leave it alone.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only the read ends. Its write ends were closed just before, so a read sees
    // end of file once the child is gone.
    out_.reset(out[0]);
    err_.reset(err[0]);
  }
  // Kills and reaps only a process this object still holds.
  ~CliProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The next stdout line, or std::nullopt when none comes within the timeout.
  std::optional<std::string> readLine(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // outBuffer_ keeps any part of a line read past the returned one for the next call.
    return testing::ReadLine(out_.get(), outBuffer_, timeout);
  }
  // Gathers stderr lines, each ended with a newline, until ReadLine returns none; it waits up to 5
  // seconds for each line.
  std::string readAllErrors() {
    std::string all;
    while (auto line = testing::ReadLine(err_.get(), errBuffer_, std::chrono::seconds(5)))
      all += *line + "\n";
    return all;
  }

  void signal(int number) { ::kill(pid_, number); }
  // The exit code, or -1 when the process does not end within the timeout.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Polls with WNOHANG every 10 ms until the deadline; a process ended by a signal also yields
    // -1.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // pid_ becomes -1 before returning, so the destructor does not kill or reap an exited
        // process.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd out_;
  UniqueFd err_;
  std::string outBuffer_;
  std::string errBuffer_;
};

// Uses its own prefix; the process id and the test's name keep the paths apart.
std::string SocketPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("praxor-cli-sim-" + std::to_string(::getpid()) + "-" + name + ".sock"))
      .string();
}

TEST(CliSim, ServesItsDevicesUntilTerminated) {
  const std::string socket = SocketPath("serve");
  // The first device shows user firmware under the IDs it is given; the second is blank and plugs
  // in 0.3 seconds after start.
  CliProcess sim({"sim", "--socket", socket, "--device",
                  "model=MCU-A01,vid=0x1234,pid=0x5678,release=0x6102,fw=0x6103,country=2",
                  "--device", "model=MCU-B01,blank,plug_after=0.3"});
  // The plug line for the first device comes before the listening line.
  EXPECT_EQ(sim.readLine(), "plugged sim:hid1  1234:5678  group 0  user firmware");
  ASSERT_EQ(sim.readLine(), "listening on " + socket);
  // The watcher connects while the second device is still unplugged, so it hears that device
  // arrive.
  testing::LineClient watcher(socket);
  ASSERT_TRUE(watcher.sendRaw("{\"op\":\"watch\"}\n"));

  SocketBackend backend(socket, std::chrono::milliseconds(2000));
  HidTransport hid(backend);
  hid.SetReportPayloadLength(8);
  ASSERT_EQ(hid.FindHidDevice(0x1234, 0x5678), 0);
  EXPECT_EQ(hid.GetHidDeviceName(0), "sim-port-1");
  // The release comes from release=, while the firmware version below comes from fw= through the
  // user-mode device info.
  EXPECT_EQ(hid.GetLastVersionNumber(), 0x6102);
  const UserModeTarget target{hid, SystemClock(), 0x1234, 0x5678, 0};
  const std::optional<DeviceInfo> info = ReadDeviceInfo(target);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->firmwareVersion, 0x6103u);
  EXPECT_EQ(info->countryIndex, 2u);
  // After the switch to boot mode, the same transport answers boot-loader commands.
  ASSERT_TRUE(SwitchToBootMode(target, 0, ""));
  ISP_Command isp(hid, SystemClock());
  uint32_t version = 0;
  EXPECT_EQ(isp.GetFirmwareVersion01(version), IspResult::OK);
  EXPECT_EQ(version, 0x00000100u);

  // The second device arrives later, and a watcher hears of it.
  EXPECT_EQ(sim.readLine(), "plugged sim:hid2  7C3D:7900  group 9  blank (boot loader)");
  EXPECT_EQ(watcher.readLine(), R"({"event":"arrival"})");
  // The 32-bit groups talk in 64-byte reports, so the payload length is raised before the search.
  hid.SetReportPayloadLength(64);
  EXPECT_EQ(hid.FindHidDevice(0x7C3D, 0x7900), 0);

  sim.signal(SIGTERM);
  // SIGTERM ends the CLI with exit code 0, and its socket file is gone afterwards.
  EXPECT_EQ(sim.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(CliSim, RefusesABadDeviceWithOneLine) {
  CliProcess sim({"sim", "--socket", SocketPath("bad"), "--device", "model=MCU-A01,speed=9"});
  // Exit code 2, with exactly one line on stderr that names the device text and the unknown key.
  EXPECT_EQ(sim.wait(), 2);
  EXPECT_EQ(sim.readAllErrors(),
            "praxor-isp-cli: --device \"model=MCU-A01,speed=9\": unknown key \"speed\"\n");
}

TEST(DeviceSpec, ParsesEveryKindOfValue) {
  std::string error;
  const std::optional<DeviceSpec> spec = ParseDeviceSpec(
      "group=6,vid=0x1234,pid=4660,fw=0x6102,country=1,value=0xBEEF,cmd=0102030405060708,"
      "report=9,password=12345678,fv=00070001,option=0011223344556677,instance=left board,"
      "plug_after=1.5,fail_after=10,busy=3,busy_cmd=0x24,slow=20",
      &error);
  ASSERT_TRUE(spec) << error;
  const SimDeviceConfig& c = spec->config;
  EXPECT_EQ(c.group, 6);
  ASSERT_TRUE(c.personality);
  EXPECT_EQ(c.personality->vendorId, 0x1234);
  // pid=4660 is given in decimal and equals 0x1234.
  EXPECT_EQ(c.personality->productId, 0x1234);
  // With no release= key, the release comes out as 0x0100.
  EXPECT_EQ(c.personality->release, 0x0100);
  EXPECT_EQ(c.personality->deviceValue, 0xBEEF);
  EXPECT_EQ(c.personality->bootSwitchCommand, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The eight decimal digits of password= become four bytes, two digits each.
  EXPECT_EQ(c.password, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
  // fv= takes eight hexadecimal digits as four bytes, kept in order.
  EXPECT_EQ(c.firmwareVersion, (std::array<uint8_t, 4>{0x00, 0x07, 0x00, 0x01}));
  EXPECT_EQ(c.instanceName, "left board");
  EXPECT_EQ(spec->plugAfterSeconds, 1.5);
  EXPECT_EQ(spec->faults.failAfterTransfers, 10u);
  EXPECT_EQ(spec->faults.busyCommand, 0x24);
  EXPECT_EQ(spec->faults.answerDelayMs, 20u);
}

TEST(DeviceSpec, RefusesWithAClearReason) {
  // Each text must be refused with exactly this reason. The cases cover empty items, both or
  // neither of model= and group=, repeated keys, values out of range, and keys that a blank chip
  // cannot take.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty item in the device description"},
      {"model=MCU-A01,,blank", "empty item in the device description"},
      {"model=MCU-Z99,blank", "unknown chip model: \"MCU-Z99\""},
      {"blank", "model= (or group=) is missing"},
      {"model=MCU-A01,group=0,blank", "give model= or group=, not both"},
      {"model=MCU-A01", "vid= and pid= are missing (or say \"blank\")"},
      {"model=MCU-A01,blank,blank", "key given twice: blank"},
      {"model=MCU-A01,blank=1", "\"blank\" takes no value"},
      {"model=MCU-A01,vid", "\"vid\" needs a value (vid=...)"},
      {"model=MCU-A01,vid=0x10000,pid=1",
       "bad value for vid: \"0x10000\" (expected 0 to 65535, "
       "decimal or 0x hex)"},
      {"model=MCU-A01,vid=12a,pid=1",
       "bad value for vid: \"12a\" (expected 0 to 65535, decimal or 0x hex)"},
      {"model=MCU-A01,blank,password=1234",
       "bad value for password: \"1234\" (expected 8 decimal "
       "digits)"},
      {"model=MCU-A01,blank,plug_after=-1",
       "bad value for plug_after: \"-1\" (expected seconds from 0 to 86400)"},
      {"model=MCU-A01,blank,variant=2", "group 0 has no variant 2"},
      {"model=MCU-B01,blank,variant=1", "32-bit groups have one flash layout: variant must be 0"},
      {"model=MCU-A01,blank,option=00", "group 0 keeps 8 code-option bytes, not 1"},
      {"model=MCU-A01,blank,report=1", "bad value for report: \"1\" (expected 2 to 4096 bytes)"},
      {"model=MCU-A01,blank,fw=1",
       "a blank chip has no user firmware and enumerates under its "
       "group's boot IDs; drop vid, pid, release, fw, country, value "
       "and cmd, or \"blank\""},
  };
  for (const auto& [text, reason] : cases) {
    std::string error;
    // ParseDeviceSpec returns an empty optional on refusal and fills error with the reason.
    EXPECT_FALSE(ParseDeviceSpec(text, &error)) << text;
    EXPECT_EQ(error, reason) << text;
  }
}

}  // namespace
}  // namespace praxor::sim
