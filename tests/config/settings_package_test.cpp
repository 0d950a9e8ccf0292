// The start-up steps of the package: where the archive and the unpacked folder go, what a second
// start finds, and what is refused without touching anything outside the extraction folder.
#include "config/settings_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/message_sink.h"
#include "platform/paths.h"
#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFileText;
using testing::TempDir;
using testing::ZipBytes;

// The names differ in letter case on purpose: FWName says FW.KMF while the file is fw.kmf, and the
// image folder and bitmap are "image/START.BMP". Reading therefore only succeeds through
// case-insensitive lookup.
const std::vector<testing::ZipEntry> kSmallPackage = {
    {"Settings/", ""},
    {"Settings/UISettings.ini",
     "[UISettings]\r\nISPTitle=Small\r\n[SpecialPID]\r\nCount=1\r\n[SpecialPID0]\r\n"
     "VID=0x1A2B\r\nPID=0x0A01\r\nChipName=MCU-A01\r\nFWName=FW.KMF\r\nFWType=KMF\r\n"},
    {"Settings/FWFiles/fw.kmf", "KMF"},
    {"settings/image/START.BMP", "BM"},
};

// Counting the calls shows whether extraction asked for a temporary folder at all. The folder
// returned is always this test's own `dir`.
class SettingsPackageTest : public ::testing::Test {
 protected:
  SettingsPackageTest() {
    env.messages = &messages;
    env.caption = "praxor-isp";
    env.tempFolder = [this](std::string*) {
      ++tempFolderCalls;
      return std::optional<fs::path>(temp());
    };
  }
  fs::path temp() const { return dir.path(); }

  TempDir dir;
  RecordingMessageSink messages;
  PackageEnvironment env;
  int tempFolderCalls = 0;
};

// With no package, the callback is never called and the folder stays empty.
TEST_F(SettingsPackageTest, NoPackageWritesNothingAndReadsNothing) {
  const SettingsPackageResult r = ExtractSettingsPackage(nullptr, env);
  EXPECT_FALSE(r.present);
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(tempFolderCalls, 0);
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(SettingsPackageTest, WritesTheArchiveUnpacksItReadsItAndCleansUp) {
  const std::vector<uint8_t> zip = ZipBytes(kSmallPackage);
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_TRUE(r.extracted);
  // The archive is written byte for byte as SettingFiles.zip, and it is unpacked beside it into
  // SettingFiles.
  EXPECT_EQ(r.archivePath, temp() / "SettingFiles.zip");
  EXPECT_EQ(r.extractionFolder, temp() / "SettingFiles");
  EXPECT_EQ(ReadFileText(r.archivePath), std::string(zip.begin(), zip.end()));
  EXPECT_EQ(r.settings->ui.ispTitle, "Small");
  ASSERT_EQ(r.settings->devices.size(), 1u);
  // The FWName, the image folder and the bitmap are found whatever their letter case.
  EXPECT_EQ(r.settings->devices[0].firmwarePath,
            (temp() / "SettingFiles/Settings/FWFiles/fw.kmf").string());
  EXPECT_EQ(r.settings->bitmaps.start, (temp() / "SettingFiles/Settings/image/START.BMP").string());

  // At exit the unpacked folder goes and the archive stays.
  EXPECT_TRUE(DeleteUnpackedSettings(r));
  EXPECT_FALSE(fs::exists(temp() / "SettingFiles"));
  EXPECT_TRUE(fs::exists(temp() / "SettingFiles.zip"));
}

// Leftovers from an earlier run are planted: a stale firmware file and a 100000-byte archive. The
// new run removes the stale file and truncates the archive to the new package's size.
TEST_F(SettingsPackageTest, ASecondStartAfterACrashReplacesTheOldFolderCompletely) {
  fs::create_directories(temp() / "SettingFiles/Settings/FWFiles");
  testing::WriteFileText((temp() / "SettingFiles/Settings/FWFiles/stale.kmf").string(), "old");
  testing::WriteFileText((temp() / "SettingFiles.zip").string(), std::string(100000, 'z'));
  const std::vector<uint8_t> zip = ZipBytes(kSmallPackage);
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  ASSERT_TRUE(r.settings) << r.error;
  EXPECT_FALSE(fs::exists(temp() / "SettingFiles/Settings/FWFiles/stale.kmf"));
  EXPECT_EQ(fs::file_size(temp() / "SettingFiles.zip"), zip.size());
}

// An empty archive counts as present but not extracted, and it gives an error instead of settings.
TEST_F(SettingsPackageTest, AnArchiveWithoutEntriesGivesNoSettings) {
  const std::vector<uint8_t> zip = ZipBytes({});
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  EXPECT_TRUE(r.present);
  EXPECT_FALSE(r.extracted);
  EXPECT_FALSE(r.settings);
  EXPECT_THAT(r.error, HasSubstr("holds no entries"));
}

// The second entry would overwrite the archive itself. The whole archive is refused: the archive
// keeps the package's bytes, and the extraction folder stays empty, without even the valid first
// entry.
TEST_F(SettingsPackageTest, AZipSlipArchiveIsRefusedAndNothingOutsideChanges) {
  const std::vector<uint8_t> zip =
      ZipBytes({{"Settings/UISettings.ini", "[UISettings]"}, {"../SettingFiles.zip", "owned"}});
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  EXPECT_FALSE(r.settings);
  EXPECT_THAT(r.error, HasSubstr("outside the extraction folder"));
  EXPECT_EQ(ReadFileText(temp() / "SettingFiles.zip"), std::string(zip.begin(), zip.end()));
  EXPECT_TRUE(fs::is_empty(temp() / "SettingFiles"));
}

// A symlink waiting at the archive path is replaced by a regular file, so the file it pointed to
// keeps its contents.
TEST_F(SettingsPackageTest, ALinkPlantedAsTheArchiveIsReplacedNotWrittenThrough) {
  TempDir elsewhere;
  testing::WriteFileText(elsewhere.file("victim"), "keep");
  fs::create_symlink(elsewhere.file("victim"), temp() / "SettingFiles.zip");
  const std::vector<uint8_t> zip = ZipBytes(kSmallPackage);
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  EXPECT_TRUE(r.settings) << r.error;
  EXPECT_FALSE(fs::is_symlink(temp() / "SettingFiles.zip"));
  EXPECT_EQ(ReadFileText(elsewhere.file("victim")), "keep");
}

// Uses the real PrivateTempFolder with an empty first field, this test's folder and the current
// user id. The expected folder name is planted beforehand as a symlink, which is refused, and
// nothing reaches the folder it points to.
TEST_F(SettingsPackageTest, ASymlinkedTemporaryFolderIsRefusedAndItsTargetStaysEmpty) {
  TempDir target;
  const TempFolderEnvironment where{"", dir.path(), static_cast<uint32_t>(::geteuid())};
  fs::create_symlink(target.path(), temp() / ("praxor-isp-" + std::to_string(::geteuid())));
  env.tempFolder = [&](std::string* error) { return PrivateTempFolder(where, error); };
  const std::vector<uint8_t> zip = ZipBytes(kSmallPackage);
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  EXPECT_FALSE(r.settings);
  EXPECT_THAT(r.error, HasSubstr("is a symbolic link"));
  EXPECT_TRUE(fs::is_empty(target.path()));
}

// Neither 33 MiB entry passes 64 MiB on its own; their uncompressed sizes add up to 66 MiB. The
// archive is refused with the extraction folder still empty.
TEST_F(SettingsPackageTest, AnOversizedArchiveIsRefusedBeforeAnythingIsUnpacked) {
  const std::string big(33u << 20, '\0');
  const std::vector<uint8_t> zip = ZipBytes({{"Settings/UISettings.ini", "[UISettings]"},
                                             {"Settings/a.bin", big},
                                             {"Settings/b.bin", big}});
  const SettingsPackageResult r = ExtractSettingsPackage(&zip, env);
  EXPECT_FALSE(r.settings);
  EXPECT_THAT(r.error, HasSubstr("more than 64 MiB"));
  EXPECT_TRUE(fs::is_empty(temp() / "SettingFiles"));
}

}  // namespace
}  // namespace praxor
