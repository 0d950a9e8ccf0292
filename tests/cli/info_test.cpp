// praxor-isp-cli info: what a firmware file holds for a chip, and one clear line for a bad file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/process.h"

namespace praxor {
namespace {

using ::testing::HasSubstr;
using testing::RunProcess;
using testing::TempDir;

// The path of the CLI executable, given to the test build as a macro.
const std::string kCli = PRAXOR_CLI_PATH;

// Writes the bytes exactly as given (binary mode, no newline translation) and returns the full
// path; the temporary stream is flushed and closed at the end of the statement.
std::string Write(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The INI file shares the hex file's base name, and info reports its rolling-code section. The
// size line gives 30720 data bytes, although the one data record carries only four.
TEST(CliInfo, DescribesAHexImageAndItsRollingCode) {
  TempDir dir;
  const std::string hex = Write(dir, "fw.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
  Write(dir, "fw.INI", "[Rolling Code]\r\nAddress=0x100\r\nWord_Length=1\r\nCount=00000001\r\n");
  const auto r = RunProcess({kCli, "info", hex, "--chip", "MCU-B04"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("kind      HEX\n"));
  EXPECT_THAT(r.out, HasSubstr("size      30720 data bytes\n"));
  EXPECT_THAT(r.out, HasSubstr("checksum  0604  (HEX File Check Sum : 0604)\n"));
  EXPECT_THAT(r.out, HasSubstr("version   none in the image\n"));
  // Word_Length=1 is reported as 4 bytes, starting at the Address given in the INI.
  EXPECT_THAT(r.out, HasSubstr("rolling   ready: 4 bytes from byte 0x100, Count 00000001"));
}

// A KMF file here is a 256-byte header that begins with the chip name and is padded with zeros,
// followed by the data. Word 0x0D10 is byte 0x1A20 and word 0x0FFC is byte 0x1FF8, two bytes per
// word.
TEST(CliInfo, ShowsTheStampAndOptionBytesOfAKmfImage) {
  TempDir dir;
  // MCU-A26: version stamp at word 0x0D10, code options at word 0x0FFC.
  std::string kmf = std::string("MCU-A26").append(256 - 7, '\0');
  std::string data(0x2000, '\0');
  // The count is passed explicitly because the literal begins with a NUL; without it, replace
  // would copy the string only up to that NUL.
  data.replace(0x1A20, 4, "\x00\x09\x00\x01", 4);
  data.replace(0x1FF8, 8, "\x11\x22\x33\x44\x55\x66\x77\x88");
  const std::string path = Write(dir, "a26.KMF", kmf + data);
  const auto r = RunProcess({kCli, "info", path, "--chip", "MCU-A26"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("kind      KMF\n"));
  EXPECT_THAT(r.out, HasSubstr("size      8192 data bytes\n"));
  EXPECT_THAT(r.out, HasSubstr("version   00 09 00 01  (byte 0x1A20)\n"));
  EXPECT_THAT(r.out, HasSubstr("options   11 22 33 44 55 66 77 88  (byte 0x1FF8)\n"));
  // No a26.INI was written, so the rolling line names the path that was looked for.
  EXPECT_THAT(r.out, HasSubstr("rolling   none: no " + dir.file("a26.INI")));
}

TEST(CliInfo, ABadFileExitsFourWithOneLineNamingIt) {
  TempDir dir;
  // Counting the colon as column 1, the 'G' in the second record is at column 13.
  const std::string bad = Write(dir, "bad.hex", ":0400000001020304F2\n:04000000010G0304F2\n");
  const std::string other = Write(dir, "other.KMF", std::string("MCU-A02").append(300, '\0'));
  const std::string missing = dir.file("missing.hex");
  // The upper-case .HEX extension is refused: the extension check is case-sensitive.
  const std::string upper = Write(dir, "FW.HEX", ":0400000001020304F2\n");
  // Holds only the end-of-file record.
  const std::string empty = Write(dir, "empty.hex", ":00000001FF\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {{bad, "--chip", "MCU-B04"}, 4, bad + ":2: 'G' at column 13 is not a hexadecimal digit"},
      {{other, "--chip", "MCU-A01"}, 4, other + ": the KMF header does not name MCU-A01"},
      {{missing, "--chip", "MCU-B04"}, 4, missing + ": No such file or directory"},
      {{upper, "--chip", "MCU-B04"}, 4, upper + ": the path holds neither \".hex\" nor \".bin\""},
      {{empty, "--chip", "MCU-B04"}, 4, empty + ": no data byte in the file"},
      {{bad, "--chip", "mcu-b04"},
       2,
       "unknown chip model \"mcu-b04\" (see 'praxor-isp-cli chips')"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kCli, "info"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    // Each failure writes exactly one stderr line, prefixed with the program name, and nothing to
    // stdout.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(r.err, "praxor-isp-cli: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace praxor
