// Every sequence, on every group that runs it, against a simulated chip that does what a good
// chip does: the exact traffic, progress, operation names, UiStateFlags bits, step texts and
// the total of the waits, and afterwards the chip's flash equal to the image and the chip back
// in user mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sim_fixture.h"

namespace praxor {
namespace {

using testing::ProgressSummary;
using testing::RunHostEvent;
using testing::SequenceRig;
using testing::UiStateSummary;
using testing::WireSummary;
using Kind = RunHostEvent::Kind;

const std::vector<std::string> kPlainTraces = {"Chip Erase OK!!", "Blank Check OK!!",
                                               "Program OK!!", "Data Verify OK!!"};

// One successful run: the group and layout row to simulate, the sequence function, and everything
// it must produce on a good chip.
struct SuccessCase {
  const char* name;
  int group;
  uint8_t variantOffset;
  testing::Sequence sequence;
  // Expected WireSummary of the chip's transfer log, with runs compressed, so "D*2046" means 2046
  // data blocks.
  std::string wire;
  std::string progress;  // SetProgress, or the window's progress for sequence H
  // The raw number of progress values, with repeats included. ProgressSummary drops repeats, so
  // this count is what catches extra or missing calls.
  size_t progressCalls;
  // Expected OperationName values in order: {0, 1} for sequences with an erase phase, {1} for
  // those that only program.
  std::vector<int> operations;
  // Expected UiStateSummary. The rig starts at 0xFE, where bits 0-1 are 2. 0xFC has bits 0-1 at 0,
  // and 0xFD has them at 1, which matches operations 0 and 1. The upper bits 0xFC stay set
  // throughout.
  std::string uiState;
  std::vector<std::string> traces;
  // Expected VirtualClock::totalWaitMs for the whole run.
  uint64_t waitMs;
};

// Waits, in ms: an IspDelay of 5 ms or more lasts twice its value (sleep, then spin); erase
// steps and data packets spin the timing row's waits.
const SuccessCase kCases[] = {
    {"A_group0",
     0,
     0,
     SequenceA,
     "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2046 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 2046 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     // 02, 03, erase 100 x 17, 06, 05, 2046 packets x 1, 08 part 1, 06
     10 + 10 + 1700 + 300 + 10 + 2046 + 100 + 300},
    {"A_group0_variant1",
     0,
     1,
     SequenceA,
     "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2014 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 2014 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 10 + 1700 + 300 + 10 + 2014 + 100 + 300},
    {"A_group2",
     2,
     0,
     SequenceA,
     "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2558 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 2558 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 10 + 3000 + 300 + 10 + 2558 + 100 + 300},
    {"A_group3",
     3,
     0,
     SequenceA,
     "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2014 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 2014 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 10 + 1700 + 300 + 10 + 2014 + 100 + 300},
    {"A_group5",
     5,
     0,
     SequenceA,
     "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2558 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 2558 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 10 + 3000 + 300 + 10 + 2558 + 100 + 300},
    {"B_group1",
     1,
     0,
     SequenceB,
     "02 < 03 < 04 < 06 < 05 < D*990 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 990 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 10 + 1100 + 300 + 10 + 990 + 100 + 300},
    {"B_group4",
     4,
     0,
     SequenceB,
     "02 < 03 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 958 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 10 + 1100 + 300 + 10 + 958 + 100 + 300},
    {"C_group1_variant1",
     1,
     1,
     SequenceC,
     "02 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 958 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 1100 + 300 + 10 + 958 + 100 + 300},
    {"C_group7",
     7,
     0,
     SequenceC,
     "02 < 04 < 06 < 05 < D*958 09 < 09/1 < 08 < 08/1 < 09 < 09/1 < 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 958 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 1100 + 300 + 10 + 958 + 100 + 300},
    {"D_group8",
     8,
     0,
     SequenceD,
     "02 < 04 < 06 < 05 < D*830 06 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 830 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     10 + 1100 + 300 + 10 + 830 + 300},
    {"E_group8_variant1",
     8,
     1,
     SequenceE,
     "02 < 04 < 06 < 05 < D*830 06 < 09 < 09/1 < 09/2 < 09/3 < 04 06/1 < 05 < D 05 < D*63 06/1 "
     "< 07",
     // no 100 after the data: the page method sets it at its end
     "0..100 0..100",
     1 + 100 + 1 + 830 + 1,
     {0, 1},
     "FE FC FD",
     {"Chip Erase OK!!", "Blank Check OK!!", "Program OK!!",
      "Security bit is disable. Code Option will be updated!!", "Code Option Blank Check OK!!",
      "Code Option Data Verify OK!!", "Data Verify OK!!"},
     // main part as D; page erase 10 x 11, page sum, 05, block, 05, 63 blocks, page sum
     10 + 1100 + 300 + 10 + 830 + 300 + 110 + 300 + 10 + 1 + 10 + 63 + 300},
    {"E_group15",
     15,
     0,
     SequenceE,
     "02 < 04 < 06 < 05 < D*830 06 < 09 < 09/1 < 09/2 < 09/3 < 05 < D 06/1 < 07",
     "0..100 0..100",
     1 + 100 + 1 + 830 + 1,
     {0, 1},
     "FE FC FD",
     {"Chip Erase OK!!", "Blank Check OK!!", "Program OK!!",
      "Security bit is disable. Code Option will be updated!!", "Code Option Data Verify OK!!",
      "Data Verify OK!!"},
     10 + 1100 + 300 + 10 + 830 + 300 + 10 + 1 + 300},
    {"F_group12",
     12,
     0,
     SequenceF,
     "02 < 04 < 06 < 05 < D*472 06 < 09 < 09/1 < 09/2 < 09/3 < 04 06/1 < 05 < D*8 06/1 < 07",
     // erase on 0..50, data on 51..98, 100 at the end of the page method
     "0..98 100",
     100 + 472 + 1,
     {0, 1},
     "FE FC FD",
     {"Chip Erase OK!!", "Blank Check OK!!", "Program OK!!",
      "Security bit is disable. Code Option will be updated!!", "Code Option Blank Check OK!!",
      "Code Option Data Verify OK!!", "Data Verify OK!!"},
     // 472 packets wait twice the packet wait; page erase 10 x 17, 8 page packets x 1
     10 + 1700 + 300 + 10 + 944 + 300 + 170 + 300 + 10 + 8 + 300},
    {"G_group6",
     6,
     0,
     SequenceG,
     "22 2A < 29 2A < 29/1 2A < 23 2A < 24 2A < 26 2A < 25 2A < (D <)*3711 29 2A < 29/1 2A < "
     "28 2A < 28/1 2A < 29 2A < 29/1 2A < 26 2A < 27",
     "0..100 0..100",
     1 + 100 + 1 + 3711 + 1,
     {0, 1},
     "FE FC FD",
     kPlainTraces,
     // every polled command: its own wait (5 -> 10) plus one poll (10 -> 20); 26 waits 80
     30 + 60 + 30 + 3800 + 20 + 180 + 30 + 3711 + 60 + 150 + 60 + 180},
    {"H_group9",
     9,
     0,
     SequenceH,
     "02 04 < 05 < D*1024 < 03 07",
     "0..100 0..100",
     1 + 100 + 1 + 1024 + 1,
     {0, 1},
     "FE FC FD",
     {},
     // wide password 2 x 10, wide erase 10, erase 100 x 2 x 11, wide program 10, wide 03 2 x 10
     40 + 20 + 2200 + 20 + 1024 + 40},
    {"H_group10",
     10,
     0,
     SequenceH,
     "02 04 < 05 < D*512 < 03 07",
     "0..100 0..100",
     1 + 100 + 1 + 512 + 1,
     {0, 1},
     "FE FC FD",
     {},
     40 + 20 + 1100 + 20 + 512 + 40},
    {"H_group11",
     11,
     0,
     SequenceH,
     "02 04 < 05 < D*256 < 03 07",
     "0..100 0..100",
     1 + 100 + 1 + 256 + 1,
     {0, 1},
     "FE FC FD",
     {},
     40 + 20 + 1100 + 20 + 256 + 40},
    {"H_group13",
     13,
     0,
     SequenceH,
     "05 < D*480 < 03 07",
     "0..100",
     1 + 480 + 1,
     {1},
     "FE FD",
     {},
     20 + 20 + 480 * 8 + 40},
    {"H_group14",
     14,
     0,
     SequenceH,
     "05 < D*1024 < 07",
     "0..100",
     1 + 1024 + 1,
     {1},
     "FE FD",
     {},
     20 + 20 + 1024 * 8},
    {"H_group17",
     17,
     0,
     SequenceH,
     "02 04 < 05 < D*2048 < 03 07",
     "0..100 0..100",
     1 + 100 + 1 + 2048 + 1,
     {0, 1},
     "FE FC FD",
     {},
     40 + 20 + 20 + 2048 * 8 + 40},
    {"H_group18",
     18,
     0,
     SequenceH,
     "02 04 < 05 < D*4096 < 03 07",
     "0..100 0..100",
     1 + 100 + 1 + 4096 + 1,
     {0, 1},
     "FE FC FD",
     {},
     40 + 20 + 20 + 4096 * 8 + 40},
    {"I_group16",
     16,
     0,
     SequenceI,
     "02 < 09 < 03 09 < 05 < D*208 06 < 07",
     "0..95 100",
     1 + 208 + 1,
     {1},
     "FE FD",
     {"Code Option Data Verify OK!!", "Program OK!!"},
     // 02, wide 03 2 x 10, 05, 208 packets x 16, 06
     10 + 40 + 10 + 208 * 16 + 300},
};

// gtest uses this overload to print a parameter, so a failure names the case instead of dumping
// its bytes.
void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

// The fixture has no setup of its own; each case builds a fresh SequenceRig, so no state crosses
// cases.
class SequenceSuccessTest : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(SequenceSuccessTest, ProgramsVerifiesAndReturnsToUserMode) {
  const SuccessCase& c = GetParam();
  SequenceRig rig(c.group, c.variantOffset);
  // ASSERT stops the case here, so none of the later checks run against a sequence that failed.
  ASSERT_TRUE(rig.execute(c.sequence));

  EXPECT_EQ(WireSummary(rig.device->transfers()), c.wire);
  // Sequence H reports progress through ReportProgress, the window's progress, and the others
  // through Progress. Both the summary and the call count read whichever kind applies.
  const Kind progressKind = c.sequence == SequenceH ? Kind::ReportProgress : Kind::Progress;
  const std::vector<int> progress = rig.host.values(progressKind);
  EXPECT_EQ(ProgressSummary(progress), c.progress);
  EXPECT_EQ(progress.size(), c.progressCalls);
  EXPECT_EQ(rig.host.values(Kind::OperationName), c.operations);
  EXPECT_EQ(UiStateSummary(rig.host), c.uiState);
  EXPECT_EQ(rig.host.traces(), c.traces);
  EXPECT_EQ(rig.clock.totalWaitMs(), c.waitMs);
  // A good chip never makes a sequence ask a question or show a message box.
  EXPECT_TRUE(rig.host.events(Kind::Question).empty());
  EXPECT_TRUE(rig.host.events(Kind::Message).empty());

  // A 64-byte-packet group running sequence H writes imageBytes of the image. Every other case is
  // checked over verifyBytes, the range the sequence verifies.
  const bool wide = GroupRecord(c.group).packetSize == 64 && c.sequence == SequenceH;
  const size_t programmed = wide ? rig.variant->imageBytes : rig.variant->verifyBytes;
  const std::vector<uint8_t> flash = rig.device->flash();
  // ASSERT_GE keeps the range passed to std::equal inside the flash the chip returned.
  ASSERT_GE(flash.size(), programmed);
  // The chip's flash is compared with the image from byte 0. The image has zeros where the boot
  // loader keeps its vectors, so those bytes must match too.
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + static_cast<ptrdiff_t>(programmed),
                         rig.image().begin()))
      << "the chip's flash differs from the image";
  // A run only passes if it leaves the chip in user mode, which shows that Return User Mode
  // reached the chip.
  EXPECT_EQ(rig.device->mode(), sim::SimDevice::Mode::User);
}

// Each instance is named after its case. gtest requires those names to be unique and made only of
// letters, digits and underscores, which every name in kCases is.
INSTANTIATE_TEST_SUITE_P(AllGroups, SequenceSuccessTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace praxor
