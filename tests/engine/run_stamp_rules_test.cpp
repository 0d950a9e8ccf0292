// Which sequence a device procedure runs for a boot-loader version and an image stamp, and
// which refusal it reports otherwise.
#include <gtest/gtest.h>

#include "engine/device_procedures.h"
#include "engine/run_driver.h"

namespace praxor {
namespace {

using V = std::array<uint8_t, 4>;
constexpr int kRun = 0;
constexpr int kUnsupported = kCmdVersionNotSupported;  // 11
constexpr int kMismatch = kCmdVersionMismatch;         // 12

struct StampCase {
  int32_t selector;
  int32_t group;
  V version;
  V stamp;
  std::optional<SequenceId> sequence;
  int refusal;
};

std::string Describe(const StampCase& c) {
  char text[96];
  std::snprintf(text, sizeof text,
                "selector %d group %d FV %02X %02X %02X %02X stamp %02X %02X %02X %02X", c.selector,
                c.group, c.version[0], c.version[1], c.version[2], c.version[3], c.stamp[0],
                c.stamp[1], c.stamp[2], c.stamp[3]);
  return text;
}

TEST(StampRules, EachProcedureChoosesItsSequenceOrRefuses) {
  using S = SequenceId;
  const StampCase cases[] = {
      // Group 0: an equal stamp allows variant rows 0 and 1; an unstamped image needs row 0.
      {0, 0, V{0, 1, 0, 0}, V{0, 1, 0, 0}, S::A, kRun},
      {0, 0, V{0, 1, 0, 1}, V{0, 1, 0, 1}, S::A, kRun},
      {0, 0, V{0, 1, 0, 2}, V{0, 1, 0, 2}, {}, kUnsupported},
      {0, 0, V{0, 1, 0, 0}, V{0, 0, 0, 0}, S::A, kRun},
      {0, 0, V{0, 1, 0, 0}, V{0, 0, 0, 9}, S::A, kRun},  // byte 3 of the stamp is not looked at
      {0, 0, V{0, 1, 0, 1}, V{0, 0, 0, 0}, {}, kMismatch},
      {0, 0, V{0, 1, 0, 0}, V{0, 0, 1, 0}, {}, kMismatch},
      // Group 1: row 0 runs B, row 1 runs C; an unstamped image runs B.
      {1, 1, V{0, 2, 0, 0}, V{0, 2, 0, 0}, S::B, kRun},
      {1, 1, V{0, 2, 0, 1}, V{0, 2, 0, 1}, S::C, kRun},
      {1, 1, V{0, 2, 0, 2}, V{0, 2, 0, 2}, {}, kUnsupported},
      {1, 1, V{0, 2, 0, 0}, V{0, 0, 0, 0}, S::B, kRun},
      {1, 1, V{0, 2, 0, 1}, V{0, 2, 0, 0}, {}, kMismatch},
      // Groups 2 and 5: the stamp must be equal, no unstamped images.
      {2, 2, V{0, 3, 0, 0}, V{0, 3, 0, 0}, S::A, kRun},
      {2, 2, V{0, 3, 0, 0}, V{0, 0, 0, 0}, {}, kMismatch},
      {5, 5, V{0, 6, 0, 1}, V{0, 6, 0, 1}, {}, kUnsupported},
      {5, 5, V{0, 6, 0, 1}, V{0, 0, 0, 0}, {}, kMismatch},
      // Group 3: the plain rules.
      {3, 3, V{0, 4, 0, 0}, V{0, 4, 0, 0}, S::A, kRun},
      {3, 3, V{0, 4, 0, 0}, V{0, 0, 0, 0}, S::A, kRun},
      {3, 3, V{0, 4, 0, 1}, V{0, 4, 0, 1}, {}, kUnsupported},
      // Groups 4 and 7: an equal stamp runs C, an unstamped image B.
      {4, 4, V{0, 5, 0, 0}, V{0, 5, 0, 0}, S::C, kRun},
      {4, 4, V{0, 5, 0, 0}, V{0, 0, 0, 0}, S::B, kRun},
      {7, 7, V{0, 8, 0, 1}, V{0, 8, 0, 1}, {}, kUnsupported},
      {7, 7, V{0, 8, 0, 0}, V{0, 8, 1, 0}, {}, kMismatch},
      // Group 6: equal stamp and row 0 only.
      {6, 6, V{0, 7, 0, 0}, V{0, 7, 0, 0}, S::G, kRun},
      {6, 6, V{0, 7, 0, 0}, V{0, 0, 0, 0}, {}, kMismatch},
      {6, 6, V{0, 7, 0, 1}, V{0, 7, 0, 1}, {}, kUnsupported},
      // Groups 8 and 15 compare stamp bytes 0 and 1 only.
      {8, 8, V{0, 9, 0, 0}, V{0, 9, 7, 7}, S::D, kRun},
      {8, 8, V{0, 9, 0, 1}, V{0, 9, 0, 0}, S::E, kRun},
      {8, 8, V{0, 9, 0, 2}, V{0, 9, 0, 2}, {}, kUnsupported},
      {8, 8, V{0, 9, 0, 0}, V{0, 0, 0, 0}, {}, kMismatch},
      {8, 15, V{0, 0x0B, 0, 0}, V{0, 0x0B, 0, 0}, S::E, kRun},
      {8, 15, V{0, 0x0B, 0, 1}, V{0, 0x0B, 0, 1}, {}, kUnsupported},
      // Group 12 and group 16 likewise, row 0 only.
      {10, 12, V{0, 0x0A, 0, 0}, V{0, 0x0A, 5, 5}, S::F, kRun},
      {10, 12, V{0, 0x0A, 0, 1}, V{0, 0x0A, 0, 1}, {}, kUnsupported},
      {10, 12, V{0, 0x0A, 0, 0}, V{0, 0, 0, 0}, {}, kMismatch},
      {11, 16, V{0, 0x0C, 0, 0}, V{0, 0x0C, 0, 0}, S::I, kRun},
      {11, 16, V{0, 0x0C, 0, 1}, V{0, 0x0C, 0, 1}, {}, kUnsupported},
  };
  for (const StampCase& c : cases) {
    const StampDecision d = DecideSequence(c.selector, c.group, c.version, c.stamp);
    EXPECT_EQ(d.sequence, c.sequence) << Describe(c);
    EXPECT_EQ(d.refusal, c.refusal) << Describe(c);
  }
}

TEST(TotalTime, OneDecimalOfWholeMilliseconds) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  EXPECT_EQ(FormatTotalTime(milliseconds(12345)), "Total Time = 12.3 sec");
  EXPECT_EQ(FormatTotalTime(milliseconds(0)), "Total Time = 0.0 sec");
  EXPECT_EQ(FormatTotalTime(microseconds(99999)), "Total Time = 0.1 sec");  // counts 99 ms
}

}  // namespace
}  // namespace praxor
