// Whole successful runs, one per protocol group and one per second path of a procedure: a
// customer device in its own firmware is switched into its boot loader, identified, erased,
// blank-checked, programmed, given its code option, verified and sent back to user mode, on the
// virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/run_sim_rig.h"
#include "isp/user_mode_commands.h"

namespace praxor {
namespace {

using testing::SimRunRig;
using Kind = testing::RunHostEvent::Kind;

struct WholeRun {
  const char* name;
  int group;
  uint8_t variant;
  bool stamped;
  // The wire after the boot-mode switch (see WireSummary).
  const char* wire;
  // The sum of every wait of the run, in milliseconds: the 10 ms after the boot-mode switch, the
  // commands' own waits (5 ms sleep + 5 ms spin and so on), 100 erase steps, one wait per data
  // packet.
  uint64_t waitsMs;
  // Progress positions with repeats dropped and runs of consecutive values as "a..b", and the
  // number of calls; the 32-bit sequence reports them to the window instead of the bar.
  const char* progress;
  size_t progressCalls;
  bool progressToWindow;
  std::vector<int> operations;
  const char* uiStates;  // the UiStateFlags byte as it changes, from F2 before the run
};

const std::vector<int> kEraseThenProgram{0, 1};
const std::vector<int> kProgramOnly{1};
constexpr const char* kErasedThenProgrammed = "F2 F0 F1";
constexpr const char* kProgrammedOnly = "F2 F1";

// clang-format off
const WholeRun kWholeRuns[] = {
    // Sequence A: 10 switch + 10 version + 10 password + 10 Set Encryption + 100 x 17 erase +
    // 2 x 150 checksums + 10 Enable Program + 0x7FE x 1 packets + 100 Set Code Option.
    {"Group0", 0, 0, true,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2046 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     4496, "0..100 0..100", 1 + 100 + 1 + 2046 + 1, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group0Variant1", 0, 1, true,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2014 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     4464, "0..100 0..100", 1 + 100 + 1 + 2014 + 1, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group0Unstamped", 0, 0, false,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2046 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     4496, "0..100 0..100", 2149, false, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence B: no code-option read before the erase; 100 x 11 erase, 990 packets.
    {"Group1", 1, 0, true,
     "01 < 02 < 03 < 04 < 06 < 05 < D*990 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     2840, "0..100 0..100", 1 + 100 + 1 + 990 + 1, false, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence C: B without Set Encryption.
    {"Group1Variant1", 1, 1, true,
     "01 < 02 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     2798, "0..100 0..100", 1061, false, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence A with 100 x 30 erase and 0x9FE packets.
    {"Group2", 2, 0, true,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2558 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     6308, "0..100 0..100", 2661, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group3", 3, 0, true,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2014 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     4464, "0..100 0..100", 2117, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group3Unstamped", 3, 0, false,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2014 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     4464, "0..100 0..100", 2117, false, kEraseThenProgram, kErasedThenProgrammed},
    // Groups 4 and 7: an equal stamp runs C, an unstamped image B (10 ms more for 0x03).
    {"Group4", 4, 0, true,
     "01 < 02 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     2798, "0..100 0..100", 1061, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group4Unstamped", 4, 0, false,
     "01 < 02 < 03 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     2808, "0..100 0..100", 1061, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group5", 5, 0, true,
     "01 < 02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2558 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     6308, "0..100 0..100", 2661, false, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence G: every command followed by its status request (10 ms + 20 ms of polling wait),
    // each packet by its acknowledgement read; 100 x 38 erase, 0xE7F packets, 2 x 180 checksums.
    {"Group6", 6, 0, true,
     "20 2A < 21 2A < 22 2A < 29 2A < 29/1 2A < 23 2A < 24 2A < 26 2A < 25 2A < (D <)*3711 29 2A < 29/1 2A < 28 2A < 28/1 2A < 29 2A < 29/1 2A < 26 2A < 27",
     8381, "0..100 0..100", 1 + 100 + 1 + 3711 + 1, false, kEraseThenProgram,
     kErasedThenProgrammed},
    {"Group7", 7, 0, true,
     "01 < 02 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     2798, "0..100 0..100", 1061, false, kEraseThenProgram, kErasedThenProgrammed},
    {"Group7Unstamped", 7, 0, false,
     "01 < 02 < 03 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     2808, "0..100 0..100", 1061, false, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence D: no code option at all.
    {"Group8", 8, 0, true,
     "01 < 02 < 04 < 06 < 05 < D*830 06 < 07",
     2570, "0..100 0..100", 1 + 100 + 1 + 830 + 1, false, kEraseThenProgram,
     kErasedThenProgrammed},
    // Sequence E with the group-8 option page: page erase (10 x 11), its blank check, the option
    // block, then the page's first 63 packets, the page checksum.
    {"Group8Variant1", 8, 1, true,
     "01 < 02 < 04 < 06 < 05 < D*830 06 < 09 < 09/1 < 09/2 < 09/3 < 04 06/1 < 05 < D 05 < D*63 06/1 < 07",
     3364, "0..100 0..100", 1 + 100 + 1 + 830 + 1, false, kEraseThenProgram,
     kErasedThenProgrammed},
    // Sequence H: 64-byte commands (10 ms sleep + spin each, two for 0x02 and 0x03), the erase
    // waiting `extra` step waits per progress step, the blank and verify sums read as reports.
    {"Group9", 9, 0, true,
     "01 < 02 04 < 05 < D*1024 < 03 07",
     3374, "0..100 0..100", 1 + 100 + 1 + 1024 + 1, true, kEraseThenProgram,
     kErasedThenProgrammed},
    {"Group10", 10, 0, true,
     "01 < 02 04 < 05 < D*512 < 03 07",
     1762, "0..100 0..100", 615, true, kEraseThenProgram, kErasedThenProgrammed},
    {"Group11", 11, 0, true,
     "01 < 02 04 < 05 < D*256 < 03 07",
     1506, "0..100 0..100", 359, true, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence F: the bar runs to 50 in the erase and 51..98 in the program phase (2 ms per
    // packet); the group-12 option page is erased, rewritten in 8 packets and summed.
    {"Group12", 12, 0, true,
     "01 < 02 < 04 < 06 < 05 < D*472 06 < 09 < 09/1 < 09/2 < 09/3 < 04 06/1 < 05 < D*8 06/1 < 07",
     4072, "0..98 100", 1 + 100 + 472 + 1, false, kEraseThenProgram, kErasedThenProgrammed},
    // Groups 13 and 14 take no erase; 20 ms after Enable Program, 8 ms per packet. Group 13 sets
    // its protection at the end, group 14 before programming.
    {"Group13", 13, 0, true,
     "01 < 05 < D*480 < 03 07",
     3950, "0..100", 1 + 480 + 1, true, kProgramOnly, kProgrammedOnly},
    {"Group14", 14, 0, true,
     "01 < 03 05 < D*1024 < 07",
     8302, "0..100", 1 + 1024 + 1, true, kProgramOnly, kProgrammedOnly},
    // Sequence E with the group-15 option block only.
    {"Group15", 15, 0, true,
     "01 < 02 < 04 < 06 < 05 < D*830 06 < 09 < 09/1 < 09/2 < 09/3 < 05 < D 06/1 < 07",
     2881, "0..100 0..100", 933, false, kEraseThenProgram, kErasedThenProgrammed},
    // Sequence I: the option block first (two 10 ms waits for the 32-byte Set Encryption), no
    // erase, 16 ms per packet, the bar at (95 k / n) + 1.
    {"Group16", 16, 0, true,
     "01 < 02 < 09 < 03 09 < 05 < D*208 06 < 07",
     3708, "0..95 100", 1 + 208 + 1, false, kProgramOnly, kProgrammedOnly},
    // Groups 17 and 18: their layouts erase with no step wait at all (extra is 0).
    {"Group17", 17, 0, true,
     "01 < 02 04 < 05 < D*2048 < 03 07",
     16534, "0..100 0..100", 2151, true, kEraseThenProgram, kErasedThenProgrammed},
    {"Group18", 18, 0, true,
     "01 < 02 04 < 05 < D*4096 < 03 07",
     32918, "0..100 0..100", 4199, true, kEraseThenProgram, kErasedThenProgrammed},
};
// clang-format on

class WholeRunTest : public ::testing::TestWithParam<WholeRun> {
 protected:
  void SetUp() override { ResetProtocolGroupTable(); }
  void TearDown() override { ResetProtocolGroupTable(); }
};

TEST_P(WholeRunTest, ProgramsTheChipAndReturnsItToUserMode) {
  const WholeRun& c = GetParam();
  VirtualClock clock;
  SimRunRig rig(clock);
  const auto chip = rig.plug(testing::RigChip(c.group, c.variant));
  ASSERT_TRUE(chip) << rig.error;
  testing::FillRigImage(rig.image, c.group, c.variant, c.stamped);
  ASSERT_TRUE(rig.prepare(c.group)) << rig.error;

  EXPECT_TRUE(rig.start());
  EXPECT_THAT(rig.host.values(Kind::Finished), ::testing::ElementsAre(1));
  EXPECT_EQ(rig.host.events().back().kind, Kind::Finished);

  std::vector<sim::SimDevice::Transfer> wire = chip->transfers();
  ASSERT_FALSE(wire.empty());
  const std::array<uint8_t, 8> bootSwitch = BootSwitchReport(c.group, "");
  EXPECT_TRUE(wire[0].isSet);
  EXPECT_TRUE(std::equal(bootSwitch.begin(), bootSwitch.end(), wire[0].payload.begin()));
  wire.erase(wire.begin());
  EXPECT_EQ(testing::WireSummary(wire), c.wire);
  EXPECT_EQ(clock.totalWaitMs(), c.waitsMs);

  const Kind shown = c.progressToWindow ? Kind::ReportProgress : Kind::Progress;
  const Kind unused = c.progressToWindow ? Kind::Progress : Kind::ReportProgress;
  EXPECT_EQ(testing::ProgressSummary(rig.host.values(shown)), c.progress);
  EXPECT_EQ(rig.host.values(shown).size(), c.progressCalls);
  EXPECT_TRUE(rig.host.values(unused).empty());
  EXPECT_EQ(rig.host.values(Kind::OperationName), c.operations);
  EXPECT_EQ(testing::UiStateSummary(rig.host), c.uiStates);

  const std::vector<std::string> traces = rig.host.traces();
  EXPECT_EQ(traces.front(), "----VID: 1234  PID: 5678-----  No. 000");
  EXPECT_EQ(traces.back(), FormatTotalTime(std::chrono::milliseconds(c.waitsMs)));
  EXPECT_TRUE(rig.host.events(Kind::Message).empty());
  EXPECT_TRUE(rig.host.events(Kind::Question).empty());

  // The chip holds the image over everything the sequence wrote (and its own boot vectors, which
  // the image matches, below that), and runs its own firmware again.
  const ChipVariant& v = testing::RigVariant(c.group, c.variant);
  const size_t end = testing::ProgrammedBytes(c.group, v).end;
  const std::vector<uint8_t> flash = chip->flash();
  ASSERT_GE(flash.size(), end);
  EXPECT_TRUE(std::equal(rig.image.begin(), rig.image.begin() + static_cast<ptrdiff_t>(end),
                         flash.begin()));
  EXPECT_EQ(chip->mode(), sim::SimDevice::Mode::User);
  if (sim::OptionMethodOf(c.group) == sim::OptionMethod::Command) {
    const auto option = rig.image.begin() + 2 * static_cast<ptrdiff_t>(v.codeOptionWord);
    EXPECT_EQ(chip->codeOption(), std::vector<uint8_t>(option, option + 8));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, WholeRunTest, ::testing::ValuesIn(kWholeRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeRunCoverage, EveryProtocolGroupHasAWholeRun) {
  std::set<int> groups;
  for (const WholeRun& c : kWholeRuns) groups.insert(c.group);
  EXPECT_EQ(groups.size(), static_cast<size_t>(kProtocolGroupCount));
}

// The protection of the 32-bit parts: the code-security word for the run's level follows the two
// bytes the boot loader put before its protection bytes, before programming for group 14 and at
// the end for the others; group 13 leaves out what the chip already carries.
TEST(WholeRunProtection, CodeSecurityWordReachesTheChip) {
  struct Case {
    int group;
    int32_t level;
    uint8_t protection;  // P1 = P2 as the chip reports them
    const char* wire;
    std::optional<std::array<uint8_t, 4>> security;
  };
  const Case cases[] = {
      {9, 0, 0xFF, "01 < 02 04 < 05 < D*1024 < 03 07",
       std::array<uint8_t, 4>{0x12, 0x34, 0xFF, 0xFF}},
      {13, 2, 0xFF, "01 < 05 < D*480 < 03 07", std::array<uint8_t, 4>{0x12, 0x34, 0xA5, 0xA5}},
      {13, 1, 0x5A, "01 < 05 < D*480 < 07", std::nullopt},
      {14, 3, 0xFF, "01 < 03 05 < D*1024 < 07", std::array<uint8_t, 4>{0x12, 0x34, 0xAA, 0x55}},
  };
  for (const Case& c : cases) {
    const std::string what =
        "group " + std::to_string(c.group) + " level " + std::to_string(c.level);
    ResetProtocolGroupTable();
    VirtualClock clock;
    SimRunRig rig(clock);
    sim::SimDeviceConfig config = testing::RigChip(c.group);
    config.versionExtra = {0x12, 0x34};
    config.protection1 = config.protection2 = c.protection;
    const auto chip = rig.plug(config);
    ASSERT_TRUE(chip) << rig.error;
    testing::FillRigImage(rig.image, c.group, 0);
    ASSERT_TRUE(rig.prepare(c.group)) << rig.error;
    rig.run.codeSecurity = c.level;
    EXPECT_TRUE(rig.start()) << what;
    std::vector<sim::SimDevice::Transfer> wire = chip->transfers();
    wire.erase(wire.begin());  // the boot-mode switch
    EXPECT_EQ(testing::WireSummary(wire), c.wire) << what;
    EXPECT_EQ(chip->securityBytes(), c.security) << what;
  }
  ResetProtocolGroupTable();
}

}  // namespace
}  // namespace praxor
