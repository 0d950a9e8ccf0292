// The simulated boot loaders, driven by the real ISP commands: echo headers, status words,
// password lock, erase and checksums, the data phases, code options, and the 64-byte protocol
// of the 32-bit groups.
#include <gtest/gtest.h>

#include <numeric>

#include "engine/image_sums.h"
#include "sim_rig.h"

namespace praxor::sim {
namespace {

using testing::BlankChip;
using testing::SimRig;

const IspPassword kPassword{0x12, 0x34, 0x56, 0x78};

// Takes the configuration by value and returns that copy with kPassword set, so a BlankChip result
// can be locked in a single expression.
SimDeviceConfig WithPassword(SimDeviceConfig config) {
  config.password = kPassword;
  return config;
}

// Sums the half-open byte range [from, to) into 16 bits through ByteSum16; Sum(flash, 0, 16)
// covers bytes 0 to 15.
uint16_t Sum(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  return ByteSum16(std::span(bytes).subspan(from, to - from));
}

TEST(FirstGeneration, PasswordUnlocksEraseAndProgram) {
  SimRig rig(WithPassword(BlankChip(0)));
  // Only the last byte differs from kPassword, and that alone makes the compare fail.
  EXPECT_EQ(rig.isp.ComparePassword02({0x12, 0x34, 0x56, 0x79}), IspResult::RETURN_ACK_FAILED);
  // EnableErase04 reports OK even while the chip is locked because it only sends; the refusal
  // shows up in the erase result read next.
  EXPECT_EQ(rig.isp.EnableErase04(0, 0x40), IspResult::OK);  // send only
  EXPECT_EQ(rig.isp.GetEraseResult04(), IspResult::RETURN_ACK_FAILED);
  EXPECT_EQ(rig.isp.EnableProgram05(8, 1), IspResult::RETURN_ACK_FAILED);

  EXPECT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
  EXPECT_EQ(rig.isp.EnableErase04(0, 0x40), IspResult::OK);
  EXPECT_EQ(rig.isp.GetEraseResult04(), IspResult::OK);
  EXPECT_EQ(rig.isp.SetEncryption03(0), IspResult::OK);
  EXPECT_EQ(rig.device->encryptionAlgorithm(), 0);
}

TEST(FirstGeneration, ErasedChipAnswersTheBlankChecksumUntilProgrammed) {
  SimRig rig(WithPassword(BlankChip(0, 1)));  // variant row 1: blank 0xB1B0, verify 0x3F00
  ASSERT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
  ASSERT_EQ(rig.isp.EnableErase04(0, 0x3F), IspResult::OK);
  ASSERT_EQ(rig.isp.GetEraseResult04(), IspResult::OK);
  uint16_t sum = 0;
  ASSERT_EQ(rig.isp.GetCheckSum06(0, 0, sum), IspResult::OK);
  EXPECT_EQ(sum, 0xB1B0);

  // The address counts two-byte words: word 8 is byte 16, where the two 8-byte blocks below land.
  ASSERT_EQ(rig.isp.EnableProgram05(8, 2), IspResult::OK);
  const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_TRUE(rig.isp.WriteDataBlock(std::span(data).first(8)));
  EXPECT_TRUE(rig.isp.WriteDataBlock(std::span(data).subspan(8)));
  const std::vector<uint8_t> flash = rig.device->flash();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 16, flash.begin() + 32), data);
  EXPECT_EQ(Sum(flash, 0, 16), 0);  // the entry vectors, zeros by default

  ASSERT_EQ(rig.isp.GetCheckSum06(0, 0, sum), IspResult::OK);
  EXPECT_EQ(sum, Sum(flash, 0, 0x3F00));
  // Worked sum: bytes 0 to 15 are zero, bytes 16 to 31 hold 1 to 16 and add up to 136, and the
  // other 0x3F00 - 32 bytes are erased to 0xFF; the total is cut to 16 bits.
  EXPECT_EQ(sum, static_cast<uint16_t>(136 + (0x3F00 - 32) * 0xFF));
}

TEST(FirstGeneration, ChipEraseKeepsTheEntryVectors) {
  SimDeviceConfig config = WithPassword(BlankChip(3));
  config.bootVectors = std::vector<uint8_t>(16);
  std::iota(config.bootVectors->begin(), config.bootVectors->end(), uint8_t{0xA0});
  SimRig rig(config);
  // Zeros over bytes 16 to 47 give the erase something to overwrite, so flash[16] reading 0xFF
  // proves the erase ran.
  rig.device->writeFlash(16, std::vector<uint8_t>(32, 0x00));
  ASSERT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
  ASSERT_EQ(rig.isp.EnableErase04(0, 0x3F), IspResult::OK);
  // The flash is read straight after the erase command, with no GetEraseResult04 in between.
  const std::vector<uint8_t> flash = rig.device->flash();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 16), *config.bootVectors);
  EXPECT_EQ(flash[16], 0xFF);
}

TEST(FirstGeneration, ProgramRunningPastTheFlashIsRefused) {
  SimRig rig(WithPassword(BlankChip(0)));  // 0x5100 bytes of flash
  ASSERT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
  // Word 0x2800 is byte 0x5000; with 8-byte blocks, 0x20 blocks end at 0x5100, while 0x21 would
  // end at 0x5108, one block past the flash.
  EXPECT_EQ(rig.isp.EnableProgram05(0x2800, 0x21), IspResult::RETURN_ACK_FAILED);
  EXPECT_EQ(rig.isp.EnableProgram05(0x2800, 0x20), IspResult::OK);  // ends exactly at 0x5100
}

TEST(FirstGeneration, CommandMethodCodeOption) {
  SimDeviceConfig config = WithPassword(BlankChip(0));
  config.codeOption = std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0x72, 7};
  SimRig rig(config);
  std::array<uint8_t, 8> option{};
  ASSERT_EQ(rig.isp.GetCodeOption09(option), IspResult::OK);
  EXPECT_EQ(std::vector<uint8_t>(option.begin(), option.end()), *config.codeOption);

  const std::array<uint8_t, 8> image{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x42, 0x17};
  // Writing the code option needs the password compare first, while the read above needed none.
  EXPECT_EQ(rig.isp.SetCodeOption08(image), IspResult::RETURN_ACK_FAILED);  // locked
  ASSERT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
  EXPECT_EQ(rig.isp.SetCodeOption08(image), IspResult::OK);
  ASSERT_EQ(rig.isp.GetCodeOption09(option), IspResult::OK);
  EXPECT_EQ(option, image);
}

TEST(FirstGeneration, OptionPageHoldsTheCodeOptionAndSumsByPage) {
  SimDeviceConfig config = WithPassword(BlankChip(8));
  config.codeOption = std::vector<uint8_t>(16);
  std::iota(config.codeOption->begin(), config.codeOption->end(), uint8_t{1});
  SimRig rig(config);
  std::array<uint8_t, 16> option{};
  ASSERT_EQ(rig.isp.GetCodeOption09(option), IspResult::OK);
  EXPECT_EQ(std::vector<uint8_t>(option.begin(), option.end()), *config.codeOption);
  // The 16 option bytes sit at words 0x0FF8 to 0x0FFF, which are bytes 0x1FF0 to 0x1FFF, so byte
  // 0x1FF0 holds the first of them, 1.
  EXPECT_EQ(rig.device->flash()[0x1FF0], 1);  // words 0x0FF8..0x0FFF

  ASSERT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
  ASSERT_EQ(rig.isp.EnableErase04(0, 0x0C), IspResult::OK);  // a chip erase spares the page
  ASSERT_EQ(rig.isp.GetCodeOption09(option), IspResult::OK);
  EXPECT_EQ(option[0], 1);

  // Erases the single page that starts at word 0x0F00; a page checksum from there then covers 512
  // bytes of 0xFF, which is 130560, or 0xFE00 in 16 bits.
  ASSERT_EQ(rig.isp.EnableErase04(0x0F00, 1), IspResult::OK);
  ASSERT_EQ(rig.isp.GetEraseResult04(), IspResult::OK);
  uint16_t sum = 0;
  ASSERT_EQ(rig.isp.GetCheckSum06(1, 0x0F00, sum), IspResult::OK);
  EXPECT_EQ(sum, 0xFE00);  // 512 bytes of 0xFF
  // Word 0x0FFC is byte 0x1FF8, so this one 8-byte block fills the last eight bytes of the page; 1
  // + ... + 8 is 36.
  ASSERT_EQ(rig.isp.EnableProgram05(0x0FFC, 1), IspResult::OK);
  const std::array<uint8_t, 8> tail{1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(rig.isp.WriteDataBlock(tail));
  ASSERT_EQ(rig.isp.GetCheckSum06(1, 0x0FFC, sum), IspResult::OK);
  EXPECT_EQ(sum, 36);  // from word 0x0FFC to the page end: the 8 bytes just written
}

TEST(SecondGeneration, AnswersThroughTheStatusPoll) {
  SimRig rig(WithPassword(BlankChip(6)));
  EXPECT_EQ(rig.isp.EnterIspMode20(), IspResult::OK);
  uint32_t version = 0;
  EXPECT_EQ(rig.isp.GetFirmwareVersion21(version), IspResult::OK);
  // The four answer bytes are read into the word low byte first.
  EXPECT_EQ(version, 0x00000700u);  // 00 07 00 00
  EXPECT_EQ(rig.isp.ComparePassword22(kPassword), IspResult::OK);
  EXPECT_EQ(rig.isp.EnableErase24(0, 0x74), IspResult::OK);
  EXPECT_EQ(rig.isp.WaitEraseResult24(), IspResult::OK);
  uint16_t sum = 0;
  EXPECT_EQ(rig.isp.GetCheckSum26(0, sum), IspResult::OK);
  EXPECT_EQ(sum, 0x8542);
  // The first-generation codes mean nothing to this boot loader: the answer stays as it was.
  EXPECT_EQ(rig.device->ignoredReports(), 0u);
  // This boot loader gives no answer to a first-generation command, so the header check fails and
  // the device counts one more ignored report.
  EXPECT_EQ(rig.isp.GetFirmwareVersion01(version), IspResult::RETURN_HEADER_FAILED);
  EXPECT_EQ(rig.device->ignoredReports(), 1u);
}

TEST(SecondGeneration, BusyPolls) {
  struct Case {
    uint32_t busy;
    std::optional<uint8_t> onlyAfter;
    IspResult result;
    uint64_t fetches;
  };
  // fetches counts status reads: one for each busy answer and one for the final answer, up to the
  // host's limit of 50. The last case is busy only after command 0x24, so the password compare
  // never sees a busy answer.
  const Case cases[] = {
      {0, std::nullopt, IspResult::OK, 1},
      {3, std::nullopt, IspResult::OK, 4},
      {49, std::nullopt, IspResult::OK, 50},
      // After 50 busy answers the host gives up and judges the busy status.
      {50, std::nullopt, IspResult::RETURN_ACK_FAILED, 50},
      {7, uint8_t{0x24}, IspResult::OK, 1},  // busy only after an erase
  };
  for (const Case& c : cases) {
    SimRig rig(WithPassword(BlankChip(6)));
    SimFaults faults;
    faults.busyPolls = c.busy;
    faults.busyCommand = c.onlyAfter;
    rig.device->setFaults(faults);
    // After clearLog, getCount counts only the fetches made by the compare below.
    rig.device->clearLog();
    EXPECT_EQ(rig.isp.ComparePassword22(kPassword), c.result) << c.busy;
    EXPECT_EQ(rig.device->getCount(), c.fetches) << c.busy;
  }
}

TEST(SecondGeneration, DataBlocksAreAcknowledged) {
  SimRig rig(WithPassword(BlankChip(6)));
  ASSERT_EQ(rig.isp.ComparePassword22(kPassword), IspResult::OK);
  SimFaults faults;
  // The next two reads after each data block miss the acknowledgement.
  faults.acknowledgeMisses = 2;
  rig.device->setFaults(faults);
  // Word address 4 is byte 8, where the check at the end finds the block.
  ASSERT_EQ(rig.isp.EnableProgram25(4, 2), IspResult::OK);
  const std::array<uint8_t, 8> block{1, 2, 3, 4, 5, 6, 7, 8};
  std::array<uint8_t, 8> ack{};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(rig.isp.WriteDataBlock(block));
    // The first two reads after each block miss the acknowledgement, the third has it.
    for (int read = 0; read < 3; ++read) {
      // A read that misses the acknowledgement still succeeds as a transfer and returns zero in
      // bytes 0 and 4; only the third read carries 0xFA.
      ASSERT_TRUE(rig.isp.ReadDataBlock(ack));
      EXPECT_EQ(ack[0], read == 2 ? 0xFA : 0x00) << k << read;
      EXPECT_EQ(ack[4], read == 2 ? 0xFA : 0x00) << k << read;
    }
  }
  const std::vector<uint8_t> flash = rig.device->flash();
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 8, flash.begin() + 16),
            std::vector<uint8_t>(block.begin(), block.end()));
}

TEST(Wide32, VersionCarriesProtectionBytesAndResultReportsCarrySums) {
  // Blank flash summed as 16-bit words: 0x8000 words of 0xFFFF make 0x7FFF8000, whose low 16 bits
  // are 0x8000.
  SimDeviceConfig config = BlankChip(9);  // row 12: 0x10000 bytes, blank 0x8000
  config.versionExtra = {0x11, 0x22};
  config.protection1 = 0x5A;
  config.protection2 = 0xA5;
  SimRig rig(config);
  uint32_t version = 0;
  uint32_t second = 0;
  ASSERT_EQ(rig.isp.GetFirmwareVersion01Wide(version, second), IspResult::OK);
  // The answer bytes go into each 32-bit word low byte first.
  EXPECT_EQ(version, 0x03000120u);  // 20 01 00 03
  EXPECT_EQ(second, 0xA55A2211u);   // bytes 12-15: 11 22, then P1 = 5A, P2 = A5

  // This chip is built without WithPassword, and the wide compare is called with no password at
  // all.
  EXPECT_EQ(rig.isp.ComparePassword02Wide(), IspResult::OK);
  EXPECT_EQ(rig.isp.EnableErase04Wide(0, 0x40), IspResult::OK);
  std::array<uint8_t, 64> report{};
  // Bytes 8 and 9 of the 64-byte result report carry the flash sum, low byte first.
  ASSERT_TRUE(rig.isp.ReadDataBlock(report));
  EXPECT_EQ(report[8] | report[9] << 8, 0x8000);

  ASSERT_EQ(rig.isp.EnableProgram05Wide(0, 2), IspResult::OK);
  std::array<uint8_t, 64> block{};
  block.fill(0x01);
  ASSERT_TRUE(rig.isp.WriteDataBlock(block));
  ASSERT_TRUE(rig.isp.WriteDataBlock(block));
  ASSERT_TRUE(rig.isp.ReadDataBlock(report));
  const std::vector<uint8_t> flash = rig.device->flash();
  EXPECT_EQ(report[8] | report[9] << 8, WordSum16(flash));
  // Two 64-byte blocks of 0x01 make 64 words of 0x0101; the other 0x8000 - 64 words stay 0xFFFF.
  EXPECT_EQ(WordSum16(flash), static_cast<uint16_t>(64 * 0x0101 + (0x8000 - 64) * 0xFFFF));

  // The code-security word, low byte first after the two bytes the version answer gave.
  EXPECT_EQ(rig.isp.SetEncryption03Wide(std::array<uint8_t, 4>{0x11, 0x22, 0xAA, 0x55}),
            IspResult::OK);
  EXPECT_EQ(rig.device->securityBytes(), (std::array<uint8_t, 4>{0x11, 0x22, 0xAA, 0x55}));
  // The protection bytes come out as the last two security bytes in reverse order.
  EXPECT_EQ(rig.device->protectionBytes(), (std::array<uint8_t, 2>{0x55, 0xAA}));
}

TEST(OptionBlock, SettingBitZeroOfTheLastByteTakesTheRewriteTime) {
  // Bit zero is clear in 0xFE and set in 0xFF. The image's last byte is 0x01, so only the 0xFE
  // chip has to set that bit.
  for (const uint8_t chipLast : {uint8_t{0xFE}, uint8_t{0xFF}}) {
    SimDeviceConfig config = WithPassword(BlankChip(16));
    config.codeOption = std::vector<uint8_t>(32, 0x00);
    config.codeOption->back() = chipLast;
    SimRig rig(config);
    ASSERT_EQ(rig.isp.ComparePassword02(kPassword), IspResult::OK);
    std::array<uint8_t, 32> image{};
    image.fill(0x5C);
    image.back() = 0x01;
    ASSERT_EQ(rig.isp.SetEncryption03Wide32(image), IspResult::OK);
    std::array<uint8_t, 32> read{};
    ASSERT_EQ(rig.isp.GetCodeOption09Wide(read), IspResult::OK);
    // With 0xFE the new image cannot yet be read back right after the write; with 0xFF it already
    // can.
    EXPECT_EQ(read == image, chipLast == 0xFF) << int{chipLast};
    // Advances the virtual clock by 3300 ms, after which both chips read back the whole image.
    rig.clock.spinMs(3300);
    ASSERT_EQ(rig.isp.GetCodeOption09Wide(read), IspResult::OK);
    EXPECT_EQ(read, image);
  }
}

}  // namespace
}  // namespace praxor::sim
