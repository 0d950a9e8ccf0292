// `update`: the one-button updater's workflow without its window, with the demo settings package
// and the demo customer device (the Nimbus keypad) on the simulated bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "sim_fixture.h"

namespace praxor::testing {
namespace {

using ::testing::HasSubstr;

const std::string kPackage = PRAXOR_DEMO_PACKAGE;
// The keypad in its own firmware: version 0x0100 (older than the package's 0x0200), country 2,
// and the boot loader's password the updater sends by default.
constexpr const char* kKeypad =
    "model=MCU-A01,vid=0x1A2B,pid=0x0A01,release=0x0100,fw=0x0100,country=2,password=80417263";

class UpdateTest : public SimulatedBus {
 protected:
  // The subcommand and package come first and the test's own options after; cli() then puts the
  // binary and the socket bus in front.
  ProcessResult update(std::vector<std::string> extra) {
    std::vector<std::string> args{"update", "--package", kPackage};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli(args);
  }
  // The keypad's flash holds what the demo firmware file puts into the boot loader's verify
  // range (16 KiB).
  void expectDemoFirmware(int n) {
    const std::string kmf =
        ReadFile(std::string(PRAXOR_SOURCE_DIR) + "/data/demo/Settings/FWFiles/nimbus_a01.kmf");
    const std::vector<uint8_t> flash = flashOf(n);
    // Checking both sizes first keeps std::equal within both buffers; the KMF's data starts after
    // its 256-byte header, as in Kmf().
    ASSERT_GE(kmf.size(), 256u + 0x4000);
    ASSERT_GE(flash.size(), 0x4000u);
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x4000,
                           reinterpret_cast<const uint8_t*>(kmf.data()) + 256));
  }
  // Nothing of the session's own temporary folder is left.
  void expectNoTemporaryLeft() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      // rfind from position 0 matches only at the start, so any entry whose name begins with
      // "cli-" fails.
      EXPECT_EQ(entry.path().filename().string().rfind("cli-", 0), std::string::npos)
          << entry.path();
    }
  }
};

TEST_F(UpdateTest, UpdatesTheDemoKeypadWithTheDemoFirmware) {
  start({kKeypad});
  const ProcessResult r = update({"--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Versions print as four hex digits, and the answer is echoed with the option that gave it.
  EXPECT_THAT(r.out, HasSubstr("Nimbus Keypad Updater\nCountry Code: France\n"
                               "Current firmware version: 0100\nNew firmware version:     0200\n"
                               "A new firmware version is available. Update now? yes (--yes)\n"
                               "Updating, please keep the keypad plugged in\n"));
  EXPECT_THAT(r.out, HasSubstr("Update complete.\nYou can unplug the keypad now.\n"));
  stop();
  // Index 0 is the only device passed to start(), so its flash dump must hold the package's
  // firmware.
  expectDemoFirmware(0);
  expectNoTemporaryLeft();
}

TEST_F(UpdateTest, UpdatesFromAPackedUpdaterAndReportsAsJson) {
  const std::string updater = dir.file("nimbus-updater");
  // pack builds an updater from the CLI binary with the settings package added, and --from reads
  // the package back out of it.
  const ProcessResult packed =
      RunProcess({kCli, "pack", "--base", kCli, "--settings", kPackage, "-o", updater});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  start({kKeypad});
  // --json goes before the subcommand, as a global option.
  const ProcessResult r = cli({"--json", "update", "--from", updater, "--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  // There are exactly two JSON objects: the device line first, the command's summary second.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["instance"], "sim-port-1");
  EXPECT_EQ(lines[0]["vid"], "1A2B");
  EXPECT_EQ(lines[0]["pid"], "0A01");
  EXPECT_EQ(lines[0]["model"], "MCU-A01");
  EXPECT_EQ(lines[0]["result"], "ok");
  EXPECT_EQ(lines[1]["command"], "update");
  EXPECT_EQ(lines[1]["result"], "ok");
  // More than 1000 reports shows the firmware was sent, not just queried.
  EXPECT_GT(lines[1]["reports_sent"].get<int>(), 1000);
  stop();
  expectDemoFirmware(0);
}

TEST_F(UpdateTest, TheVersionQuestionIsAnsweredByAnOptionAndNeverGuessed) {
  start({kKeypad});
  const ProcessResult unanswered = update({});
  // An unanswered question exits 2 and a declined one exits 1, and only the declined run echoes
  // the answer.
  EXPECT_EQ(unanswered.exitCode, 2);
  EXPECT_EQ(unanswered.err,
            "praxor-isp-cli: \"A new firmware version is available. Update now?\" was not "
            "answered: give --yes or --no\n");
  const ProcessResult no = update({"--no"});
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_THAT(no.out, HasSubstr("Update now? no (--no)"));
  EXPECT_THAT(no.err, HasSubstr("nothing was programmed"));
  // The keypad was asked for its version twice, and nothing else.
  EXPECT_THAT(stop(), HasSubstr("device 0: 2 reports received, 2 fetched"));
}

TEST_F(UpdateTest, DryRunPlansWithoutAReportToTheDevice) {
  start({kKeypad});
  const ProcessResult r = update({"--yes", "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("image     nimbus_a01.kmf (KMF) from settings package"));
  EXPECT_THAT(r.out, HasSubstr("program   device 0  1A2B:0A01  sim-port-1  planned"));
  // A dry run prints the plan, yet the device counts stay at zero, so planning sent nothing to the
  // bus.
  EXPECT_THAT(stop(), HasSubstr("device 0: 0 reports received, 0 fetched"));
}

TEST_F(UpdateTest, WaitsForTheKeypadToBePluggedIn) {
  // plug_after=1 makes the simulated keypad appear later, and --wait 120 lets the CLI keep looking
  // for it.
  start({std::string(kKeypad) + ",plug_after=1"});
  const ProcessResult r = update({"--yes", "--wait", "120"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Waiting up to 120 s for the device (looked for 1A2B:0A01"));
  stop();
  expectDemoFirmware(0);
}

TEST_F(UpdateTest, RefusalsExitWithTheirCodeAndOneClearLine) {
  // A blank MCU-B01 matches none of the IDs the updater looks for, so the first case finds no
  // keypad.
  start({"model=MCU-B01,blank"});
  const std::string notZip = dir.file("settings.zip");
  WriteFile(notZip, "not a zip archive");
  const std::string plain = dir.file("plain-program");
  WriteFile(plain, "an executable without resources");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string words;
  };
  // The exit codes here are 3 when no device is found, 4 for an unreadable or absent package, and
  // 2 for a usage error.
  const Case cases[] = {
      {{"update", "--package", kPackage, "--yes"},
       3,
       "Nimbus Keypad Updater: No Nimbus keypad found. Plug it in and start the updater again. "
       "(looked for 1A2B:0A01 (MCU-A01), 7C3D:7300 (MCU-A01 boot loader), 1A2B:0A32 (MCU-A32), "
       "7C3D:7110 (MCU-A32 boot loader); plug the device in, or wait for it with --wait "
       "SECONDS)"},
      {{"update", "--package", notZip}, 4, "the settings package cannot be read"},
      {{"update", "--from", plain}, 4, plain + " carries no settings package"},
      {{"update"}, 2, "update needs --package ZIP or --from EXECUTABLE"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = cli(c.args);
    const std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << name << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.words)) << name;
    // Each refusal writes exactly one line to stderr.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << "\n" << r.err;
  }
  // Runs that were refused also leave no cli- temporary behind.
  expectNoTemporaryLeft();
}

}  // namespace
}  // namespace praxor::testing
