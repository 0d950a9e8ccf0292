/*
 * Checks the rules for names inside a settings archive. It covers which names are refused because
 * they could escape the extraction folder or nest too deep, and how an accepted name becomes an
 * output path, either keeping its folders or flattened to its last part. It also checks how
 * backslashes and bytes that are not UTF-8 are normalised.
 */
#include "config/entry_name.h"

#include <gtest/gtest.h>

namespace praxor {
namespace {

TEST(EntryName, SafeNamesAndWhereTheyGo) {
  struct Case {
    const char* name;
    const char* withPaths;
    const char* flat;
  };
  // Backslashes become slashes, "." parts and empty parts drop out, and a trailing slash goes. The
  // empty name is accepted and maps to an empty path.
  for (const Case& c : {
           Case{"Settings/UISettings.ini", "Settings/UISettings.ini", "UISettings.ini"},
           Case{"Settings\\FWFiles\\fw.kmf", "Settings/FWFiles/fw.kmf", "fw.kmf"},
           Case{"./a//b/./c.txt", "a/b/c.txt", "c.txt"},
           Case{"name..with..dots", "name..with..dots", "name..with..dots"},
           Case{"ab:c", "ab:c", "ab:c"},  // a colon past the second character is no drive
           Case{"Folder/", "Folder", "Folder"},
           Case{"", "", ""},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnsafeEntryNameReason(c.name), "");
    EXPECT_EQ(EntryOutputPath(c.name, false).string(), c.withPaths);
    EXPECT_EQ(EntryOutputPath(c.name, true).string(), c.flat);
  }
}

TEST(EntryName, NamesThatCouldLandOutsideAreRefused) {
  // A ".." that climbs above the top, a leading slash or backslash, or a drive colon in the second
  // character each gives the same message. "a/.." is refused too, although it only returns to the
  // top.
  for (const char* name : {"../x", "a/../../x", "a/..", "..\\x", "/etc/passwd", "\\x", "C:\\x",
                           "z:x", "..", "a/b/../../.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UnsafeEntryNameReason(name), "The entry \"" + std::string(name) +
                                               "\" would be written outside the extraction "
                                               "folder.");
  }
  // A name with an embedded NUL byte is refused as well; the length 3 keeps the NUL in the string.
  EXPECT_NE(UnsafeEntryNameReason(std::string("a\0b", 3)), "");
  std::string deep;
  // kMaxEntryDepth copies of "d/" make 64 folders. Adding "file" after them is refused as nested
  // too deep, while the 64 folders alone, with nothing below them, pass.
  for (std::size_t i = 0; i < kMaxEntryDepth; ++i) deep += "d/";
  EXPECT_EQ(UnsafeEntryNameReason(deep + "file"),
            "The entry \"" + deep + "file\" is nested more than 64 folders deep.");
  EXPECT_EQ(UnsafeEntryNameReason(deep), "");
}

TEST(EntryName, NormalisesSeparatorsAndNonUtf8Bytes) {
  EXPECT_EQ(NormaliseEntryName("Settings\\Image\\Start.bmp"), "Settings/Image/Start.bmp");
  EXPECT_EQ(NormaliseEntryName("caf\xc3\xa9.txt"), "caf\xc3\xa9.txt");  // UTF-8 stays
  // 0xE9 is not valid UTF-8 on its own, so it is read as Latin-1 é and rewritten as the two bytes
  // C3 A9.
  EXPECT_EQ(NormaliseEntryName("caf\xe9.txt"), "caf\xc3\xa9.txt");      // Latin-1 becomes UTF-8
  // A name is a folder entry when it ends in either separator. The empty name is not a folder.
  EXPECT_TRUE(IsFolderEntryName("a/"));
  EXPECT_TRUE(IsFolderEntryName("a\\"));
  EXPECT_FALSE(IsFolderEntryName("a"));
  EXPECT_FALSE(IsFolderEntryName(""));
}

}  // namespace
}  // namespace praxor
