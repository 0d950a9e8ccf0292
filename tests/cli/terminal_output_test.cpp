// The terminal's output: a redrawn bar on a terminal, one line per step elsewhere, JSON kept apart.
#include "cli/terminal_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace praxor::cli {
namespace {

using ::testing::HasSubstr;

// Two temporary files stand in for stdout and stderr.
struct Streams {
  // Each file is closed by fclose when Streams goes out of scope.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), &std::fclose};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err{std::tmpfile(), &std::fclose};

  // The one terminal flag is passed for both terminal arguments of the constructor, with the last
  // argument false.
  TerminalOutput output(OutputOptions options, bool terminal) {
    return TerminalOutput(options, out.get(), err.get(), terminal, terminal, false);
  }
  static std::string Read(std::FILE* f) {
    // Flushing before rewinding makes writes still held in the FILE buffer part of what is read
    // back.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
  }
  std::string outText() { return Read(out.get()); }
  std::string errText() { return Read(err.get()); }
};

// A stopAt below 100 ends Programming short of 100%, so endProgress sees an unfinished step.
void RunSteps(TerminalOutput& out, int stopAt) {
  out.line("Start program");
  out.beginProgress();
  out.operation("Chip Erasing");
  for (int p : {0, 50, 100}) out.progress(p);
  out.operation("Programming");
  for (int p = 0; p <= stopAt; p += 10) out.progress(p);
  out.endProgress();
}

TEST(TerminalOutputTest, WritesOneLinePerStepIntoAPipe) {
  Streams s;
  TerminalOutput out = s.output({}, false);
  RunSteps(out, 100);
  // In a pipe no percentage is printed, only each operation's name.
  EXPECT_EQ(s.outText(), "Start program\nChip Erasing\nProgramming\n");

  Streams stopped;
  TerminalOutput early = stopped.output({}, false);
  RunSteps(early, 40);
  EXPECT_EQ(stopped.outText(),
            "Start program\nChip Erasing\nProgramming\nProgramming stopped at 40%\n");
}

TEST(TerminalOutputTest, RedrawsOneBarOnATerminal) {
  Streams s;
  TerminalOutput out = s.output({}, true);
  out.beginProgress();
  out.operation("Programming");
  out.progress(30);
  out.line("device 1  port-2");
  out.progress(100);
  out.endProgress();
  const std::string text = s.outText();
  // The name is padded to 16 columns and the bar is 30 cells, so 30% fills 9 with '#' and leaves
  // 21 '.'; "\r\033[K" returns to column one and erases the line before each redraw.
  EXPECT_THAT(text, HasSubstr("\r\033[KProgramming     [#########.....................]  30%"));
  // A line in between clears the bar, and the bar comes back below it.
  EXPECT_THAT(text, HasSubstr("30%\r\033[Kdevice 1  port-2\n\r\033[KProgramming     ["));
  // The percentage is right-aligned in four columns, hence two spaces before 30% and one before
  // 100%; the final newline leaves the cursor on a fresh line.
  EXPECT_TRUE(text.ends_with("[##############################] 100%\n")) << text;
}

TEST(TerminalOutputTest, KeepsStdoutForJsonAndQuietForErrors) {
  Streams s;
  OutputOptions json;
  json.json = true;
  TerminalOutput out = s.output(json, false);
  RunSteps(out, 100);
  out.json("{\"type\":\"summary\"}");
  out.error("programming failed:\r\nsee above");
  // With JSON on, stdout holds only JSON while the step lines go to stderr; the error is prefixed
  // with the program name and its "\r\n" is joined into one space.
  EXPECT_EQ(s.outText(), "{\"type\":\"summary\"}\n");
  EXPECT_EQ(s.errText(),
            "Start program\nChip Erasing\nProgramming\n"
            "praxor-isp-cli: programming failed: see above\n");

  Streams quiet;
  OutputOptions silent;
  silent.quiet = true;
  TerminalOutput q = quiet.output(silent, true);
  RunSteps(q, 100);
  q.trace("Chip Erase OK!!");  // only with -v
  q.error("no device");
  // Quiet drops steps, bar and trace even on a terminal, but errors still reach stderr.
  EXPECT_EQ(quiet.outText(), "");
  EXPECT_EQ(quiet.errText(), "praxor-isp-cli: no device\n");
}

TEST(TerminalOutputTest, OneLineJoinsTheLinesOfAMessage) {
  EXPECT_EQ(OneLine("Update complete.\r\nYou can unplug the keypad now."),
            "Update complete. You can unplug the keypad now.");
  // Each of \n, \r and \t becomes one space, while the \r\n pair above also gives only one.
  EXPECT_EQ(OneLine("a\nb\rc\td"), "a b c d");
  EXPECT_EQ(OneLine(""), "");
}

}  // namespace
}  // namespace praxor::cli
