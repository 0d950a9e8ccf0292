// The private temporary folder and the link-safe tree removal.
#include "platform/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class PathsTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place and makes the folder with mode 0700; dir keeps a copy of the
  // finished name.
  PathsTest() {
    char pattern[] = "/tmp/praxor-paths-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~PathsTest() override {
    // The error_code form keeps a failed cleanup from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  uint32_t uid() const { return static_cast<uint32_t>(::geteuid()); }
  // The folder name expected for a user, e.g. uid 1000 gives "praxor-isp-1000".
  std::string own() const { return "praxor-isp-" + std::to_string(uid()); }
  void touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path) << text; }

  fs::path dir;
};

TEST_F(PathsTest, CreatesAPrivateFolderAndUsesItAgain) {
  std::string error;
  // The braced fields are the runtime folder, the temporary folder and the user id, in the order
  // the Case struct below names them.
  const auto first = PrivateTempFolder({"", dir.string(), uid()}, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, dir / own());
  // Masking with perms::all drops set-id and sticky bits, so exactly 0700 is required.
  EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms::owner_all);
  // A second call finds the folder already there and returns the same path.
  EXPECT_EQ(PrivateTempFolder({"", dir.string(), uid()}, &error), first);
}

TEST_F(PathsTest, TheRuntimeFolderComesFirstAndRelativeValuesAreIgnored) {
  fs::create_directories(dir / "run");
  fs::create_directories(dir / "tmp");
  struct Case {
    std::string runtimeDir;
    std::string tmpDir;
    fs::path base;
  };
  // An absolute runtime folder wins; an empty or relative one falls back to the temporary folder,
  // and a relative temporary folder falls back to /tmp.
  for (const Case& c : {Case{(dir / "run").string(), (dir / "tmp").string(), dir / "run"},
                        Case{"", (dir / "tmp").string(), dir / "tmp"},
                        Case{"relative/run", (dir / "tmp").string(), dir / "tmp"},
                        Case{"", "relative/tmp", "/tmp"}}) {
    SCOPED_TRACE(c.runtimeDir + " | " + c.tmpDir);
    std::string error;
    EXPECT_EQ(PrivateTempFolder({c.runtimeDir, c.tmpDir, uid()}, &error), c.base / own()) << error;
  }
}

TEST_F(PathsTest, RefusesALinkAFolderOfAnotherUserAndAnOpenFolder) {
  std::string error;
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "a");
  fs::create_directory_symlink(dir / "elsewhere", dir / "a" / own());
  EXPECT_FALSE(PrivateTempFolder({"", (dir / "a").string(), uid()}, &error));
  EXPECT_EQ(error, "The temporary folder " + (dir / "a" / own()).string() +
                       " is a symbolic link; it is not used.");
  // Nothing was created through the link.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // The folder exists and is ours, but we claim to be someone else.
  const uint32_t other = uid() + 1;
  // We own this folder, so claiming uid + 1 makes its owner differ from the claimed user.
  fs::create_directories(dir / "b" / ("praxor-isp-" + std::to_string(other)));
  ::chmod((dir / "b" / ("praxor-isp-" + std::to_string(other))).c_str(), 0700);
  EXPECT_FALSE(PrivateTempFolder({"", (dir / "b").string(), other}, &error));
  EXPECT_THAT(error, HasSubstr("belongs to another user; it is not used."));

  fs::create_directories(dir / "c" / own());
  ::chmod((dir / "c" / own()).c_str(), 0755);
  EXPECT_FALSE(PrivateTempFolder({"", (dir / "c").string(), uid()}, &error));
  // Mode 0755 lets group and others read and enter, and the message shows it in octal.
  EXPECT_THAT(error, HasSubstr("is open to other users (mode 0755); it is not used."));

  fs::create_directories(dir / "e");
  // A regular file sits where the folder should be.
  touch(dir / "e" / own());
  EXPECT_FALSE(PrivateTempFolder({"", (dir / "e").string(), uid()}, &error));
  EXPECT_THAT(error, HasSubstr("is not a folder"));
}

TEST_F(PathsTest, DeleteFolderTreeRemovesLinksButNeverWhatTheyPointAt) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "sub");
  touch(outside / "keep.txt");
  touch(outside / "sub/keep.txt");

  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "a/b/c");
  touch(tree / "top.txt");
  touch(tree / "a/b/c/deep.txt");
  // A link to a folder, a link to a file outside the tree and a dangling link all sit inside the
  // tree.
  fs::create_directory_symlink(outside, tree / "a/link-to-folder");
  fs::create_symlink(outside / "keep.txt", tree / "a/b/link-to-file");
  fs::create_symlink(dir / "nowhere", tree / "dangling");

  std::string error;
  EXPECT_TRUE(DeleteFolderTree(tree, &error)) << error;
  // symlink_status does not follow links, so a leftover dangling link would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "sub/keep.txt"));

  // A link given as the tree itself is removed as a link.
  fs::create_directory_symlink(outside, dir / "top-link");
  EXPECT_TRUE(DeleteFolderTree(dir / "top-link", &error)) << error;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
  EXPECT_TRUE(fs::exists(outside / "sub/keep.txt"));

  // A path that does not exist counts as already deleted, while an empty path is an error.
  EXPECT_TRUE(DeleteFolderTree(dir / "never-was", &error));
  EXPECT_FALSE(DeleteFolderTree("", &error));
}

}  // namespace
}  // namespace praxor
