// `program`: the ISP tool's workflow from a terminal, against simulated chips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "sim_fixture.h"

namespace praxor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A blank MCU-A01 (password 00000000) whose code option has the crystal bits clear, as the test
// image has them: no crystal question.
constexpr const char* kBlankA01 = "model=MCU-A01,blank,option=FFFFFFFFFFFFCFFF";

// Each test writes an MCU-A01 KMF file made from ProgramMemory; program() always passes that chip
// and the blank chip's password, so extra arguments only add options.
class ProgramTest : public SimulatedBus {
 protected:
  void SetUp() override {
    kmf = dir.file("board.kmf");
    WriteFile(kmf, Kmf("MCU-A01", ProgramMemory()));
  }
  ProcessResult program(std::vector<std::string> extra) {
    std::vector<std::string> args{"program", kmf, "--chip", "MCU-A01", "--password", "00000000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli(args);
  }
  // Device n's flash holds the program memory of the file (from byte `from` on).
  void expectProgrammed(int n, size_t from = 0) {
    // Compares from `from` to the end of the program memory only; the flash may be longer, and
    // skipping the bytes before `from` lets a test leave out a rolling-code value.
    const std::vector<uint8_t> flash = flashOf(n);
    const std::string memory = ProgramMemory();
    const std::vector<uint8_t> data(memory.begin(), memory.end());
    ASSERT_GE(flash.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin() + static_cast<ptrdiff_t>(from), data.end(),
                           flash.begin() + static_cast<ptrdiff_t>(from)))
        << "device " << n;
  }

  std::string kmf;
};

TEST_F(ProgramTest, ProgramsTheFileIntoTheChipAndSaysSo) {
  start({kBlankA01});
  const ProcessResult r = program({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Start program\nChip Erasing\nProgramming\n"));
  EXPECT_THAT(r.out, HasSubstr("Program successfully\ndevice 0  7C3D:7300  sim-port-1  ok"));
  EXPECT_EQ(r.err, "");
  stop();
  expectProgrammed(0);
}

// Three devices give three device lines in entry order and then one summary line; a device without
// a rolling code reports null.
TEST_F(ProgramTest, AllProgramsThreeDevicesAndReportsEachAsJson) {
  start({kBlankA01, kBlankA01, kBlankA01});
  const ProcessResult r = program({"--all", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& d = lines[static_cast<size_t>(i)];
    EXPECT_EQ(d["type"], "device");
    EXPECT_EQ(d["entry"], i);
    EXPECT_EQ(d["instance"], "sim-port-" + std::to_string(i + 1));
    EXPECT_EQ(d["model"], "MCU-A01");
    EXPECT_EQ(d["group"], 0);
    EXPECT_EQ(d["variant"], 0);
    EXPECT_EQ(d["result"], "ok");
    EXPECT_TRUE(d["failing_command"].is_null());
    EXPECT_GT(d["seconds"].get<double>(), 0);
    EXPECT_TRUE(d["rolling_value"].is_null());
  }
  const nlohmann::json& summary = lines[3];
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["command"], "program");
  EXPECT_EQ(summary["result"], "ok");
  EXPECT_EQ(summary["exit_code"], 0);
  EXPECT_EQ(summary["devices"], 3);
  EXPECT_EQ(summary["succeeded"], 3);
  // Human lines go to stderr so that stdout stays JSON.
  EXPECT_THAT(r.err, HasSubstr("Program successfully"));
  stop();
  for (int i = 0; i < 3; ++i) expectProgrammed(i);
}

TEST_F(ProgramTest, DryRunChecksEverythingAndSendsNothing) {
  start({kBlankA01, kBlankA01});
  // Only device 1 is planned, while the found line still counts both devices.
  const ProcessResult plan = program({"--device", "1", "--dry-run"});
  EXPECT_EQ(plan.exitCode, 0) << plan.err;
  EXPECT_THAT(plan.out, HasSubstr("no report was sent"));
  EXPECT_THAT(plan.out, HasSubstr("found     2 device(s) under 7C3D:7300"));
  EXPECT_THAT(plan.out, HasSubstr("program   device 1  7C3D:7300  sim-port-2  planned"));

  const ProcessResult json = program({"--all", "--dry-run", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<nlohmann::json> lines = JsonLines(json.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["result"], "planned");
  EXPECT_EQ(lines[2]["result"], "planned");
  EXPECT_EQ(lines[2]["dry_run"], true);
  EXPECT_EQ(lines[2]["reports_sent"], 0);

  // A dry run stops where a real one would.
  EXPECT_EQ(program({"--dry-run", "--password", "1234"}).exitCode, 2);

  // The simulator's report shows that none of the three dry runs, including the refused one, sent
  // a report to either device.
  const std::string report = stop();
  EXPECT_THAT(report, HasSubstr("device 0: 0 reports received, 0 fetched"));
  EXPECT_THAT(report, HasSubstr("device 1: 0 reports received, 0 fetched"));
}

TEST_F(ProgramTest, WaitsForADevicePluggedInAfterASecond) {
  // The simulated device appears only a second after start.
  start({std::string(kBlankA01) + ",plug_after=1"});
  EXPECT_EQ(program({}).exitCode, 3);  // not there yet, and not waited for

  // Found as soon as it is plugged in: waiting to the end would have given up with exit 3.
  const ProcessResult r = program({"--wait", "120"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Waiting up to 120 s for the device"));
  stop();
  expectProgrammed(0);
}

// The device present is an MCU-B01 while the run looks for MCU-A01, so the wait of 1 s runs out:
// at least one second is spent, and well under ten.
TEST_F(ProgramTest, WaitIsBounded) {
  start({"model=MCU-B01,blank"});
  const auto before = std::chrono::steady_clock::now();
  const ProcessResult r = program({"--wait", "1"});
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_THAT(r.err, HasSubstr("Can't Find USB HID Device!!"));
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(10));
}

// Count 0x0a and Step 0x10 give device 0 the value 0x0a, device 1 the value 0x1a, and leave 0x2a
// in the file. For this chip Address 0x10 lands at byte 0x20, and Word_Length 2 covers four bytes,
// written low byte first.
TEST_F(ProgramTest, RollingCodeGivesEveryChipItsOwnValue) {
  const std::string ini = dir.file("board.INI");
  WriteFile(ini,
            "[Rolling Code]\r\nAddress=0x10\r\nWord_Length=2\r\nCount=0000000a\r\n"
            "Step=00000010\r\n");
  start({kBlankA01, kBlankA01});
  const ProcessResult r = program({"--all", "--rolling", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["rolling_value"], "0000000a");
  EXPECT_EQ(lines[1]["rolling_value"], "0000001a");
  // Count moves past both values handed out.
  EXPECT_THAT(ReadFile(ini), HasSubstr("Count=0000002a"));
  stop();
  const std::vector<uint8_t> first = flashOf(0);
  const std::vector<uint8_t> second = flashOf(1);
  ASSERT_GE(first.size(), 0x24u);
  ASSERT_GE(second.size(), 0x24u);
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 0x20, first.begin() + 0x24),
            (std::vector<uint8_t>{0x0A, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 0x20, second.begin() + 0x24),
            (std::vector<uint8_t>{0x1A, 0, 0, 0}));
  // Device 1 is compared only from byte 0x24 on, past its own rolling value.
  expectProgrammed(1, 0x24);
}

TEST_F(ProgramTest, AFailedRunNamesTheDeviceAndTheCommand) {
  // The simulated chip's password differs from the 00000000 that program() sends.
  start({"model=MCU-A01,blank,password=12345678"});
  const ProcessResult r = program({"--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err,
              HasSubstr("programming failed: device 0 (sim-port-1): Command Response :Compare "
                        "ISP Password (0x02) Failed!!"));
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], "failed");
  EXPECT_EQ(lines[0]["failing_command"], "Command Response :Compare ISP Password (0x02) Failed!!");
  EXPECT_EQ(lines[1]["result"], "failed");
  EXPECT_EQ(lines[1]["exit_code"], 1);

  // Without --json the failure is the one line on stderr.
  const ProcessResult plain = program({});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.err,
            "praxor-isp-cli: programming failed: device 0 (sim-port-1): Command Response :Compare "
            "ISP Password (0x02) Failed!!\n");
  EXPECT_THAT(plain.out, HasSubstr("Program fail\ndevice 0  7C3D:7300  sim-port-1  failed"));
}

// Each refusal: its exit code and the words of its one line on stderr.
TEST_F(ProgramTest, RefusalsExitWithTheirCodeAndOneClearLine) {
  const std::string otherChip = dir.file("a31.kmf");
  WriteFile(otherChip, Kmf("MCU-A31", ProgramMemory()));
  start({kBlankA01});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string words;
    bool oneLine = true;  // CLI11's own usage errors add a hint line
  };
  const std::string missing = dir.file("missing.kmf");
  const Case cases[] = {
      {{"program", kmf, "--chip", "MCU-Z99"}, 2, "unknown chip model \"MCU-Z99\""},
      {{"program", kmf, "--chip", "MCU-A01", "--password", "1234567"},
       2,
       "--password: Password should be 8 characters!!"},
      {{"program", kmf, "--chip", "MCU-A01", "--password", "1234567x"},
       2,
       "--password: Only 0 ~ 9 can be filled!!"},
      {{"program", kmf, "--chip", "MCU-A01", "--password", "123456789"},
       2,
       "--password: 9 characters"},
      {{"program", missing, "--chip", "MCU-A01"}, 4, missing + ": No such file or directory"},
      {{"program", kmf, "--chip", "MCU-A02"}, 4, kmf + ": the KMF header does not name MCU-A02"},
      {{"program", kmf, "--chip", "MCU-A01", "--rolling"}, 4, "there is no rolling-code file"},
      {{"program", kmf, "--chip", "MCU-A01", "--code-security", "1"}, 2, "--code-security"},
      {{"program", otherChip, "--chip", "MCU-A31"},
       3,
       "Can't Find USB HID Device!! (looked for 7C3D:8616 (VID/PID), 7C3D:7050 (MCU-A31 boot "
       "loader); plug the device in, or wait for it with --wait SECONDS)"},
      {{"program", kmf, "--chip", "MCU-A01", "--password", "00000000", "--device", "1"},
       3,
       "--device 1: 1 device answers (0)"},
      {{"program", kmf, "--chip", "MCU-A01", "--yes", "--no"}, 2, "excludes", false},
  };
  for (const Case& c : cases) {
    const ProcessResult r = cli(c.args);
    const std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << name << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.words)) << name;
    if (c.oneLine) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << r.err;
    }
  }
  // None of the refusals reached the device.
  EXPECT_THAT(stop(), HasSubstr("device 0: 0 reports received, 0 fetched"));
}

TEST_F(ProgramTest, TheCrystalQuestionIsAnsweredByAnOptionAndNeverGuessed) {
  // Without --yes or --no the question is a usage error (exit 2); --no fails the run (exit 1);
  // --yes programs the chip, and stdout records which option gave the answer.
  start({"model=MCU-A01,blank"});  // crystal bits set: they differ from the image's
  const ProcessResult unanswered = program({});
  EXPECT_EQ(unanswered.exitCode, 2);
  EXPECT_THAT(unanswered.err,
              HasSubstr("\"X'tal setting in code option does not match!! Do you "
                        "want to continue?\" was not answered: give --yes or --no"));
  const ProcessResult no = program({"--no"});
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_THAT(no.err, HasSubstr("device 0 (sim-port-1): answered No: X'tal setting"));
  const ProcessResult yes = program({"--yes"});
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_THAT(yes.out, HasSubstr("Do you want to continue? yes (--yes)"));
  stop();
  expectProgrammed(0);
}

// A dry run is enough to see that the chosen code security reaches the plan for a HEX chip.
TEST_F(ProgramTest, CodeSecurityGoesToTheRunOfAHexChip) {
  const std::string hex = dir.file("app.hex");
  WriteFile(hex, ":0400000001020304F2\n:00000001FF\n");
  start({"model=MCU-B05,blank"});
  const ProcessResult r =
      cli({"program", hex, "--chip", "MCU-B05", "--code-security", "2", "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("chip      MCU-B05: group 14, 32-bit HEX/BIN, 64-byte packets"));
  EXPECT_THAT(r.out, HasSubstr("security  code security 2"));
}

TEST_F(ProgramTest, SeveralDevicesNeedAChoice) {
  start({kBlankA01, kBlankA01});
  const ProcessResult none = program({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_THAT(none.err, HasSubstr("2 devices answer (0 sim-port-1, 1 sim-port-2): choose with "
                                  "--device N or --all"));
  // One absent index refuses the whole run with exit 3, even when another index given is valid.
  const ProcessResult absent = program({"--device", "0", "--device", "5"});
  EXPECT_EQ(absent.exitCode, 3);
  EXPECT_THAT(absent.err, HasSubstr("--device 5: 2 devices answer (0 to 1)"));

  // Choosing device 1 leaves device 0 untouched, as the simulator's report confirms.
  const ProcessResult second = program({"--device", "1"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_THAT(stop(), HasSubstr("device 0: 0 reports received, 0 fetched"));
  expectProgrammed(1);
}

}  // namespace
}  // namespace praxor::testing
