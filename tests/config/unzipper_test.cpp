// CUnzipper over real archives: what lands on disk, with which names and times, and what is
// refused before anything is written.
#include "config/unzipper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/folder_ops.h"
#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteZip;
using testing::ZipEntry;

// Every path below `root`, relative, sorted ("a/", "a/b.txt").
std::vector<std::string> Tree(const fs::path& root) {
  // A missing root gives an empty list, so the IsEmpty checks below also pass when extraction
  // never created the folder.
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Folders get a trailing "/" so a test can tell an empty folder from a file of the same name.
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  // recursive_directory_iterator visits entries in no fixed order, so the list is sorted before
  // ElementsAre compares it.
  std::sort(out.begin(), out.end());
  return out;
}

class UnzipperTest : public ::testing::Test {
 protected:
  // Every call writes the same package.zip in the fixture's temp folder, replacing any earlier
  // archive; its stem "package" is what defaultFolder() is checked against below.
  std::string archive(const std::vector<ZipEntry>& entries) {
    const std::string path = dir.file("package.zip");
    EXPECT_TRUE(WriteZip(path, entries));
    return path;
  }
  // The fixture never creates this folder; only extraction does.
  fs::path out() const { return fs::path(dir.path()) / "out"; }

  TempDir dir;
};

// The four entries include the bare folder entry, and the backslash name still yields nested
// folders, with FWFiles made even though no entry names it.
TEST_F(UnzipperTest, ExtractsFoldersFilesAndBothSeparatorsUnderOneTree) {
  CUnzipper zip(archive({
      {"Settings/", ""},
      {"Settings/UISettings.ini", "[UISettings]\r\n"},
      {"Settings\\FWFiles\\fw.kmf", "KMF"},  // no folder entry for FWFiles
      {"Settings/Image/Start.bmp", "BM", 0, true},
  }));
  ASSERT_TRUE(zip.isOpen());
  EXPECT_EQ(zip.entryCount(), 4u);
  ASSERT_TRUE(zip.extractAll(out())) << zip.lastError();
  EXPECT_THAT(Tree(out()),
              ::testing::ElementsAre("Settings/", "Settings/FWFiles/", "Settings/FWFiles/fw.kmf",
                                     "Settings/Image/", "Settings/Image/Start.bmp",
                                     "Settings/UISettings.ini"));
  EXPECT_EQ(ReadFileText(out() / "Settings/FWFiles/fw.kmf"), "KMF");
  EXPECT_EQ(ReadFileText(out() / "Settings/UISettings.ini"), "[UISettings]\r\n");
}

// Names are matched without regard to case: the first spelling seen names the folder and the file
// on disk, and the later "settings/A.TXT" overwrites the contents of "Settings/a.txt".
TEST_F(UnzipperTest, NamesThatDifferOnlyInLetterCaseShareTheirFolderAndFile) {
  CUnzipper zip(archive(
      {{"Settings/a.txt", "a"}, {"SETTINGS/Image/b.bmp", "b"}, {"settings/A.TXT", "replaced"}}));
  ASSERT_TRUE(zip.extractAll(out())) << zip.lastError();
  EXPECT_THAT(Tree(out()), ::testing::ElementsAre("Settings/", "Settings/Image/",
                                                  "Settings/Image/b.bmp", "Settings/a.txt"));
  EXPECT_EQ(ReadFileText(out() / "Settings/a.txt"), "replaced");
}

// Folder entries alone leave the output empty; folders only appear when a file needs them.
TEST_F(UnzipperTest, FolderEntriesWriteNothing) {
  CUnzipper zip(archive({{"Empty/", ""}, {"Also\\", ""}}));
  ASSERT_TRUE(zip.extractAll(out())) << zip.lastError();
  EXPECT_THAT(Tree(out()), ::testing::IsEmpty());
}

// The DOS format keeps seconds halved (8 is stored as 4), so reading back second 8 shows the value
// was decoded, not copied.
TEST_F(UnzipperTest, FilesCarryTheEntryTimeNotTheTimeOfExtraction) {
  CUnzipper zip(archive({{"a.txt", "x", testing::kFixtureDosTime}}));
  ASSERT_TRUE(zip.extractAll(out()));
  struct stat st {};
  ASSERT_EQ(::stat((out() / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, *DosDateTimeToTime(testing::kFixtureDosTime));
  std::tm local{};
  ::localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_hour, 5);
  EXPECT_EQ(local.tm_sec, 8);
}

// The filters ".bmp", "BMP" and "bmp" all match both bitmaps, so matching ignores case and a
// leading dot; the backslash name is reported with "/" and readme.txt is skipped.
TEST_F(UnzipperTest, EntryInformationAndExtensionFilter) {
  CUnzipper zip(archive({{"Image\\Start.BMP", "12345", 0, true},
                         {"readme.txt", "r"},
                         {"Image/exit.bmp", std::string(3000, 'e')}}));
  ASSERT_TRUE(zip.gotoFirstEntry(".bmp"));
  UnzipEntryInfo info;
  ASSERT_TRUE(zip.entryInfo(&info));
  EXPECT_EQ(info.name, "Image/Start.BMP");
  EXPECT_FALSE(info.isFolder);
  EXPECT_EQ(info.uncompressedSize, 5u);
  // Method 0 is the stored entry and method 8 is deflate, the fixture's default.
  EXPECT_EQ(info.compressionMethod, 0u);
  ASSERT_TRUE(zip.gotoNextEntry("BMP"));
  ASSERT_TRUE(zip.entryInfo(&info));
  EXPECT_EQ(info.name, "Image/exit.bmp");
  EXPECT_EQ(info.compressionMethod, 8u);
  EXPECT_EQ(info.uncompressedSize, 3000u);
  EXPECT_EQ(info.dosDateTime, testing::kFixtureDosTime);
  EXPECT_FALSE(zip.gotoNextEntry("bmp"));
  ASSERT_TRUE(zip.gotoFirstEntry("txt"));
  ASSERT_TRUE(zip.entryInfo(&info));
  EXPECT_EQ(info.name, "readme.txt");
}

// With the second argument true, folder parts are dropped and each file is written under its last
// name component.
TEST_F(UnzipperTest, IgnorePathsWritesEveryFileFlat) {
  CUnzipper zip(archive({{"a/b/c.txt", "c"}, {"d\\e.txt", "e"}}));
  ASSERT_TRUE(zip.extractAll(out(), true));
  EXPECT_THAT(Tree(out()), ::testing::ElementsAre("c.txt", "e.txt"));
}

TEST_F(UnzipperTest, CurrentEntryGoesToTheDefaultFolderWhenNoneIsNamed) {
  const std::string path = archive({{"only.txt", "1"}});
  CUnzipper zip(path);
  // With no folder named, the default is the archive's path without its ".zip" extension.
  EXPECT_EQ(zip.defaultFolder(), fs::path(dir.path()) / "package");
  ASSERT_TRUE(zip.gotoFirstEntry());
  ASSERT_TRUE(zip.extractCurrentEntry());
  EXPECT_EQ(ReadFileText(zip.defaultFolder() / "only.txt"), "1");
  // An empty path is refused here although extractCurrentEntry() falls back to the default folder.
  EXPECT_FALSE(zip.extractAll({}));  // extract all needs a folder
}

// An archive with no entries counts as a failure, not as an empty success.
TEST_F(UnzipperTest, AnArchiveWithoutEntriesExtractsNothing) {
  CUnzipper zip(archive({}));
  EXPECT_EQ(zip.entryCount(), 0u);
  EXPECT_FALSE(zip.extractAll(out()));
  EXPECT_THAT(zip.lastError(), HasSubstr("holds no entries"));
  EXPECT_THAT(Tree(out()), ::testing::IsEmpty());
}

TEST_F(UnzipperTest, SomethingThatIsNoArchiveFailsEveryOperation) {
  // The data starts with a zip local header signature but is not a valid archive, so the open
  // fails and close() reports false.
  testing::WriteFileText(dir.file("junk.zip"), "PK\x03\x04 not really");
  CUnzipper zip(dir.file("junk.zip"));
  EXPECT_FALSE(zip.isOpen());
  EXPECT_EQ(zip.entryCount(), 0u);
  EXPECT_FALSE(zip.gotoFirstEntry());
  EXPECT_FALSE(zip.extractCurrentEntry(out()));
  EXPECT_FALSE(zip.extractAll(out()));
  EXPECT_FALSE(zip.close());
}

TEST_F(UnzipperTest, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsWritten) {
  // Covers parent steps in either separator, absolute POSIX and backslash roots, drive letters
  // with and without a separator, and bare folder entries that climb out.
  for (const char* evil :
       {"../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", "/tmp/evil.txt", "\\evil.txt",
        "C:\\evil.txt", "c:evil.txt", "../", "ok/../../"}) {
    SCOPED_TRACE(evil);
    // A fresh scratch folder per name keeps one case's leftovers out of the next case's Tree
    // check.
    TempDir scratch;
    const fs::path root = fs::path(scratch.path()) / "in";
    const std::string path = scratch.file("slip.zip");
    // good.txt comes first and still is not written, so the whole archive is checked before any
    // file goes to disk; only the empty "in" folder may appear.
    ASSERT_TRUE(WriteZip(path, {{"good.txt", "g"}, {evil, "owned"}}));
    CUnzipper zip(path);
    EXPECT_FALSE(zip.extractAll(root));
    EXPECT_THAT(zip.lastError(), HasSubstr("would be written outside the extraction folder"));
    EXPECT_THAT(Tree(scratch.path()), ::testing::ElementsAre("in/", "slip.zip"));
  }
}

TEST_F(UnzipperTest, ExtractingOneUnsafeEntryDirectlyIsRefusedToo) {
  CUnzipper zip(archive({{"../evil.txt", "owned"}}));
  ASSERT_TRUE(zip.gotoFirstEntry());
  EXPECT_FALSE(zip.extractCurrentEntry(out()));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "evil.txt"));
}

// 1001 entries are refused and 1000 are accepted, so the limit is inclusive.
TEST_F(UnzipperTest, TooManyEntriesAreRefused) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 1001; ++i) entries.push_back({"f" + std::to_string(i), ""});
  CUnzipper zip(archive(entries));
  EXPECT_FALSE(zip.extractAll(out()));
  EXPECT_THAT(zip.lastError(), HasSubstr("more than 1000 entries"));
  EXPECT_THAT(Tree(out()), ::testing::IsEmpty());

  entries.pop_back();
  CUnzipper fits(archive(entries));
  EXPECT_TRUE(fits.extractAll(out())) << fits.lastError();
}

TEST_F(UnzipperTest, AnArchiveThatUnpacksToMoreThan64MiBIsRefused) {
  // Two entries that fit on their own but not together; zeros deflate to almost nothing.
  const std::string half(32u << 20, '\0');
  // 32 MiB plus 32 MiB plus one byte is 64 MiB + 1, one byte over the limit, while each entry
  // alone stays under it.
  CUnzipper zip(archive({{"a.bin", half}, {"b.bin", half + "!"}}));
  EXPECT_FALSE(zip.extractAll(out()));
  EXPECT_THAT(zip.lastError(), HasSubstr("unpacks to more than 64 MiB"));
  EXPECT_THAT(Tree(out()), ::testing::IsEmpty());
}

TEST_F(UnzipperTest, TheByteLimitHoldsAcrossSingleEntryExtractions) {
  // Each entry is 3000 bytes; the second brings the running total to 6000, past 5000, so the count
  // is kept across single-entry calls.
  CUnzipper zip(archive({{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}}),
                UnzipLimits{5000, 10});
  ASSERT_TRUE(zip.gotoFirstEntry());
  EXPECT_TRUE(zip.extractCurrentEntry(out()));
  ASSERT_TRUE(zip.gotoNextEntry());
  EXPECT_FALSE(zip.extractCurrentEntry(out()));
  EXPECT_THAT(zip.lastError(), HasSubstr("unpacks to more than 5000 bytes"));
}

TEST_F(UnzipperTest, ADamagedEntryFailsTheExtraction) {
  // The badCrc value makes the fixture write a stored entry carrying a wrong CRC-32.
  CUnzipper zip(archive({{"fw.kmf", "firmware", 0, true, 0x12345678}}));
  EXPECT_FALSE(zip.extractAll(out()));
  EXPECT_THAT(zip.lastError(), HasSubstr("CRC-32 does not match"));
}

TEST_F(UnzipperTest, AnExistingFileIsReplacedButALinkInItsPlaceIsNotFollowed) {
  fs::create_directories(out());
  // The old contents are longer than "new", so the later check shows the file is truncated, not
  // overwritten in place.
  testing::WriteFileText((out() / "old.txt").string(), "a much longer old content");
  testing::WriteFileText(dir.file("victim.txt"), "keep");
  fs::create_symlink(dir.file("victim.txt"), out() / "link.txt");

  CUnzipper zip(archive({{"old.txt", "new"}, {"link.txt", "owned"}}));
  // The link entry makes the whole run fail, yet old.txt has already been replaced and the link's
  // target keeps its contents.
  EXPECT_FALSE(zip.extractAll(out()));
  EXPECT_EQ(ReadFileText(out() / "old.txt"), "new");
  EXPECT_EQ(ReadFileText(dir.file("victim.txt")), "keep");
}

TEST_F(UnzipperTest, ReadsAnArchiveHeldInMemory) {
  const std::vector<uint8_t> bytes = testing::ZipBytes({{"m/x.txt", "memory"}});
  CUnzipper zip(bytes, out());
  ASSERT_TRUE(zip.isOpen());
  EXPECT_EQ(zip.entryCount(), 1u);
  ASSERT_TRUE(zip.extractAll(out()));
  EXPECT_EQ(ReadFileText(out() / "m/x.txt"), "memory");
}

}  // namespace
}  // namespace praxor
