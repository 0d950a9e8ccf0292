/*
 * Tests the folder helpers that extraction relies on. It checks that creating a folder or a file's
 * parent path makes every missing parent, that a packed DOS date and time becomes a local time
 * only when each field is in range, and that a relative path is found under a root whatever its
 * letter case.
 */
#include "config/folder_ops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(CreateFolder, MakesEveryMissingParentAndRefusesAFileInTheWay) {
  TempDir dir;
  const fs::path root = dir.path();
  testing::WriteFileText(dir.file("file"), "x");
  // An empty path fails. A folder that already exists counts as success. A regular file at the
  // path, or on the way to it, fails.
  EXPECT_FALSE(CreateFolder(""));
  EXPECT_TRUE(CreateFolder(root / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  EXPECT_TRUE(CreateFolder(root / "a/b"));  // already there
  EXPECT_FALSE(CreateFolder(root / "file"));
  EXPECT_FALSE(CreateFolder(root / "file/below"));
  // CreateFilePath makes only the parent folders, never the file. A bare name has no parent to
  // make and succeeds.
  EXPECT_TRUE(CreateFilePath(root / "d/e/f.txt"));
  EXPECT_TRUE(fs::is_directory(root / "d/e"));
  EXPECT_FALSE(fs::exists(root / "d/e/f.txt"));
  EXPECT_TRUE(CreateFilePath("relative-name-without-folder.txt"));
}

TEST(DosDateTime, ReadsLocalTimeAndRefusesFieldsOutOfRange) {
  // 1980-01-01 00:00:00 is the first DOS date; 2107-12-31 23:59:58 the last.
  std::tm first{};
  first.tm_year = 80;
  first.tm_mday = 1;
  first.tm_isdst = -1;
  // The packed layout is years since 1980 from bit 25, month from bit 21, day from bit 16, hour
  // from bit 11, minute from bit 5 and seconds halved in the low bits, so 1980-01-01 is (1 << 21)
  // | (1 << 16). With tm_isdst set to -1, mktime picks the local daylight rule, matching the
  // local-time reading.
  EXPECT_EQ(DosDateTimeToTime((0u << 25) | (1u << 21) | (1u << 16)), std::mktime(&first));

  const auto dos = [](uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s) {
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2);
  };
  // Year 2107 is 1980 plus 127, the largest seven-bit field. 58 seconds is stored as 29.
  EXPECT_TRUE(DosDateTimeToTime(dos(2107, 12, 31, 23, 59, 58)).has_value());
  EXPECT_FALSE(DosDateTimeToTime(dos(2020, 0, 1, 0, 0, 0)));   // month 0
  EXPECT_FALSE(DosDateTimeToTime(dos(2020, 13, 1, 0, 0, 0)));  // month 13
  EXPECT_FALSE(DosDateTimeToTime(dos(2020, 1, 0, 0, 0, 0)));   // day 0
  EXPECT_FALSE(DosDateTimeToTime(dos(2020, 1, 1, 24, 0, 0)));  // hour 24
  EXPECT_FALSE(DosDateTimeToTime(dos(2020, 1, 1, 0, 60, 0)));  // minute 60
  // Zero packs month 0 and day 0, so it is refused like the single bad fields above.
  EXPECT_FALSE(DosDateTimeToTime(0));                          // no date at all
}

TEST(FindPathNoCase, PrefersTheExactNameThenAnyLetterCase) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "settings/IMAGE");
  testing::WriteFileText((root / "settings/IMAGE/start.BMP").string(), "1");
  testing::WriteFileText((root / "settings/UISettings.ini").string(), "2");
  testing::WriteFileText((root / "settings/uisettings.INI").string(), "3");

  // Each part of the path is matched ignoring case, and either separator is accepted.
  EXPECT_EQ(FindPathNoCase(root, "Settings/Image/Start.bmp"), root / "settings/IMAGE/start.BMP");
  EXPECT_EQ(FindPathNoCase(root, "Settings\\Image\\START.bmp"), root / "settings/IMAGE/start.BMP");
  EXPECT_EQ(FindPathNoCase(root, "Settings/UISettings.ini"), root / "settings/UISettings.ini");
  // Two files differ only in case here. The exact spelling wins when it exists. Otherwise the
  // first in name order is taken: "UISettings.ini" sorts before "uisettings.INI" because
  // upper-case letters have lower byte values.
  EXPECT_EQ(FindPathNoCase(root, "Settings/UISETTINGS.ini"),
            root / "settings/UISettings.ini");  // first in name order
  EXPECT_FALSE(FindPathNoCase(root, "Settings/Image/Exit.bmp"));
  // A ".." that leaves the root finds nothing, even though the target exists.
  EXPECT_FALSE(FindPathNoCase(root / "settings", "../settings/UISettings.ini"));
}

}  // namespace
}  // namespace praxor
