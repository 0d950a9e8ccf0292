// Injected faults as the host sees them: three Compare ISP Password exchanges (a send and a fetch
// each) against a device with one fault.
#include <gtest/gtest.h>

#include "sim_rig.h"

namespace praxor::sim {
namespace {

using testing::BlankChip;
using testing::SimRig;

// One scenario: the fault set on a fresh device and the result expected from each of the three
// exchanges, in order.
struct FaultCase {
  const char* name;
  SimFaults faults;
  std::array<IspResult, 3> results;
};

// Starts from a default SimFaults and lets a captureless lambda set one field, so each case fits
// inline in the table's aggregate initializer.
SimFaults Faults(void (*set)(SimFaults&)) {
  SimFaults f;
  set(f);
  return f;
}

TEST(Faults, AsTheHostSeesThem) {
  using enum IspResult;
  // Each exchange is two transfers, send then fetch, so transfer n belongs to exchange n / 2. A
  // fault "on" answer 1 spoils only the second exchange, while "from" answer 1 spoils that answer
  // and every later one.
  const FaultCase cases[] = {
      {"none", {}, {OK, OK, OK}},
      // Transfers 0-2 work: the second exchange's send goes out, its fetch fails.
      {"fail after 3",
       Faults([](SimFaults& f) { f.failAfterTransfers = 3; }),
       {OK, RETURN_IN_FAILED, RETURN_OUT_FAILED}},
      {"unplug after 2",
       Faults([](SimFaults& f) { f.unplugAfterTransfers = 2; }),
       {OK, RETURN_OUT_FAILED, RETURN_OUT_FAILED}},
      {"wrong header on answer 1",
       Faults([](SimFaults& f) { f.wrongHeaderOnAnswer = 1; }),
       {OK, RETURN_HEADER_FAILED, OK}},
      {"wrong status on answer 1",
       Faults([](SimFaults& f) { f.wrongStatusOnAnswer = 1; }),
       {OK, RETURN_ACK_FAILED, OK}},
      {"garbage from answer 1",
       Faults([](SimFaults& f) { f.garbageFromAnswer = 1; }),
       {OK, RETURN_HEADER_FAILED, RETURN_HEADER_FAILED}},
      // The host waits 5 ms twice (sleep, then spin) before it fetches.
      {"answers after 10 ms", Faults([](SimFaults& f) { f.answerDelayMs = 10; }), {OK, OK, OK}},
      {"answers after 11 ms",
       Faults([](SimFaults& f) { f.answerDelayMs = 11; }),
       {RETURN_HEADER_FAILED, RETURN_HEADER_FAILED, RETURN_HEADER_FAILED}},
  };
  for (const FaultCase& c : cases) {
    // A fresh rig per case, so no fault or transfer count carries over into the next case.
    SimRig rig(BlankChip(0));
    rig.device->setFaults(c.faults);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(rig.isp.ComparePassword02({0, 0, 0, 0}), c.results[i]) << c.name << " #" << i;
  }
}

// With unplugAfterTransfers = 1 the first send still succeeds, and the device then leaves the bus
// before any fetch.
TEST(Faults, UnpluggedDeviceLeavesTheBusAndComesBackUnderANewPath) {
  SimRig rig(BlankChip(0));
  std::vector<std::pair<SimBus::Event, std::string>> events;
  rig.bus.subscribe(
      [&](SimBus::Event e, const std::string& path) { events.emplace_back(e, path); });
  SimFaults faults;
  faults.unplugAfterTransfers = 1;
  rig.device->setFaults(faults);

  EXPECT_TRUE(rig.send({0x01, 0xAA, 0x55, 0x00}));
  EXPECT_TRUE(rig.bus.enumerate().empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::pair(SimBus::Event::Removal, rig.path));
  EXPECT_TRUE(rig.fetch().empty());
  EXPECT_EQ(rig.bus.lastError(), "no such device: " + rig.path);
  std::vector<uint8_t> report(9, 0);
  std::string error;
  EXPECT_FALSE(rig.device->getFeature(report, &error));
  EXPECT_EQ(error, "device unplugged");

  // The same device plugged again gets a different path, which the rig must adopt before it can
  // reach it; the answer starts with the 0x01 command that was sent.
  const std::string again = rig.bus.plug(rig.device);
  EXPECT_NE(again, rig.path);
  rig.path = again;
  EXPECT_TRUE(rig.send({0x01, 0xAA, 0x55, 0x00}));
  EXPECT_EQ(rig.fetch().at(0), 0x01);
}

TEST(Faults, TransfersAreLogged) {
  SimRig rig(BlankChip(0));
  // Drops whatever was logged while the rig was set up, so log[0] is this test's first transfer.
  rig.device->clearLog();
  SimFaults faults;
  faults.failAfterTransfers = 2;
  rig.device->setFaults(faults);
  uint32_t version = 0;
  EXPECT_EQ(rig.isp.GetFirmwareVersion01(version), IspResult::OK);
  // Transfers 0 and 1 serve the first version query; the second query's send is transfer 2, which
  // fails.
  EXPECT_EQ(rig.isp.GetFirmwareVersion01(version), IspResult::RETURN_OUT_FAILED);

  const std::vector<SimDevice::Transfer> log = rig.device->transfers();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].isSet && log[0].ok);
  EXPECT_EQ(log[0].payload, testing::Bytes({0x01, 0xAA, 0x55, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(!log[1].isSet && log[1].ok);
  EXPECT_EQ(log[1].payload, testing::Bytes({0x01, 0xAA, 0x55, 0, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_TRUE(log[2].isSet && !log[2].ok);
  // The failed set is logged and counted by setCount, but it does not show up among the received
  // reports.
  EXPECT_EQ(rig.device->receivedReports().size(), 1u);
  EXPECT_EQ(rig.device->setCount(), 2u);
  EXPECT_EQ(rig.device->getCount(), 1u);
}

}  // namespace
}  // namespace praxor::sim
