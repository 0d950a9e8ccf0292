// Sequences A to E where a chip or an image is not the plain good case: the crystal question,
// a set security bit, blank and verify checks that miss, a command that fails on the way, and
// the option page of groups 8 and 15.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/code_options.h"
#include "engine/image_sums.h"
#include "engine/option_page_data.h"
#include "engine/sim_fixture.h"

namespace praxor {
namespace {

using testing::RunHostEvent;
using testing::SequenceRig;
using testing::WireSummary;
using Kind = RunHostEvent::Kind;

// A chip code option whose byte 6 is `byte6`, everything else erased.
testing::SequenceRig::Tweak ChipByte6(uint8_t byte6) {
  // The lambda keeps its own copy of `byte6`, so the tweak can run after `ChipByte6` has returned.
  // Every byte except byte 6 reads 0xFF.
  return [byte6](sim::SimDeviceConfig& c) {
    std::vector<uint8_t> option(8, 0xFF);
    option[6] = byte6;
    c.codeOption = option;
  };
}

// Each row gives the chip's byte 6, the answers scripted for the question, the expected result of
// the sequence and how many questions should be asked.
struct CrystalCase {
  const char* name;
  uint8_t chipByte6;  // the image's byte 6 is 0xF7: crystal bits (0x30) both set
  std::vector<bool> answers;
  bool succeeds;
  size_t questions;
};

// Worked crystal bits against the image's 0x30: 0xFF & 0x30 = 0x30 agrees, so no question is
// asked. 0xDF & 0x30 = 0x10 differs, so the user's answer decides whether the sequence goes on.
TEST(SequenceATest, CrystalQuestionDecidesBeforeAnythingIsErased) {
  const CrystalCase cases[] = {
      {"crystal bits agree", 0xFF, {}, true, 0},
      {"crystal bits differ, user goes on", 0xDF, {true}, true, 1},
      {"crystal bits differ, user declines", 0xDF, {false}, false, 1},
  };
  for (const CrystalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceRig rig(0, 0, ChipByte6(c.chipByte6));
    rig.host.scriptAnswers(c.answers, false);
    EXPECT_EQ(rig.execute(SequenceA), c.succeeds);
    const std::vector<RunHostEvent> questions = rig.host.events(Kind::Question);
    ASSERT_EQ(questions.size(), c.questions);
    // With no question asked there is no text, caption or early stop to check.
    if (c.questions == 0) continue;
    EXPECT_EQ(questions[0].text,
              "X'tal setting in code option does not match!! Do you want to continue?");
    EXPECT_EQ(questions[0].caption, "Error");
    if (!c.succeeds) {
      // Declined: nothing after the code-option read, the chip and the window untouched.
      EXPECT_EQ(WireSummary(rig.device->transfers()), "02 < 09 < 09/1 <");
      EXPECT_TRUE(rig.host.values(Kind::OperationName).empty());
      EXPECT_TRUE(rig.host.values(Kind::Progress).empty());
      EXPECT_EQ(rig.uiState, 0xFE);
    }
  }
}

TEST(SequenceATest, SetSecurityBitKeepsTheCodeOptionAndStillSucceeds) {
  // Mask 0x42: bit 1 reads 0, so the chip's code option is locked; crystal bits agree.
  SequenceRig rig(0, 0, ChipByte6(0x70));
  const std::vector<uint8_t> before = rig.device->codeOption();
  ASSERT_TRUE(rig.execute(SequenceA));
  EXPECT_TRUE(rig.host.traced("Security bit is Enabled. Code Option can not be updated!!"));
  EXPECT_TRUE(rig.host.traced("Data Verify OK!!"));
  EXPECT_EQ(rig.device->codeOption(), before);
  // Unlike the plain group-0 run, there is no `08 < 08/1` and no second pair of option reads. Only
  // the data checksum and the return to user mode follow the program phase.
  EXPECT_EQ(WireSummary(rig.device->transfers()),
            "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*2046 09 < 09/1 < 06 < 07");
}

TEST(SequenceATest, WritableCodeOptionTakesTheImagesBytes) {
  SequenceRig rig(0);
  ASSERT_TRUE(rig.execute(SequenceA));
  // With the default chip the option is writable, so after the run the chip must carry the image's
  // own 8 option bytes.
  const std::span<const uint8_t, 8> wanted = ImageCodeOption(*rig.ctx);
  EXPECT_EQ(rig.device->codeOption(), std::vector<uint8_t>(wanted.begin(), wanted.end()));
  EXPECT_FALSE(rig.host.traced("Update Code Option failed!!"));
}

TEST(SequenceATest, BlankChecksumOneHigherEndsBeforeProgramming) {
  SequenceRig rig(0);
  // Lowering the expected blank sum by one makes the chip's real answer one higher than expected.
  // The sequence stops after the first checksum.
  rig.changeVariant([](ChipVariant& v) { --v.blankChecksum; });  // the chip answers one more
  EXPECT_FALSE(rig.execute(SequenceA));
  EXPECT_TRUE(rig.host.traced("Blank Check Failed!!"));
  EXPECT_EQ(WireSummary(rig.device->transfers()), "02 < 09 < 09/1 < 03 < 04 < 06 <");
  // Only the erase operation was announced to the window. Programming never started.
  EXPECT_EQ(rig.host.values(Kind::OperationName), std::vector<int>{0});
}

TEST(SequenceATest, VerifyComparesTheLow16BitsOfTheByteSum) {
  SequenceRig rig(0);
  const size_t verifyBytes = rig.variant->verifyBytes;
  uint32_t fullSum = 0;
  for (size_t i = 0; i < verifyBytes; ++i) fullSum += rig.image()[i];
  // The full sum exceeds 16 bits, so the run passes only if the comparison drops the high bits.
  ASSERT_GT(fullSum, 0xFFFFu);  // the chip's 16-bit answer differs above bit 15
  EXPECT_TRUE(rig.execute(SequenceA));
  EXPECT_TRUE(rig.host.traced("Data Verify OK!!"));
}

TEST(SequenceATest, VerifyMismatchFailsAndLeavesTheChipInTheBootLoader) {
  SequenceRig rig(0);
  // Shrinking the verify length by one byte makes the two sums disagree.
  rig.changeVariant([](ChipVariant& v) { --v.verifyBytes; });
  EXPECT_FALSE(rig.execute(SequenceA));
  EXPECT_TRUE(rig.host.traced("Data Verify Failed!!"));
  const std::string wire = WireSummary(rig.device->transfers());
  // The verify failure returns before Return User Mode (0x07) is sent.
  EXPECT_TRUE(wire.ends_with(" 06 <")) << wire;  // no Return User Mode
  EXPECT_EQ(rig.device->mode(), sim::SimDevice::Mode::BootLoader);
}

TEST(SequenceATest, ProgressRunsFrom1To100OverThePacketsThenStaysAt100) {
  SequenceRig rig(0);  // 0x7FE packets
  ASSERT_TRUE(rig.execute(SequenceA));
  const std::vector<int> all = rig.host.values(Kind::Progress);
  // 0 and 100 erase steps, then 0, one position per packet and a last 100.
  const std::vector<int> program(all.begin() + 101, all.end());
  ASSERT_EQ(program.size(), 1u + 0x7FE + 1u);
  EXPECT_EQ(program.front(), 0);
  EXPECT_EQ(program[1], 1);        // k = 0
  // 100 * 2045 / 2046 is 99 in integer division, and 99 + 1 = 100. So the last packet already
  // reaches 100.
  EXPECT_EQ(program[0x7FE], 100);  // k = 0x7FD: 100 * 0x7FD / 0x7FE + 1
  EXPECT_EQ(program.back(), 100);  // after "Program OK!!"
  // The check starts at index 1 because the leading 0 comes before the per-packet positions.
  // Positions never go down after that.
  EXPECT_TRUE(std::is_sorted(program.begin() + 1, program.end()));
}

// In `wire`, a trailing "!" marks the transfer that failed. No answer is read after it.
struct FailureCase {
  const char* name;
  sim::SimFaults faults;
  std::string diagnostic;
  std::string wire;
};

// Transfers are counted from 0. FailFrom(8) lets transfers 0..7 through, then fails the Enable
// Erase write, which is transfer 8.
sim::SimFaults FailFrom(uint64_t transfer) {
  sim::SimFaults f;
  f.failAfterTransfers = transfer;
  return f;
}
// The answer index counts answers only, not writes. WrongStatusOn(4) therefore hits the erase
// result, the fifth answer.
sim::SimFaults WrongStatusOn(uint64_t answer) {
  sim::SimFaults f;
  f.wrongStatusOnAnswer = answer;
  return f;
}
sim::SimFaults WrongHeaderOn(uint64_t answer) {
  sim::SimFaults f;
  f.wrongHeaderOnAnswer = answer;
  return f;
}

// Transfers of sequence A from 0: 02 and its answer (0, 1), 09/0 (2, 3), 09/1 (4, 5), 03 (6, 7),
// 04 (8), the erase result (9), 06 (10, 11), 05 (12, 13), data blocks from 14.
// Answers from 0: 02, 09/0, 09/1, 03, erase result, 06, 05, ...
TEST(SequenceATest, FailingCommandEndsTheSequenceAtOnce) {
  const FailureCase cases[] = {
      {"password refused", WrongStatusOn(0),
       "Command Response :Compare ISP Password (0x02) Failed!!", "02 <"},
      {"erase result not OK", WrongStatusOn(4), "Command Response :Enable Erase (0x04) Failed!!",
       "02 < 09 < 09/1 < 03 < 04 <"},
      {"checksum answer of another command", WrongHeaderOn(5),
       "Command Header :Get Check Sum (0x06) Failed!!", "02 < 09 < 09/1 < 03 < 04 < 06 <"},
      {"checksum answer not fetched", FailFrom(11), "Command In :Get Check Sum (0x06) Failed!!",
       "02 < 09 < 09/1 < 03 < 04 < 06 <!"},
      {"Enable Erase not sent", FailFrom(8), "Command Out :Enable Erase (0x04) Failed!!",
       "02 < 09 < 09/1 < 03 < 04!"},
      {"data block 100 not sent", FailFrom(14 + 100), "Program Failed!!",
       "02 < 09 < 09/1 < 03 < 04 < 06 < 05 < D*100 D!"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceRig rig(0);
    rig.device->setFaults(c.faults);
    EXPECT_FALSE(rig.execute(SequenceA));
    EXPECT_EQ(WireSummary(rig.device->transfers()), c.wire);
    const std::vector<std::string> traces = rig.host.traces();
    ASSERT_FALSE(traces.empty());
    // The last trace line names both the stage (Out, In, Header or Response) and the command that
    // failed.
    EXPECT_EQ(traces.back(), c.diagnostic);
  }
}

// ---- the option page of groups 8 and 15 (sequence E) ----

std::vector<uint8_t> PageOption(uint8_t byte11, uint8_t byte14) {
  // Bytes run 0xC0..0xCF except for bytes 11 and 14, which the test sets. Byte 14 bit 1 selects a
  // locked or writable option.
  std::vector<uint8_t> option(16);
  for (size_t i = 0; i < option.size(); ++i) option[i] = static_cast<uint8_t>(0xC0 + i);
  option[11] = byte11;
  option[14] = byte14;
  return option;
}

TEST(SequenceETest, OptionPageTakesTheMergedBlockAndTheFixedBytes) {
  struct Case {
    int group;
    uint8_t variantOffset;
  };
  // Group 8 takes the option page only in variant 1, while group 15 takes it in variant 0, as in
  // the whole runs.
  for (const Case c : {Case{8, 1}, Case{15, 0}}) {
    SCOPED_TRACE(c.group);
    // 0xA7 has bit 1 set, so the chip's option is writable.
    const std::vector<uint8_t> chipOption = PageOption(0x00, 0xA7);  // bit 1 of byte 14: writable
    SequenceRig rig(c.group, c.variantOffset,
                    [&](sim::SimDeviceConfig& config) { config.codeOption = chipOption; });
    // The expected 16 bytes come from the chip's option merged with the image's 16 bytes at
    // 0x1FF0.
    const std::array<uint8_t, 16> block =
        BuildOptionBlock(c.group, std::span<const uint8_t, 16>(chipOption.data(), 16),
                         rig.image().subspan<0x1FF0, 16>());
    ASSERT_TRUE(rig.execute(SequenceE));
    EXPECT_EQ(rig.device->codeOption(), std::vector<uint8_t>(block.begin(), block.end()));
    const std::vector<uint8_t> flash = rig.device->flash();
    // Only group 8 erases and rewrites the whole page. Group 15 writes the option block alone.
    if (c.group == 8) {
      // The whole page was rewritten: the fixed bytes, then the block.
      const auto fixed = OptionPageFixedBytes();
      EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), flash.begin() + 0x1E00));
    }
    EXPECT_EQ(rig.host.values(Kind::Progress).back(), 100);
    EXPECT_EQ(rig.device->mode(), sim::SimDevice::Mode::User);
  }
}

TEST(SequenceETest, LockedOptionPageIsLeftAloneAndTheRunSucceeds) {
  // 0xA5 has bit 1 clear, so the option must come through unchanged.
  const std::vector<uint8_t> chipOption = PageOption(0x00, 0xA5);  // bit 1 of byte 14 reads 0
  SequenceRig rig(8, 1, [&](sim::SimDeviceConfig& config) { config.codeOption = chipOption; });
  ASSERT_TRUE(rig.execute(SequenceE));
  EXPECT_EQ(rig.device->codeOption(), chipOption);
  // After the four option reads the sequence goes straight to 0x07. There is no page erase (0x04)
  // and no block write (0x05).
  EXPECT_EQ(WireSummary(rig.device->transfers()),
            "02 < 04 < 06 < 05 < D*830 06 < 09 < 09/1 < 09/2 < 09/3 < 07");
  const std::vector<std::string> traces = rig.host.traces();
  EXPECT_EQ(std::vector<std::string>(traces.end() - 2, traces.end()),
            (std::vector<std::string>{"Security bit is Enabled. Code Option can not be updated!!",
                                      "Data Verify OK!!"}));
  EXPECT_EQ(rig.host.values(Kind::Progress).back(), 100);
}

TEST(SequenceETest, DataMismatchEndsBeforeTheOptionPage) {
  SequenceRig rig(15);
  rig.changeVariant([](ChipVariant& v) { --v.verifyBytes; });
  EXPECT_FALSE(rig.execute(SequenceE));
  EXPECT_TRUE(rig.host.traced("Data Verify Failed!!"));
  // A verify failure stops the run right after the data checksum, before the four 0x09 option
  // reads.
  EXPECT_EQ(WireSummary(rig.device->transfers()), "02 < 04 < 06 < 05 < D*830 06 <");
}

TEST(SequenceETest, FailedOptionBlockWriteStopsAtOnce) {
  // Transfers: 02 (0,1), 04 (2), erase result (3), 06 (4,5), 05 (6,7), 830 blocks (8..837),
  // 06 (838,839), 09 x 4 (840..847), 05 (848,849), the block O8..O15 (850).
  SequenceRig rig(15);
  // Transfer 850 is the block write itself, so the 0x05 command before it succeeds and only the
  // data transfer fails.
  rig.device->setFaults(FailFrom(850));
  EXPECT_FALSE(rig.execute(SequenceE));
  EXPECT_EQ(rig.host.traces().back(), "Code Option Program Failed!!");
  const std::string wire = WireSummary(rig.device->transfers());
  EXPECT_TRUE(wire.ends_with(" 05 < D!")) << wire;
}

}  // namespace
}  // namespace praxor
