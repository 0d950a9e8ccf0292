/*
 * Tests the commands sent to a device that is still running its own firmware. Switching it to boot
 * mode sends an 8-byte report and waits without reading an answer. Reading device info or a device
 * word each sends a query, spins 10 ms and fetches one answer. BootSwitchReport builds the report
 * from the chip group or from a configured hex string. FormatDeviceWord prints a word for display.
 */
#include "isp/user_mode_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/scripted_hid_backend.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using testing::ScriptedHidBackend;
using Payload = ScriptedHidBackend::Payload;
using Wait = VirtualClock::Wait;

// Each user-mode command waits with one 10 ms spin and no sleep.
constexpr Wait kSpin10{VirtualClock::WaitKind::Spin, 10};

// A customer device in its own firmware, with a 64-byte feature report.
class UserModeTest : public ::testing::Test {
 protected:
  void SetUp() override { use(64); }

  void use(uint8_t payload) {
    // The backend presents a single device with the VID and PID that target() addresses.
    backend = std::make_unique<ScriptedHidBackend>(payload, 0x1234, 0x5678);
    hid = std::make_unique<HidTransport>(*backend);
    hid->SetReportPayloadLength(payload);
    ASSERT_EQ(hid->FindHidDevice(0x1234, 0x5678), 0);
  }
  void answer(Payload payload) {
    backend->setResponder([payload](const std::vector<Payload>&) { return payload; });
  }
  // Transport, clock, VID, PID and device-table index. Index 0 is the only entry.
  UserModeTarget target() { return {*hid, clock, 0x1234, 0x5678, 0}; }

  VirtualClock clock;
  std::unique_ptr<ScriptedHidBackend> backend;
  std::unique_ptr<HidTransport> hid;
};

TEST(BootSwitchReport, DefaultGroupSixAndConfiguredCommand) {
  struct Case {
    int group;
    const char* configured;
    std::array<uint8_t, 8> report;
  };
  // Group 6 differs from the default only in its last byte, 0x81 in place of 0xCC.
  const std::array<uint8_t, 8> kDefault{0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC};
  const std::array<uint8_t, 8> kGroup6{0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x81};
  // Lower-case digits read like upper-case ones, so "aa55a55aff0033cc" yields the default bytes.
  const Case cases[] = {
      {0, "", kDefault},
      {16, "", kDefault},
      {6, "", kGroup6},
      // Only exactly 16 characters replace the report; 15 or 17 are ignored.
      {6, "AA55A55AFF0033C", kGroup6},
      {0, "0102030405060708F", kDefault},
      // The configured command wins for every group, group 6 included.
      {6, "AA55A55AFF0033CC", kDefault},
      {0, "0102030405060708", {1, 2, 3, 4, 5, 6, 7, 8}},
      {0, "aa55a55aff0033cc", kDefault},
      // Pairs that are no hexadecimal number read as their leading digit, or 0.
      {0, "ZZ1Z00000000000F", {0x00, 0x01, 0, 0, 0, 0, 0, 0x0F}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BootSwitchReport(c.group, c.configured), c.report)
        << "group " << c.group << " \"" << c.configured << "\"";
}

TEST_F(UserModeTest, BootSwitchSendsTheReportThenSpinsTenMilliseconds) {
  // The report goes at the start of the 64-byte payload and the rest is zero-filled.
  EXPECT_TRUE(SwitchToBootMode(target(), 6, ""));
  Payload expected(64, 0);
  const uint8_t head[] = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x81};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_THAT(backend->sent(), ElementsAre(expected));
  EXPECT_THAT(clock.waits(), ElementsAre(kSpin10));
  EXPECT_EQ(backend->gets(), 0);  // send only: the device gives no answer
}

TEST_F(UserModeTest, BootSwitchThatCannotBeSentReturnsFalseWithoutWaiting) {
  backend->setFailSends(true);
  // The 10 ms wait follows only a send that succeeded.
  EXPECT_FALSE(SwitchToBootMode(target(), 0, ""));
  EXPECT_TRUE(clock.waits().empty());
}

TEST_F(UserModeTest, CommandsAddressTheTargetEntryOnly) {
  UserModeTarget elsewhere = target();
  elsewhere.index = 1;  // the table holds one device
  // With index 1 past the one-entry table, all three commands fail before anything is sent.
  EXPECT_FALSE(SwitchToBootMode(elsewhere, 0, ""));
  EXPECT_FALSE(ReadDeviceInfo(elsewhere).has_value());
  EXPECT_FALSE(ReadDeviceWord(elsewhere).has_value());
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(UserModeTest, DeviceInfoQueryAndItsAnswer) {
  // Bytes 0-3 (12 05 5A 01) form the answer header. Bytes 4-5, read little-endian 03 61, give
  // version 0x6103. Byte 7 gives country 2, and byte 6 is ignored.
  answer({0x12, 0x05, 0x5A, 0x01, 0x03, 0x61, 0x77, 0x02});
  const std::optional<DeviceInfo> info = ReadDeviceInfo(target());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->firmwareVersion, 0x6103u);
  EXPECT_EQ(info->countryIndex, 2u);

  // The query is the header with 00 in byte 3, zero-filled to the report size.
  Payload query(64, 0);
  query[0] = 0x12;
  query[1] = 0x05;
  query[2] = 0x5A;
  EXPECT_THAT(backend->sent(), ElementsAre(query));
  EXPECT_THAT(clock.waits(), ElementsAre(kSpin10));
  EXPECT_EQ(backend->gets(), 1);
}

TEST_F(UserModeTest, DeviceInfoRefusesAnyOtherAnswerHeader) {
  const Payload headers[] = {
      {0x12, 0x05, 0x5A, 0x00, 0x03, 0x61, 0, 2},  // the query echoed, not answered
      {0x13, 0x05, 0x5A, 0x01, 0x03, 0x61, 0, 2},
      {0x12, 0x05, 0x5B, 0x01, 0x03, 0x61, 0, 2},
  };
  for (const Payload& header : headers) {
    answer(header);
    EXPECT_FALSE(ReadDeviceInfo(target()).has_value());
  }
}

TEST_F(UserModeTest, FailedTransfersEndTheQueries) {
  answer({0x12, 0x05, 0x5A, 0x01, 0x03, 0x61, 0, 2});
  backend->setFailGets(true);
  // Both queries are still sent before their fetches fail, which is why two sends are counted.
  EXPECT_FALSE(ReadDeviceInfo(target()).has_value());
  EXPECT_FALSE(ReadDeviceWord(target()).has_value());
  EXPECT_EQ(backend->sent().size(), 2u);

  backend->setFailSends(true);
  clock.clearWaits();
  EXPECT_FALSE(ReadDeviceInfo(target()).has_value());
  EXPECT_FALSE(ReadDeviceWord(target()).has_value());
  EXPECT_TRUE(clock.waits().empty());  // nothing sent, so nothing waited for
}

TEST_F(UserModeTest, DeviceWordQueryTakesAnyAnswer) {
  answer({0x34, 0x12, 0xFF, 0xFF});
  // This query takes any answer, with no header check. Bytes 0-1 read little-endian give 0x1234.
  EXPECT_EQ(ReadDeviceWord(target()), std::optional<uint16_t>(0x1234));
  Payload query(64, 0);
  // The word query is the boot-switch report with 0x01 as its last byte.
  const uint8_t head[] = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01};
  std::copy(std::begin(head), std::end(head), query.begin());
  EXPECT_THAT(backend->sent(), ElementsAre(query));
  EXPECT_THAT(clock.waits(), ElementsAre(kSpin10));
}

TEST_F(UserModeTest, EightByteDeviceStillAnswersTheDeviceInfo) {
  // The 64-byte query is cut to the device's report; version and country lie inside 8 bytes.
  use(8);
  answer({0x12, 0x05, 0x5A, 0x01, 0x02, 0x01, 0x00, 0x05});
  const std::optional<DeviceInfo> info = ReadDeviceInfo(target());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->firmwareVersion, 0x0102u);
  EXPECT_EQ(info->countryIndex, 5u);
  EXPECT_EQ(backend->sent().at(0).size(), 8u);
}

TEST(FormatDeviceWord, AtLeastTwoUpperCaseDigits) {
  // Upper-case hex after "0x", padded to two digits but never cut or widened: 0x1C2 keeps three
  // digits.
  EXPECT_EQ(FormatDeviceWord(0x5), "0x05");
  EXPECT_EQ(FormatDeviceWord(0xAB), "0xAB");
  EXPECT_EQ(FormatDeviceWord(0x1C2), "0x1C2");
  EXPECT_EQ(FormatDeviceWord(0xFFFF), "0xFFFF");
}

}  // namespace
}  // namespace praxor
