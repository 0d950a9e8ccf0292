/*
 * Tests that WriteFileAtomically writes the target and then removes only stale temporary files
 * that belong to that same target. A temporary file dated now, possibly in use by another writer,
 * is kept. So is a stale temporary file of a different target.
 */
#include "platform/atomic_write.h"

#include <gtest/gtest.h>

#include "image/scratch_dir.h"

namespace praxor {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

TEST(WriteFileAtomically, ClearsOnlyTheStaleTemporaryFilesOfItsOwnFile) {
  ScratchDir dir;
  const fs::path stale = dir.write(".fw.INI.tmp4242-0", "half");
  const fs::path fresh = dir.write(".fw.INI.tmp4243-0", "under way elsewhere");
  const fs::path otherStale = dir.write(".other.INI.tmp4242-0", "not ours");
  // Five minutes old counts as stale in this test. The fresh file keeps the current time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(stale, old);
  fs::last_write_time(otherStale, old);

  std::string error;
  ASSERT_TRUE(WriteFileAtomically(dir / "fw.INI", "new", &error)) << error;
  EXPECT_EQ(dir.read("fw.INI"), "new");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(otherStale));
}

}  // namespace
}  // namespace praxor
