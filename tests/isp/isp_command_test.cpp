/*
 * Tests ISP_Command against a scripted HID backend and a virtual clock. For each command it checks
 * the exact bytes sent: opcode, the AA 55 signature, a sub-index in byte 3, and arguments from
 * byte 4 on. It also checks the waits recorded before each fetch and the number of answers
 * fetched. Answers are judged by their echoed four-byte header and, where a command checks it, a
 * status word of FA FA FA FA. Most 0x2x commands are followed by a 0x2A status poll, which
 * refetches while the boot loader reports F0 F0 F0 F0. The wide tests use 64-byte reports and a
 * buffer that keeps its bytes from one wide operation to the next.
 */
#include "isp/isp_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/scripted_hid_backend.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ScriptedHidBackend;
using Payload = ScriptedHidBackend::Payload;
using Wait = VirtualClock::Wait;
using Kind = VirtualClock::WaitKind;

// These helpers build the expected Wait entries. One IspDelay of 5 ms or more records a Sleep
// followed by a Spin of the same length.
constexpr Wait Sleep(uint32_t ms) { return {Kind::Sleep, ms}; }
constexpr Wait Spin(uint32_t ms) { return {Kind::Spin, ms}; }

// The last command that is not a status request: what a poll's answer echoes.
Payload LastCommand(const std::vector<Payload>& sent) {
  // Polls are skipped so that an answer to a 0x2A poll echoes the command being polled, not the
  // poll itself.
  for (auto it = sent.rbegin(); it != sent.rend(); ++it)
    if ((*it)[0] != 0x2A) return *it;
  return sent.back();  // a poll on its own echoes itself
}

// A boot loader that accepts everything: echo header, status OK, checksum FA FA 34 12.
Payload AcceptAll(const std::vector<Payload>& sent) {
  // The answer starts with the command's opcode, signature and sub-index, which is the header echo
  // every command checks.
  const Payload cmd = LastCommand(sent);
  Payload answer(cmd.begin(), cmd.begin() + 4);
  // Only the checksum opcodes 0x06 and 0x26 get FA FA followed by 34 12, so a checksum read yields
  // 0x1234. Every other command gets the plain FA FA FA FA status.
  const bool checksum = cmd[0] == 0x06 || cmd[0] == 0x26;
  const Payload tail = checksum ? Payload{0xFA, 0xFA, 0x34, 0x12} : Payload{0xFA, 0xFA, 0xFA, 0xFA};
  answer.insert(answer.end(), tail.begin(), tail.end());
  answer.resize(64);
  answer[8] = 0x11;  // wide answers: version and second group
  answer[12] = 0x22;
  return answer;
}

class IspCommandTest : public ::testing::Test {
 protected:
  // Each test starts from an 8-byte report, and WideTest switches to 64.
  void SetUp() override { use(8); }

  // Rebuilds the backend, transport and ISP_Command for a new report size. The ASSERT requires the
  // scripted backend to present a device at VID 0x7C3D, PID 0x7300 as index 0.
  void use(uint8_t payload) {
    backend = std::make_unique<ScriptedHidBackend>(payload);
    backend->setResponder(AcceptAll);
    hid = std::make_unique<HidTransport>(*backend);
    hid->SetReportPayloadLength(payload);
    ASSERT_EQ(hid->FindHidDevice(0x7C3D, 0x7300), 0);
    isp = std::make_unique<ISP_Command>(*hid, clock);
  }

  // at() makes a send that never happened fail the test with an exception instead of reading past
  // the vector.
  Payload sent(size_t i) const { return backend->sent().at(i); }

  // Members are destroyed in reverse order, so isp goes before hid and hid before backend, each
  // before the object it was built from.
  VirtualClock clock;
  std::unique_ptr<ScriptedHidBackend> backend;
  std::unique_ptr<HidTransport> hid;
  std::unique_ptr<ISP_Command> isp;
};

struct PacketCase {
  const char* name;
  std::function<IspResult(ISP_Command&)> call;
  std::vector<Payload> sent;  // every payload, in order (8-byte packets padded to the report)
  // The expected clock record, compared in order. gets is how many answers the backend handed out.
  std::vector<Wait> waits;
  int gets;
};

Payload P(std::initializer_list<uint8_t> bytes) { return Payload(bytes); }

// Sent unchanged in bytes 4-7 by both 0x02 and 0x22.
const IspPassword kPassword{0x80, 0x41, 0x72, 0x63};

class PacketTest : public IspCommandTest, public ::testing::WithParamInterface<PacketCase> {};

// Each operation must return OK and match its bytes, its waits and its fetch count exactly.
TEST_P(PacketTest, SendsExactBytesWaitsAndFetches) {
  const PacketCase& c = GetParam();
  EXPECT_EQ(c.call(*isp), IspResult::OK);
  EXPECT_THAT(backend->sent(), ElementsAreArray(c.sent));
  EXPECT_THAT(clock.waits(), ElementsAreArray(c.waits));
  EXPECT_EQ(backend->gets(), c.gets);
}

// The status poll carries no arguments. Because AcceptAll echoes the command before it, a poll
// after 0x20 returns the 0x20 header.
const Payload kPoll = P({0x2A, 0xAA, 0x55, 0, 0, 0, 0, 0});
// These only receive output from the lambdas; their values are not checked.
uint32_t gVersion;
uint16_t gSum;

// Worked arguments: SetEncryption03(0x1A7) sends only the low byte A7 in byte 7.
// EnableErase04(0x1234, 0x140) sends 34 12 40 00, dropping the 0x01 high byte of its second
// argument. EnableProgram05 writes both values as little-endian 16-bit words. Commands 0x04, 0x07
// and 0x27 neither wait nor fetch. 0x06 waits 150 ms. A 0x2x command waits 5 ms, or 80 ms for
// 0x26, before its poll, and every poll waits 10 ms.
INSTANTIATE_TEST_SUITE_P(
    EightByteOperations, PacketTest,
    ::testing::Values(
        PacketCase{"GetFirmwareVersion01",
                   [](ISP_Command& c) { return c.GetFirmwareVersion01(gVersion); },
                   {P({0x01, 0xAA, 0x55, 0, 0, 0, 0, 0})}, {Sleep(5), Spin(5)}, 1},
        PacketCase{"ComparePassword02", [](ISP_Command& c) { return c.ComparePassword02(kPassword); },
                   {P({0x02, 0xAA, 0x55, 0, 0x80, 0x41, 0x72, 0x63})}, {Sleep(5), Spin(5)}, 1},
        PacketCase{"SetEncryption03", [](ISP_Command& c) { return c.SetEncryption03(0x1A7); },
                   {P({0x03, 0xAA, 0x55, 0, 0, 0, 0, 0xA7})}, {Sleep(5), Spin(5)}, 1},
        PacketCase{"EnableErase04", [](ISP_Command& c) { return c.EnableErase04(0x1234, 0x140); },
                   {P({0x04, 0xAA, 0x55, 0, 0x34, 0x12, 0x40, 0})}, {}, 0},
        PacketCase{"EnableProgram05", [](ISP_Command& c) { return c.EnableProgram05(8, 0x7FE); },
                   {P({0x05, 0xAA, 0x55, 0, 0x08, 0x00, 0xFE, 0x07})}, {Sleep(5), Spin(5)}, 1},
        PacketCase{"GetCheckSum06Page",
                   [](ISP_Command& c) { return c.GetCheckSum06(1, 0x0F00, gSum); },
                   {P({0x06, 0xAA, 0x55, 1, 0x00, 0x0F, 0, 0})}, {Sleep(150), Spin(150)}, 1},
        PacketCase{"ReturnUserMode07", [](ISP_Command& c) { return c.ReturnUserMode07(); },
                   {P({0x07, 0xAA, 0x55, 0, 0, 0, 0, 0})}, {}, 0},
        PacketCase{"SetCodeOption08",
                   [](ISP_Command& c) {
                     // Bytes 1-4 go out in part 0 and bytes 5-8 in part 1. The single 50 ms wait
                     // comes before the one fetch, which follows part 1.
                     const uint8_t option[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                     return c.SetCodeOption08(std::span<const uint8_t, 8>(option));
                   },
                   {P({0x08, 0xAA, 0x55, 0, 1, 2, 3, 4}), P({0x08, 0xAA, 0x55, 1, 5, 6, 7, 8})},
                   {Sleep(50), Spin(50)}, 2},
        PacketCase{"GetCodeOption09FourParts",
                   [](ISP_Command& c) {
                     // Four parts, sub-indices 0 to 3, each fetched with no wait, fill the 16
                     // bytes.
                     uint8_t out[16];
                     return c.GetCodeOption09(out);
                   },
                   {P({0x09, 0xAA, 0x55, 0, 0, 0, 0, 0}), P({0x09, 0xAA, 0x55, 1, 0, 0, 0, 0}),
                    P({0x09, 0xAA, 0x55, 2, 0, 0, 0, 0}), P({0x09, 0xAA, 0x55, 3, 0, 0, 0, 0})},
                   {}, 4},
        PacketCase{"EnterIspMode20", [](ISP_Command& c) { return c.EnterIspMode20(); },
                   {P({0x20, 0xAA, 0x55, 0, 0, 0, 0, 0}), kPoll},
                   {Sleep(5), Spin(5), Sleep(10), Spin(10)}, 1},
        PacketCase{"ComparePassword22", [](ISP_Command& c) { return c.ComparePassword22(kPassword); },
                   {P({0x22, 0xAA, 0x55, 0, 0x80, 0x41, 0x72, 0x63}), kPoll},
                   {Sleep(5), Spin(5), Sleep(10), Spin(10)}, 1},
        PacketCase{"EnableErase24ThenWait",
                   [](ISP_Command& c) {
                     // EnableErase24 sends without waiting. The 10 ms wait and the single fetch
                     // belong to the poll inside WaitEraseResult24.
                     const IspResult r = c.EnableErase24(0, 0x74);
                     return r == IspResult::OK ? c.WaitEraseResult24() : r;
                   },
                   {P({0x24, 0xAA, 0x55, 0, 0, 0, 0x74, 0}), kPoll}, {Sleep(10), Spin(10)}, 1},
        PacketCase{"GetCheckSum26", [](ISP_Command& c) { return c.GetCheckSum26(0, gSum); },
                   {P({0x26, 0xAA, 0x55, 0, 0, 0, 0, 0}), kPoll},
                   {Sleep(80), Spin(80), Sleep(10), Spin(10)}, 1},
        PacketCase{"SetCodeOption28",
                   [](ISP_Command& c) {
                     // Each part has its own poll. Part 0 waits 5 ms and part 1 waits 50 ms before
                     // its poll's 10 ms.
                     const uint8_t option[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                     return c.SetCodeOption28(std::span<const uint8_t, 8>(option));
                   },
                   {P({0x28, 0xAA, 0x55, 0, 1, 2, 3, 4}), kPoll, P({0x28, 0xAA, 0x55, 1, 5, 6, 7, 8}),
                    kPoll},
                   {Sleep(5), Spin(5), Sleep(10), Spin(10), Sleep(50), Spin(50), Sleep(10), Spin(10)},
                   2},
        PacketCase{"ReturnUserMode27", [](ISP_Command& c) { return c.ReturnUserMode27(); },
                   {P({0x27, 0xAA, 0x55, 0, 0, 0, 0, 0})}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IspCommandTest, ChecksumAnswerCarriesValueBehindFaFa) {
  uint16_t sum = 0;
  EXPECT_EQ(isp->GetCheckSum06(0, 0, sum), IspResult::OK);
  // The checksum is read from answer bytes 6-7 as little-endian 34 12, giving 0x1234.
  EXPECT_EQ(sum, 0x1234);

  backend->setResponder([](const std::vector<Payload>& s) {
    Payload a = AcceptAll(s);
    // Byte 5 no longer reads FA, so the checksum answer is refused.
    a[5] = 0xFB;
    return a;
  });
  EXPECT_EQ(isp->GetCheckSum06(0, 0, sum), IspResult::RETURN_ACK_FAILED);
}

TEST_F(IspCommandTest, VersionReadTakesAnyStatusButNeedsTheEcho) {
  backend->setResponder([](const std::vector<Payload>&) {
    // Status bytes are not checked here. Bytes 4-7, 00 01 00 01 read little-endian, give
    // 0x01000100.
    return P({0x01, 0xAA, 0x55, 0x00, 0x00, 0x01, 0x00, 0x01});
  });
  uint32_t version = 0;
  EXPECT_EQ(isp->GetFirmwareVersion01(version), IspResult::OK);
  EXPECT_EQ(version, 0x01000100u);

  backend->setResponder([](const std::vector<Payload>&) {
    return P({0x01, 0xAA, 0x55, 0x01, 0xFA, 0xFA, 0xFA, 0xFA});  // other sub-index
  });
  // Byte 3 belongs to the echoed header, so a sub-index of 1 fails the header check.
  EXPECT_EQ(isp->GetFirmwareVersion01(version), IspResult::RETURN_HEADER_FAILED);
}

TEST_F(IspCommandTest, FailedFirstPartOfSetCodeOptionStopsBeforePartOne) {
  backend->setResponder([](const std::vector<Payload>& s) {
    Payload a = AcceptAll(s);
    a[4] = 0x00;  // status not OK
    return a;
  });
  const uint8_t option[8] = {};
  EXPECT_EQ(isp->SetCodeOption08(std::span<const uint8_t, 8>(option)), IspResult::RETURN_ACK_FAILED);
  // Part 1 is never sent once part 0 is refused.
  EXPECT_EQ(backend->sent().size(), 1u);
}

TEST_F(IspCommandTest, BusyBootLoaderIsFetchedExactlyFiftyTimes) {
  backend->setResponder([](const std::vector<Payload>& s) {
    Payload a = AcceptAll(s);
    // F0 in bytes 4-7 is the busy word the poll waits out.
    std::fill(a.begin() + 4, a.begin() + 8, uint8_t{0xF0});
    return a;
  });
  std::array<uint8_t, 8> answer{};
  EXPECT_EQ(isp->PollStatus2A(answer), IspResult::OK);
  // The poll gives up waiting after 50 fetches, yet still returns OK and passes the busy answer
  // back.
  EXPECT_EQ(backend->gets(), 50);
  EXPECT_EQ(clock.totalWaitMs(), 50u * 20u);  // each fetch follows a 10 ms wait (sleep + spin)
  EXPECT_THAT(std::vector<uint8_t>(answer.begin() + 4, answer.end()), ElementsAre(0xF0, 0xF0, 0xF0, 0xF0));

  // A command with a status check then fails on the busy word; one without returns it.
  EXPECT_EQ(isp->ComparePassword22(kPassword), IspResult::RETURN_ACK_FAILED);
  uint32_t version = 0;
  // This version read takes the status bytes as the version, so the busy word becomes 0xF0F0F0F0.
  EXPECT_EQ(isp->GetFirmwareVersion21(version), IspResult::OK);
  EXPECT_EQ(version, 0xF0F0F0F0u);
}

TEST_F(IspCommandTest, PollStopsWaitingOnceTheBootLoaderIsReady) {
  int fetches = 0;
  backend->setResponder([&](const std::vector<Payload>& s) {
    Payload a = AcceptAll(s);
    // Only the first two answers are busy, so the third fetch ends the poll.
    if (++fetches < 3) std::fill(a.begin() + 4, a.begin() + 8, uint8_t{0xF0});
    return a;
  });
  EXPECT_EQ(isp->ComparePassword22(kPassword), IspResult::OK);
  EXPECT_EQ(backend->gets(), 3);
}

TEST_F(IspCommandTest, EnterIspModeResendsOnceOnAForeignHeader) {
  int answers = 0;
  backend->setResponder([&](const std::vector<Payload>& s) {
    Payload a = AcceptAll(s);
    // Only the first answer carries the foreign header 0x21.
    if (answers++ == 0) a[0] = 0x21;
    return a;
  });
  EXPECT_EQ(isp->EnterIspMode20(), IspResult::OK);
  EXPECT_EQ(backend->sent().size(), 4u);  // 0x20, poll, 0x20 again, poll
  EXPECT_EQ(sent(2)[0], 0x20);

  backend->setResponder([](const std::vector<Payload>& s) {
    Payload a = AcceptAll(s);
    a[0] = 0x21;
    return a;
  });
  // When every answer carries the foreign header, the single resend also fails and the command
  // reports a header failure.
  EXPECT_EQ(isp->EnterIspMode20(), IspResult::RETURN_HEADER_FAILED);
}

TEST_F(IspCommandTest, FailedTransfersMapToOutAndIn) {
  backend->setFailGets(true);
  uint32_t version = 0;
  // The send succeeds but the fetch fails, which maps to IN_FAILED.
  EXPECT_EQ(isp->GetFirmwareVersion01(version), IspResult::RETURN_IN_FAILED);
  backend->setFailSends(true);
  // Once sends fail, the result is OUT_FAILED, both for 0x07, which fetches nothing, and for 0x01,
  // which never reaches its fetch.
  EXPECT_EQ(isp->ReturnUserMode07(), IspResult::RETURN_OUT_FAILED);
  EXPECT_EQ(isp->GetFirmwareVersion01(version), IspResult::RETURN_OUT_FAILED);
}

TEST_F(IspCommandTest, EraseResultMustCarryTheEraseHeader) {
  backend->setResponder([](const std::vector<Payload>&) {
    return P({0x05, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA});
  });
  // GetEraseResult04 accepts only an answer that carries the 0x04 header, so the 0x05 header here
  // is refused.
  EXPECT_EQ(isp->GetEraseResult04(), IspResult::RETURN_HEADER_FAILED);
}

class WideTest : public IspCommandTest {
 protected:
  void SetUp() override { use(64); }
};

// Wide erase: bytes 4-5 hold 34 12 and bytes 6-7 are zero. The second value's low byte 0x56 goes
// in byte 8 and its high byte is not sent.
TEST_F(WideTest, PersistentBufferCarriesBytesBetweenOperations) {
  ASSERT_EQ(isp->EnableErase04Wide(0x1234, 0x156), IspResult::OK);
  Payload erase = sent(0);
  EXPECT_THAT(Payload(erase.begin(), erase.begin() + 10),
              ElementsAre(0x04, 0xAA, 0x55, 0, 0x34, 0x12, 0, 0, 0x56, 0));

  std::array<uint8_t, 32> block;
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(isp->SetEncryption03Wide32(block), IspResult::OK);
  // The compare sends no data of its own, so its packet shows what the buffer kept: block bytes at
  // 4-5 and 10-35, with bytes 6-9 zero.
  ASSERT_EQ(isp->ComparePassword02Wide(), IspResult::OK);

  Payload expected(64, 0);
  expected[0] = 0x02;
  expected[1] = 0xAA;
  expected[2] = 0x55;
  expected[4] = 0xA0;  // bytes 4-5 as the encryption block left them
  expected[5] = 0xA1;
  for (size_t i = 10; i < 36; ++i) expected[i] = static_cast<uint8_t>(0xA0 + i - 4);
  EXPECT_EQ(sent(2), expected);
  // Two 10 ms waits before each of the last two sends, one before the erase.
  EXPECT_EQ(clock.totalWaitMs(), 20u + 40u + 40u);
  // None of these three wide operations fetches an answer.
  EXPECT_EQ(backend->gets(), 0);
}

TEST_F(WideTest, EightBytePacketsArePaddedToTheWideReport) {
  ASSERT_EQ(isp->ReturnUserMode07(), IspResult::OK);
  // An 8-byte command packet is zero-filled to the full 64-byte report.
  Payload expected(64, 0);
  expected[0] = 0x07;
  expected[1] = 0xAA;
  expected[2] = 0x55;
  EXPECT_EQ(sent(0), expected);
}

TEST_F(WideTest, WideVersionReadReturnsBothGroups) {
  uint32_t version = 0, second = 0;
  EXPECT_EQ(isp->GetFirmwareVersion01Wide(version, second), IspResult::OK);
  // The first value comes from answer byte 8 and the second from byte 12, after one 10 ms wait.
  EXPECT_EQ(version, 0x11u);
  EXPECT_EQ(second, 0x22u);
  EXPECT_THAT(clock.waits(), ElementsAre(Sleep(10), Spin(10)));
}

TEST_F(WideTest, WideCodeOptionReadCopiesAnswerBytesFourToThirtyFive) {
  backend->setResponder([](const std::vector<Payload>&) {
    Payload a(64, 0);
    a[0] = 0x09;
    a[1] = 0xAA;
    a[2] = 0x55;
    // Answer byte i holds the value i, so the output array shows which bytes were copied.
    for (size_t i = 4; i < 36; ++i) a[i] = static_cast<uint8_t>(i);
    return a;
  });
  std::array<uint8_t, 32> out{};
  EXPECT_EQ(isp->GetCodeOption09Wide(out), IspResult::OK);
  // The output starts at answer byte 4 and ends at byte 35.
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[31], 35);
  EXPECT_EQ(sent(0).size(), 64u);
}

}  // namespace
}  // namespace praxor
