/*
 * Tests two helpers that work as a pair. FileTitle drops the folder and the last extension of a
 * path. RollingIniPath turns that title into "title.INI" in the same folder. If a file whose name
 * differs only in letter case already exists there, RollingIniPath returns that file instead. The
 * cases cover drive-letter paths, POSIX paths where a backslash is a plain name character, and
 * names that start with a dot.
 */
#include "image/rolling_ini_path.h"

#include <gtest/gtest.h>

#include "image/scratch_dir.h"

namespace praxor {
namespace {

using testing::ScratchDir;

TEST(RollingIniPath, PairsTheFirmwareFileWithTitleDotIniInItsFolder) {
  // In "C:\a.b\fw" the dot sits in the folder, not in the last component, so the title is "fw" and
  // nothing is cut from the folder.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      // path, file title, INI path
      {R"(D:\fw\board_v2.hex)", "board_v2", R"(D:\fw\board_v2.INI)"},
      {R"(D:\fw\board_v2.KMF)", "board_v2", R"(D:\fw\board_v2.INI)"},
      {R"(C:\a.b\fw)", "fw", R"(C:\a.b\fw.INI)"},
      {"fw.hex", "fw", "fw.INI"},
      {"/srv/fw/board.hex", "board", "/srv/fw/board.INI"},
      {"/srv/my\\dir/board.hex", "board", "/srv/my\\dir/board.INI"},  // '\' is a name character
  };
  for (const auto& [path, title, ini] : cases) {
    EXPECT_EQ(FileTitle(path), title) << path;
    EXPECT_EQ(RollingIniPath(path, title), ini) << path;
  }
  // A name whose only dot is its first character keeps that dot. A name with several dots loses
  // only the part after the last one, so "a.b.c" gives "a.b".
  EXPECT_EQ(FileTitle("/srv/.hidden"), ".hidden");
  EXPECT_EQ(FileTitle("/srv/a.b.c"), "a.b");
}

TEST(RollingIniPath, UsesAFileThatDiffersOnlyInLetterCase) {
  ScratchDir dir;
  dir.write("board.ini", "");
  dir.write("other.INI", "");
  dir.write("other.ini", "");
  // board.ini exists, so its lower-case spelling is returned rather than board.INI.
  EXPECT_EQ(RollingIniPath((dir / "board.hex").string(), "board"), (dir / "board.ini").string());
  // Both spellings exist here and other.INI is expected. Together with the Board.Ini case below,
  // each expectation is the candidate that sorts first by byte value.
  EXPECT_EQ(RollingIniPath((dir / "other.hex").string(), "other"), (dir / "other.INI").string());
  // With no matching file on disk, the result falls back to the upper-case .INI name.
  EXPECT_EQ(RollingIniPath((dir / "none.hex").string(), "none"), (dir / "none.INI").string());
  dir.write("Board.Ini", "");
  EXPECT_EQ(RollingIniPath((dir / "board.hex").string(), "board"), (dir / "Board.Ini").string());
}

}  // namespace
}  // namespace praxor
