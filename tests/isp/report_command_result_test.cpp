/*
 * Tests ReportCommandResult. On OK it returns true and traces nothing. Otherwise it returns false
 * and traces one line built from a prefix for the result and a name taken from the command table
 * by index. ComposeCommandResult builds that line and falls back to the bare numbers when either
 * index lies outside its table.
 */
#include "isp/report_command_result.h"

#include <gtest/gtest.h>

#include <vector>

namespace praxor {
namespace {

// Collects each traced line so the tests can count and compare them.
struct Lines : TraceSink {
  void trace(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

TEST(ReportCommandResult, OkPassesSilently) {
  Lines sink;
  // Covers every index of the command name table.
  for (int cmd = 0; cmd < kCommandNameCount; ++cmd)
    EXPECT_TRUE(ReportCommandResult(IspResult::OK, cmd, sink));
  EXPECT_TRUE(sink.lines.empty());
}

TEST(ReportCommandResult, FailuresComposeOneLine) {
  struct Case {
    IspResult result;
    int command;
    const char* line;
  };
  // The command number is a table index, not the opcode: index 13 names Enter ISP Mode (0x20) and
  // index 23 names 0x2A. Some names carry an extra space, and index 10 names no opcode at all.
  const Case cases[] = {
      {IspResult::RETURN_ACK_FAILED, 6, "Command Response :Get Check Sum (0x06) Failed!!"},
      {IspResult::RETURN_OUT_FAILED, 13, "Command Out :Enter ISP Mode (0x20)  Failed!!"},
      {IspResult::RETURN_ACK_FAILED, 10, "Command Response :FW Version is not for this chip.  Failed!!"},
      {IspResult::RETURN_IN_FAILED, 23, "Command In :Enable Check Data (0x2A) Failed!!"},
      {IspResult::RETURN_HEADER_FAILED, 1, "Command Header :Get Firmware Version (0x01) Failed!!"},
  };
  for (const Case& c : cases) {
    Lines sink;
    EXPECT_FALSE(ReportCommandResult(c.result, c.command, sink));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], c.line);
  }
}

TEST(ReportCommandResult, OutOfRangeIndicesNeverReadPastTheTables) {
  // Result 9 and command 99 lie beyond both tables, so both are printed as bare numbers.
  EXPECT_EQ(ComposeCommandResult(static_cast<IspResult>(9), 99),
            "Command Result 9 :Command 99 Failed!!");
}

}  // namespace
}  // namespace praxor
