#include "platform/numbers.h"

#include <gtest/gtest.h>

namespace praxor {
namespace {

struct NumberCase {
  std::string_view text;
  int64_t value;
  bool ok;
};

TEST(ParseIntEx, ReadsDecimalAndPrefixedHexadecimalUpToTheFirstForeignCharacter) {
  const NumberCase cases[] = {
      {"1234", 1234, true},     {"0x1A2B", 0x1A2B, true},
      {"0X1a2b", 0x1A2B, true}, {"  \t42", 42, true},
      {"-17", -17, true},       {"+17", 17, true},
      {"-0x10", -16, true},     {"12ab", 12, true},  // decimal stops at the first letter
      {"0x12zz", 0x12, true},  // hexadecimal stops at the first non-hex letter
      {"1A2B", 1, true},       // no prefix: decimal
      {"", 0, false},           {"abc", 0, false},
      {"0x", 0, false},  // a prefix without a digit reads nothing
      {"- 5", 0, false},        {"0", 0, true},
  };
  for (const NumberCase& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(parseIntEx64(c.text, &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(parseIntEx(c.text), static_cast<int32_t>(c.value)) << c.text;
  }
}

TEST(ParseIntEx, OverflowWrapsToTheLowBits) {
  EXPECT_EQ(parseIntEx("4294967297"), 1);  // 2^32 + 1
  EXPECT_EQ(parseIntEx("0xFFFFFFFF"), -1);
  EXPECT_EQ(parseIntEx64("0xFFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(parseIntEx64("0x1FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(static_cast<uint64_t>(parseIntEx64("0x8000000000000000")), 0x8000000000000000u);
}

}  // namespace
}  // namespace praxor
