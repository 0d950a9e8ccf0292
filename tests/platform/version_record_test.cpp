/*
 * Checks that VersionText prints a VersionRecord's four parts dot-separated, first element first,
 * and that the executable's own record reads 1.0.0.0.
 */
#include "platform/version_record.h"

#include <gtest/gtest.h>

namespace praxor {
namespace {

TEST(VersionRecord, TextShowsTheFourPartsMostSignificantFirst) {
  EXPECT_EQ(VersionText(VersionRecord{{1, 0, 0, 9}}), "Version 1.0.0.9");
  EXPECT_EQ(VersionText(VersionRecord{{65535, 2, 300, 0}}), "Version 65535.2.300.0");
  EXPECT_EQ(VersionText(VersionRecord{}), "Version 0.0.0.0");
}

TEST(VersionRecord, ComesFromTheProjectVersion) {
  EXPECT_EQ(VersionText(ExecutableVersion()), "Version 1.0.0.0");
}

}  // namespace
}  // namespace praxor
