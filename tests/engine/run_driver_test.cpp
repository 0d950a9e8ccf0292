// The run driver and the device procedures up to the start of a sequence, against a scripted
// device: it answers the boot-loader version and nothing else, so a sequence that starts fails
// at its first command. Whole runs against simulated chips are in run_whole_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/chip_tables.h"
#include "engine/recording_run_host.h"
#include "engine/run_driver.h"
#include "engine/sequence_context.h"
#include "support/scripted_hid_backend.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using testing::RecordingRunHost;
using testing::ScriptedHidBackend;
using Kind = testing::RunHostEvent::Kind;
using Payload = ScriptedHidBackend::Payload;
using V = std::array<uint8_t, 4>;

// The vendor and product identifiers the scripted backend enumerates under and the run record
// searches for; they reappear as "VID: 1234  PID: 5678" in the device line the driver traces.
constexpr uint16_t kVid = 0x1234;
constexpr uint16_t kPid = 0x5678;
// Bytes 2 and 3 are the protection bytes that group 13 reads; FF FF is the only value it accepts
// at code-security level 0.
constexpr V kUnprotected{0x00, 0x00, 0xFF, 0xFF};  // second group of the 64-byte version answer

// The last command that is not a status request.
Payload LastCommand(const std::vector<Payload>& sent) {
  // The search runs backwards so each answer belongs to the newest command. Status requests (0x2A)
  // are skipped, so the status read that follows a second-set command is answered for that
  // command.
  for (auto it = sent.rbegin(); it != sent.rend(); ++it)
    if ((*it)[0] != 0x2A) return *it;
  // This happens when nothing but status requests has been sent. The responder then sees an empty
  // command and returns an empty answer.
  return {};
}

// A boot loader that tells its version (in the 8-byte answer layout, or in the 64-byte one of the
// 32-bit groups) and answers every other command with zeros, which no command takes as its echo.
ScriptedHidBackend::Responder VersionOnly(V version, V second, bool wideAnswer) {
  // Everything is captured by value because the responder is stored in the backend and outlives
  // the arguments of device().
  return [=](const std::vector<Payload>& sent) {
    const Payload cmd = LastCommand(sent);
    Payload answer(cmd.size(), 0);
    if (cmd.empty()) return answer;
    // Only 0x01 (the version read of the first command set), 0x20 (Enter ISP Mode) and 0x21 (the
    // version read of the second set) are echoed. Every later command gets zeros, so a run fails
    // at the first command of its sequence.
    const bool echo = cmd[0] == 0x01 || cmd[0] == 0x20 || cmd[0] == 0x21;
    if (!echo) return answer;
    // The command's first four bytes come back as the answer header.
    std::copy_n(cmd.begin(), 4, answer.begin());
    // Enter ISP Mode gets FA in bytes 4–7. In the 8-byte layout it then carries no version,
    // because of the `cmd[0] != 0x20` test below.
    if (cmd[0] == 0x20) std::fill_n(answer.begin() + 4, 4, uint8_t{0xFA});
    // In the 64-byte layout every echoed answer carries the version in bytes 8–11 and the second
    // group in bytes 12–15.
    if (wideAnswer) {
      std::copy(version.begin(), version.end(), answer.begin() + 8);
      std::copy(second.begin(), second.end(), answer.begin() + 12);
    } else if (cmd[0] != 0x20) {
      std::copy(version.begin(), version.end(), answer.begin() + 4);
    }
    return answer;
  };
}

class RunDriverTest : public ::testing::Test {
 protected:
  // The protocol group table is shared state that the tests and runs change (procedure selector,
  // selected variant, image), so it is reset on both sides of every test.
  void SetUp() override { ResetProtocolGroupTable(); }
  void TearDown() override { ResetProtocolGroupTable(); }

  // One device of `group` in its own firmware, ready to run.
  void device(int group, V version, V second = kUnprotected, uint16_t vid = kVid,
              uint16_t pid = kPid) {
    // The group's packet size sets the length of the scripted backend's payloads.
    const auto payload = static_cast<uint8_t>(GroupRecord(group).packetSize);
    backend = std::make_unique<ScriptedHidBackend>(payload, vid, pid);
    // Only groups whose procedure selector is 9 get the 64-byte answer layout.
    backend->setResponder(VersionOnly(version, second, GroupRecord(group).procedureSelector == 9));
    hid = std::make_unique<HidTransport>(*backend);
    command = std::make_unique<ISP_Command>(*hid, clock);
    // device() is called again inside loops. Starting from an empty record drops the fields an
    // earlier case changed (boot command, code security, spoiled pointers) before
    // PrepareRunForGroup fills it again.
    run = IspRunRecord{};
    run.vid = vid;
    run.pid = pid;
    run.image = image.data();
    run.command = command.get();
    run.host = &host;
    run.password = &password;
    run.uiState = &uiState;
    std::string error;
    ASSERT_TRUE(PrepareRunForGroup(group, *hid, run, &error)) << error;
    // FindHidDevice returns 0 once the device with these identifiers is found.
    ASSERT_EQ(hid->FindHidDevice(vid, pid), 0);
  }
  // `versionWord` is a word address, so the stamp starts at byte 2 × word. For example, word
  // 0x200C gives bytes 0x4018–0x401B.
  void stamp(uint32_t versionWord, V bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + 2 * versionWord);
  }
  // The driver's waits advance the fixture's virtual clock, not real time.
  bool start() { return IspRunDriver(run, *hid, clock); }
  // Status requests (0x2A) are kept in this list, so the second command set's interleaving stays
  // visible.
  std::vector<uint8_t> sentCodes() const {
    std::vector<uint8_t> codes;
    for (const Payload& p : backend->sent()) codes.push_back(p[0]);
    return codes;
  }

  VirtualClock clock;
  RecordingRunHost host;
  // The image is all zeros, and so unstamped, until stamp() writes a version.
  std::vector<uint8_t> image = std::vector<uint8_t>(kFlashBytes, 0);
  IspPassword password{0x12, 0x34, 0x56, 0x78};
  uint8_t uiState = 0;
  std::unique_ptr<ScriptedHidBackend> backend;
  std::unique_ptr<HidTransport> hid;
  std::unique_ptr<ISP_Command> command;
  IspRunRecord run;
};

TEST_F(RunDriverTest, OneResultAndTheTotalTimeOnTheRunsClock) {
  device(0, V{0x00, 0x01, 0x00, 0x00});
  // Time spent outside the protocol's own waits counts too.
  host.setOnEvent([this](const testing::RunHostEvent& e) {
    // Advancing the clock on the device line stands for time spent outside the protocol's waits.
    // It shows up in the total time (12.3 sec) but not in totalWaitMs().
    if (e.kind == Kind::Trace && e.text.starts_with("----VID"))
      clock.advance(std::chrono::milliseconds(12300));
  });
  // The run fails because the password command gets an all-zero answer.
  EXPECT_FALSE(start());
  EXPECT_THAT(host.values(Kind::Finished), ElementsAre(0));
  // The boot switch (10 ms), the version read (5 + 5 ms), the password (5 + 5 ms).
  EXPECT_EQ(clock.totalWaitMs(), 30u);
  EXPECT_THAT(host.traces(), ElementsAre("----VID: 1234  PID: 5678-----  No. 000",
                                         "Command Header :Compare ISP Password (0x02) Failed!!",
                                         "Total Time = 12.3 sec"));
  // The single result must also be the run's last event.
  EXPECT_EQ(host.events().back().kind, Kind::Finished);
  // The boot-mode switch, the version read, then sequence A's first command.
  EXPECT_THAT(sentCodes(), ElementsAre(0xAA, 0x01, 0x02));
}

TEST_F(RunDriverTest, ProcedureSelectorOutsideTheTableSendsNothing) {
  device(3, V{0x00, 0x04, 0x00, 0x00});
  // All three selectors fall outside the procedure table. sent() is never cleared, so the final
  // emptiness check covers every iteration so far.
  for (int32_t selector : {12, -1, 1000}) {
    GroupRecord(3).procedureSelector = selector;
    // Clearing the host makes each iteration's Finished check see only its own result.
    host.clear();
    EXPECT_FALSE(start());
    EXPECT_THAT(host.values(Kind::Finished), ElementsAre(0));
    EXPECT_TRUE(backend->sent().empty());
  }
}

TEST_F(RunDriverTest, IncompleteRecordSendsNothing) {
  struct Case {
    std::function<void(IspRunRecord&)> spoil;
    const char* trace;
  };
  // Each case spoils one field of an otherwise prepared record. 19 and -1 are refused group
  // numbers; 0 ticks no device, and 0x100 (only bit 8 set) is refused as well.
  const Case cases[] = {
      {[](IspRunRecord& r) { r.image = nullptr; }, "Run not started: no firmware image"},
      {[](IspRunRecord& r) { r.password = nullptr; }, "Run not started: no ISP password"},
      {[](IspRunRecord& r) { r.command = nullptr; }, "Run not started: no command object"},
      {[](IspRunRecord& r) { r.group = 19; }, "Run not started: no protocol group"},
      {[](IspRunRecord& r) { r.group = -1; }, "Run not started: no protocol group"},
      {[](IspRunRecord& r) { r.deviceSelection = 0; }, "Run not started: no device selected"},
      {[](IspRunRecord& r) { r.deviceSelection = 0x100; }, "Run not started: no device selected"},
  };
  for (const Case& c : cases) {
    // A fresh device per case restarts the sent log, so the emptiness check applies to this case
    // alone.
    device(0, V{0x00, 0x01, 0x00, 0x00});
    c.spoil(run);
    host.clear();
    EXPECT_FALSE(start()) << c.trace;
    EXPECT_THAT(host.values(Kind::Finished), ElementsAre(0)) << c.trace;
    // The refusal is the very first trace, before any device line.
    EXPECT_EQ(host.traces().at(0), c.trace);
    EXPECT_TRUE(backend->sent().empty()) << c.trace;
  }
}

TEST_F(RunDriverTest, RunWithoutHostSendsNothing) {
  TraceLog::instance().setFile(std::nullopt);  // the refusal goes to the process log
  device(0, V{0x00, 0x01, 0x00, 0x00});
  // Without a host the run has nowhere to report, yet it must still send nothing.
  run.host = nullptr;
  EXPECT_FALSE(start());
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(RunDriverTest, FailedBootSwitchTracesThenTellsTheUser) {
  device(6, V{0x00, 0x07, 0x00, 0x00});
  // Every send fails, so the boot switch (the first report) fails. With no waits done, the total
  // time is 0.0 sec.
  backend->setFailSends(true);
  EXPECT_FALSE(start());
  EXPECT_THAT(host.traces(), ElementsAre("----VID: 1234  PID: 5678-----  No. 000",
                                         "Failed to return Kernel Mode!!", "Total Time = 0.0 sec"));
  const auto messages = host.events(Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Return Boot Mode Failed!!");
  EXPECT_EQ(messages[0].caption, "Error");
  EXPECT_THAT(host.values(Kind::Finished), ElementsAre(0));
}

TEST_F(RunDriverTest, BootSwitchReportFollowsGroupAndConfiguredCommand) {
  device(6, V{0x00, 0x07, 0x00, 0x00});
  // The result is ignored; only the first report sent, the boot switch, is checked.
  start();
  EXPECT_EQ(backend->sent().at(0), Payload({0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x81}));

  device(6, V{0x00, 0x07, 0x00, 0x00});
  // A 16-hex-digit command replaces the group's 8-byte boot switch report.
  run.bootCommand = "AA55A55AFF0033CC";
  start();
  EXPECT_EQ(backend->sent().at(0), Payload({0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC}));

  device(0, V{0x00, 0x01, 0x00, 0x00});
  run.bootCommand = "AA55A55AFF0033C";  // 15 characters: ignored
  start();
  // The rejected command leaves group 0's own report, which also ends in CC, unlike group 6's 81.
  EXPECT_EQ(backend->sent().at(0), Payload({0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC}));
}

// The identity and stamp refusals: the version read is the last thing sent.
TEST_F(RunDriverTest, WrongBootLoaderOrImageIsRefusedAfterTheVersionRead) {
  struct Case {
    const char* what;
    int group;
    V version;
    V second;
    uint32_t stampWord;  // where the procedure reads the stamp (0: nowhere)
    V stampBytes;
    const char* line;
  };
  const char* kNotForChip = "Command Response :FW Version is not for this chip.  Failed!!";
  const char* kNotSupported = "Command Response :This FW Version. is not supported.  Failed!!";
  const char* kMismatch =
      "Command Response :FW Version in KMF does not match that of USB Device.  Failed!!";
  // clang-format off
  const Case cases[] = {
      {"another group's boot loader", 0, V{0x00, 0x02, 0x00, 0x00}, kUnprotected, 0, {}, kNotForChip},
      {"a version byte past the variant table", 16, V{0x00, 0x0C, 0x00, 0x07}, kUnprotected, 0, {},
       kNotSupported},
      {"a version byte far past the table", 0, V{0x00, 0x01, 0x00, 0xFF}, kUnprotected, 0, {},
       kNotSupported},
      {"an unstamped image for group 2", 2, V{0x00, 0x03, 0x00, 0x00}, kUnprotected, 0, {},
       kMismatch},
      {"group 12 on variant 1", 12, V{0x00, 0x0A, 0x00, 0x01}, kUnprotected, 0x7801,
       V{0x00, 0x0A, 0x00, 0x01}, kNotSupported},
      {"group 16 on variant 1", 16, V{0x00, 0x0C, 0x00, 0x01}, kUnprotected, 0x0D10,
       V{0x00, 0x0C, 0x00, 0x01}, kNotSupported},
      {"a 32-bit boot loader of another group", 9, V{0x20, 0x01, 0x00, 0x02}, kUnprotected, 0, {},
       kNotForChip},
      {"a 32-bit chip with protection bytes 55 AA", 10, V{0x20, 0x01, 0x00, 0x02},
       V{0x00, 0x00, 0x55, 0xAA}, 0, {}, kNotForChip},
  };
  // clang-format on
  for (const Case& c : cases) {
    device(c.group, c.version, c.second);
    if (c.stampWord != 0) stamp(c.stampWord, c.stampBytes);
    // The selected variant is kept so a refused version byte can be shown to leave the selection
    // unchanged.
    const ChipVariant* before = GroupRecord(c.group).variant;
    EXPECT_FALSE(start()) << c.what;
    // Only the boot switch and the version read are sent; the refusal comes before any sequence
    // command.
    EXPECT_THAT(sentCodes(), ElementsAre(0xAA, 0x01)) << c.what;
    EXPECT_TRUE(host.traced(c.line)) << c.what;
    EXPECT_THAT(host.values(Kind::Finished), ElementsAre(0)) << c.what;
    // Comparing pointers works here because the cases hold this very pointer. Only cases refused
    // on the version byte alone (no stamp) check that no variant row was picked.
    if (c.line == kNotSupported && c.stampWord == 0) {
      EXPECT_EQ(GroupRecord(c.group).variant, before) << c.what << ": no row may be selected";
    }
    // Clearing the host keeps each case's trace and result checks separate.
    host.clear();
  }
}

TEST_F(RunDriverTest, VersionByteSelectsTheVariantBeforeTheSequence) {
  device(0, V{0x00, 0x01, 0x00, 0x01});
  // The stamp repeats the device's version, so the image check passes and the sequence starts.
  stamp(0x200C, V{0x00, 0x01, 0x00, 0x01});
  start();
  // Version byte 3 (here 1) picks row 1 of group 0's variants, whose verify length is 0x3F00.
  EXPECT_EQ(GroupRecord(0).variantIndex, 1);
  EXPECT_EQ(GroupRecord(0).variant->verifyBytes, 0x3F00u);
  EXPECT_EQ(GroupRecord(0).versionByte3, 1);
  EXPECT_THAT(sentCodes(), ElementsAre(0xAA, 0x01, 0x02));  // sequence A has begun
}

TEST_F(RunDriverTest, GroupSixSpeaksTheSecondCommandSet) {
  device(6, V{0x00, 0x07, 0x00, 0x00});
  // This stamp lands at byte 0x7518 and matches the device's version.
  stamp(0x3A8C, V{0x00, 0x07, 0x00, 0x00});
  start();
  // Enter ISP Mode and the version read, each followed by its status request; then 0x22.
  EXPECT_THAT(sentCodes(), ElementsAre(0xAA, 0x20, 0x2A, 0x21, 0x2A, 0x22, 0x2A));
}

TEST_F(RunDriverTest, GroupSixRefusesForeignVendorWithItsProductIdBeforeSendingAnything) {
  // The product identifier 0x7509 under a vendor other than the boot loader's is refused before
  // the boot switch.
  device(6, V{0x00, 0x07, 0x00, 0x00}, kUnprotected, 0x1234, 0x7509);
  EXPECT_FALSE(start());
  EXPECT_THAT(host.traces(),
              ElementsAre("No ISP device is found for MCU-A24!!", "Total Time = 0.0 sec"));
  EXPECT_TRUE(backend->sent().empty());

  // The boot loader's own vendor identifier with the same product identifier goes ahead.
  device(6, V{0x00, 0x07, 0x00, 0x00}, kUnprotected, kBootVendorId, 0x7509);
  // The same product identifier under kBootVendorId goes ahead.
  start();
  EXPECT_FALSE(backend->sent().empty());
}

TEST_F(RunDriverTest, GroupTwelveResetsTheBarBeforeAnythingElse) {
  device(12, V{0x00, 0x0A, 0x00, 0x00});
  start();
  const auto events = host.events();
  ASSERT_FALSE(events.empty());
  // Group 12's first host event resets the progress bar to 0, before any trace or transfer.
  EXPECT_EQ(events[0].kind, Kind::Progress);
  EXPECT_EQ(events[0].value, 0);
}

// Group 13 leaves a chip protected at another level alone; at the requested level it programs
// (the protection is then not sent again, see the whole-run tests).
TEST_F(RunDriverTest, GroupThirteenChecksTheProtectionItFinds) {
  struct Case {
    int32_t level;
    uint8_t protection;  // P1 = P2
    bool programs;
  };
  // Each level accepts only one protection value: level 0 accepts FF, level 1 accepts 5A, and
  // level 2 accepts A5. Level 3 accepts none of those tried.
  const Case cases[] = {
      {0, 0xFF, true},  {0, 0x5A, false}, {0, 0xA5, false}, {1, 0x5A, true},
      {1, 0xA5, false}, {2, 0xA5, true},  {2, 0x5A, false}, {3, 0x5A, false},
  };
  for (const Case& c : cases) {
    // The second group carries the protection bytes P1 and P2 in its bytes 2 and 3.
    device(13, V{0x20, 0x02, 0x00, 0x00}, V{0x00, 0x00, c.protection, c.protection});
    run.codeSecurity = c.level;
    // The run fails either way, because the answer to the command after the version read is all
    // zeros.
    EXPECT_FALSE(start());
    const std::string what =
        "level " + std::to_string(c.level) + " P " + std::to_string(c.protection);
    if (c.programs)  // group 13 takes no erase: Enable Program comes next
      EXPECT_THAT(sentCodes(), ElementsAre(0xAA, 0x01, 0x05)) << what;
    else
      EXPECT_THAT(sentCodes(), ElementsAre(0xAA, 0x01, 0x07)) << what;
  }
}

TEST_F(RunDriverTest, GroupFourteenSendsItsCodeSecurityBeforeProgramming) {
  struct Case {
    int32_t level;
    uint8_t low, high;
  };
  // The last two bytes of the security command for levels 0–3 are 00 00, 5A 5A, A5 A5 and AA 55.
  const Case cases[] = {{0, 0x00, 0x00}, {1, 0x5A, 0x5A}, {2, 0xA5, 0xA5}, {3, 0xAA, 0x55}};
  for (const Case& c : cases) {
    // Bytes 0 and 1 of the second group (12 34) come back in bytes 4 and 5 of the security
    // command.
    device(14, V{0x20, 0x03, 0x00, 0x00}, V{0x12, 0x34, 0xFF, 0xFF});
    run.codeSecurity = c.level;
    start();
    // This is an ASSERT, so the indexing below stays in range.
    ASSERT_THAT(sentCodes(), ElementsAre(0xAA, 0x01, 0x03, 0x05));
    const Payload& security = backend->sent()[2];
    EXPECT_THAT(Payload(security.begin(), security.begin() + 8),
                ElementsAre(0x03, 0xAA, 0x55, 0x00, 0x12, 0x34, c.low, c.high))
        << "level " << c.level;
  }
}

TEST_F(RunDriverTest, PrepareRunFollowsTheModel) {
  device(0, V{0x00, 0x01, 0x00, 0x00});
  std::string error;
  // The model name maps to group 14 and to timing row 5. The transport is set to 65-byte reports,
  // and the command object is addressed to the run's identifiers.
  ASSERT_TRUE(PrepareRun("MCU-B05", *hid, run, &error)) << error;
  EXPECT_EQ(run.group, 14);
  EXPECT_EQ(run.eraseStepWaitMs, 11);  // timing row 5
  EXPECT_EQ(run.packetWaitMs, 8);
  EXPECT_EQ(GroupRecord(14).image, image.data());
  EXPECT_EQ(hid->expectedReportLength(), 65);
  EXPECT_EQ(command->vid(), kVid);
  EXPECT_EQ(command->pid(), kPid);

  // The model lookup is case-sensitive. A refused model leaves the record's group as it was.
  EXPECT_FALSE(PrepareRun("mcu-b05", *hid, run, &error));
  EXPECT_EQ(error, "Unknown chip model \"mcu-b05\"");
  EXPECT_EQ(run.group, 14);  // unchanged
  // Without an image the run is refused even for a known model.
  run.image = nullptr;
  EXPECT_FALSE(PrepareRun("MCU-A01", *hid, run, &error));
  EXPECT_EQ(error, "No firmware image for the run");
}

}  // namespace
}  // namespace praxor
