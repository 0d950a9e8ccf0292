// `pack`, `pack --list` and a packed program's `resources`, each run as its own process: the
// resources go in, come back out, and drive the start-up of the program that carries them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/resources.h"
#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunProcess;
using testing::TempDir;

// Both paths come in as compile definitions: the command-line program that is run and packed, and
// the zipped demo package.
const std::string kCli = PRAXOR_CLI_PATH;
const std::string kDemo = PRAXOR_DEMO_PACKAGE;

// Each test gets its own folder holding a 64-byte fw.bin of 0x5A. Every command runs as a separate
// process. For resources(), XDG_RUNTIME_DIR points at the test folder, so the program's private
// temporary folder, temp(), is created inside it where the test can inspect it.
class PackTest : public ::testing::Test {
 protected:
  PackTest() { testing::WriteFileText(dir.file("fw.bin"), std::string(64, '\x5A')); }

  testing::ProcessResult pack(std::vector<std::string> args) {
    args.insert(args.begin(), {kCli, "pack"});
    return RunProcess(args);
  }
  // Runs `program resources` with T inside the test's folder.
  testing::ProcessResult resources(const std::string& program) {
    return RunProcess({program, "resources"}, {"XDG_RUNTIME_DIR=" + dir.path()});
  }
  std::string packed() const { return dir.file("updater"); }
  fs::path temp() const {
    // The folder name carries the effective user id, matching where the packed program unpacked
    // its settings in these tests.
    return fs::path(dir.path()) / ("praxor-isp-" + std::to_string(::geteuid()));
  }
  testing::ProcessResult packDemo() {
    // Sets all eight resource kinds. The VID is given in lower case and the PID with a 0x prefix,
    // and the listing and start-up show both normalised to "1A2B" and "0A01".
    return pack(
        {"--base",  kCli,      "--settings",      kDemo,      "--firmware",   dir.file("fw.bin"),
         "--model", "MCU-A01", "--password",      "12345678", "--vid",        "1a2b",
         "--pid",   "0x0A01",  "--code-security", "1",        "--build-time", "2026-12-12 13:00",
         "-o",      packed()});
  }

  TempDir dir;
};

TEST_F(PackTest, PackThenListShowsEveryResource) {
  const testing::ProcessResult r = packDemo();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The packed output must keep the owner's execute bit so it can be run in the next test.
  EXPECT_NE(fs::status(packed()).permissions() & fs::perms::owner_exec, fs::perms::none);

  const testing::ProcessResult list = pack({"--list", packed()});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The listing numbers the resources from 4000. The package line reports the demo file's exact
  // size and its 15 archive entries.
  EXPECT_THAT(list.out, HasSubstr("8 resources (format 1"));
  EXPECT_THAT(list.out, HasSubstr("4000  firmware image    64 bytes"));
  EXPECT_THAT(list.out, HasSubstr("4007  password          \"12345678\""));
  EXPECT_THAT(list.out, HasSubstr("4008  VID               \"1A2B\""));
  EXPECT_THAT(list.out, HasSubstr("4009  PID               \"0A01\""));
  EXPECT_THAT(list.out, HasSubstr("4010  target model      \"MCU-A01\""));
  EXPECT_THAT(list.out, HasSubstr("4011  settings package  " +
                                  std::to_string(fs::file_size(kDemo)) + " bytes, 15 entries"));
  EXPECT_THAT(list.out, HasSubstr("4012  code security     1"));
  EXPECT_THAT(list.out, HasSubstr("4013  build time        \"2026-12-12 13:00\""));

  // The program part is the base, byte for byte; the package is the file, byte for byte.
  ResourceSet set;
  PayloadSpan span;
  std::string error;
  // ReadResources also reports where the program part ends. The two checks that follow prove that
  // packing appends a payload and leaves the base bytes untouched.
  ASSERT_TRUE(ReadResources(packed(), &set, &error, &span)) << error;
  EXPECT_EQ(span.executableBytes, fs::file_size(kCli));
  EXPECT_EQ(testing::ReadFileText(packed()).substr(0, span.executableBytes),
            testing::ReadFileText(kCli));
  const std::string zip = testing::ReadFileText(kDemo);
  EXPECT_EQ(*set.find(kResSettingsPackage), std::vector<uint8_t>(zip.begin(), zip.end()));
}

TEST_F(PackTest, APackedProgramStartsCustomisedAndRemovesItsUnpackedFolderAtExit) {
  ASSERT_EQ(packDemo().exitCode, 0);
  const testing::ProcessResult r = resources(packed());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Every value packed in packDemo reaches the start-up, including the second customer device read
  // from the unpacked package.
  EXPECT_THAT(r.out, HasSubstr("Version 1.0.0.0\n"));
  EXPECT_THAT(r.out, HasSubstr("Resources: 8\n"));
  EXPECT_THAT(r.out, HasSubstr("Customised: yes\n"));
  EXPECT_THAT(r.out, HasSubstr("Target model: MCU-A01\n"));
  EXPECT_THAT(r.out, HasSubstr("Embedded image: 64 bytes\n"));
  EXPECT_THAT(r.out, HasSubstr("Code security: 1\n"));
  EXPECT_THAT(r.out, HasSubstr("Password: 12345678  VID: 1A2B  PID: 0A01\n"));
  EXPECT_THAT(r.out,
              HasSubstr("Settings package: read from " + (temp() / "SettingFiles").string()));
  EXPECT_THAT(r.out, HasSubstr("  Title: Nimbus Keypad Updater\n"));
  EXPECT_THAT(r.out, HasSubstr("  Customer devices: 2\n"));
  EXPECT_THAT(r.out, HasSubstr("    VID 0x1A2B PID 0x0A32  MCU-A32  HEX  code security 1  "
                               "nimbus_a32.hex\n"));
  EXPECT_THAT(r.out, HasSubstr("  Countries: 4\n"));
  EXPECT_EQ(r.err, "");
  // At exit the unpacked folder is removed and the archive stays. The private folder has exactly
  // owner read, write and execute, with nothing for group or others.
  EXPECT_FALSE(fs::exists(temp() / "SettingFiles"));
  EXPECT_TRUE(fs::exists(temp() / "SettingFiles.zip"));
  EXPECT_EQ((fs::status(temp()).permissions() & fs::perms::all), fs::perms::owner_all);
}

TEST_F(PackTest, AProgramWithoutResourcesRunsWithTheBuiltInValues) {
  const testing::ProcessResult list = pack({"--list", kCli});
  EXPECT_EQ(list.exitCode, 0);
  // A plain build has no payload, and the listing says so with exit code 0.
  EXPECT_EQ(list.out, kCli + " carries no resources.\n");

  const testing::ProcessResult r = resources(kCli);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Resources: none\n"));
  EXPECT_THAT(r.out, HasSubstr("Target model: (none)\n"));
  EXPECT_THAT(r.out, HasSubstr("Embedded image: none\n"));
  EXPECT_THAT(r.out, HasSubstr("Password: 80417263  VID: 7C3D  PID: 8616\n"));
  EXPECT_THAT(r.out, HasSubstr("Settings package: none (built-in texts)\n"));
  // With no package to unpack, the program never even creates the private folder.
  EXPECT_FALSE(fs::exists(temp()));  // nothing to unpack, so T is not even made
}

TEST_F(PackTest, PackingAPackedProgramReplacesItsResources) {
  ASSERT_EQ(packDemo().exitCode, 0);
  const std::string again = dir.file("again");
  ASSERT_EQ(pack({"--base", packed(), "--vid", "ABCD", "-o", again}).exitCode, 0);
  const testing::ProcessResult list = pack({"--list", again});
  EXPECT_THAT(list.out, HasSubstr(": 1 resource (format 1"));
  EXPECT_THAT(list.out, HasSubstr("\"ABCD\""));
  EXPECT_THAT(list.out, Not(HasSubstr("settings package")));
  // Packing an already packed program as the base keeps only the new VID. The output is the plain
  // program plus a fixed 40 bytes for that single resource, so none of the earlier payload
  // survives.
  EXPECT_EQ(fs::file_size(again), fs::file_size(kCli) + 8 + 8 + 24);
}

TEST_F(PackTest, RefusesWhatTheUpdaterWouldRefuseAndWritesNothing) {
  testing::WriteFileText(dir.file("big.bin"), std::string(0x3001, '\0'));
  testing::WriteFileText(dir.file("junk.zip"), "not a zip");
  ASSERT_TRUE(testing::WriteZip(dir.file("slip.zip"), {{"../../evil", "x"}}));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Exit code 2 marks a bad argument, such as a missing or malformed option. Exit code 4 marks
  // content the updater would refuse: an image over the limit, a file that is not a zip, or a
  // zip-slip entry. In every case no output file may appear.
  const Case cases[] = {
      {{"--firmware", dir.file("fw.bin")}, 2, "--firmware needs --model"},
      {{"--model", "MCU-ZZ"}, 2, "unknown chip model 'MCU-ZZ'"},
      {{"--model", "MCU-A32", "--firmware", dir.file("big.bin")}, 4, "takes at most 12288"},
      {{"--password", "1234567"}, 2, "--password must be 8 digits"},
      {{"--password", "1234567x"}, 2, "--password must be 8 digits"},
      {{"--vid", "12345"}, 2, "--vid"},
      {{"--code-security", "4"}, 2, "--code-security"},
      {{"--settings", dir.file("junk.zip")}, 4, "Cannot open the archive"},
      {{"--settings", dir.file("slip.zip")}, 4, "would be written outside the extraction folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"--base", kCli, "-o", packed()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::ProcessResult r = pack(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_FALSE(fs::exists(packed()));
  }
}

TEST_F(PackTest, ADamagedPayloadIsReportedAndCountsAsNone) {
  ASSERT_EQ(packDemo().exitCode, 0);
  std::string bytes = testing::ReadFileText(packed());
  // Flips one bit twenty bytes past the program part. The listing fails with exit 4 and a checksum
  // mismatch. The program still starts with exit 0, reports the damage on stderr and runs as if it
  // carried no resources.
  bytes[fs::file_size(kCli) + 20] ^= 0x01;  // inside the first record
  testing::WriteFileText(packed(), bytes);

  const testing::ProcessResult list = pack({"--list", packed()});
  EXPECT_EQ(list.exitCode, 4);
  EXPECT_THAT(list.err, HasSubstr("are damaged: checksum mismatch"));
  const testing::ProcessResult r = resources(packed());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.err, HasSubstr("are damaged"));
  EXPECT_THAT(r.out, HasSubstr("Resources: none\n"));
}

}  // namespace
}  // namespace praxor
