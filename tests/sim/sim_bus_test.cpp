// The in-process bus: plug order, paths, instance names and events.
#include <gtest/gtest.h>

#include "sim_rig.h"

namespace praxor::sim {
namespace {

using testing::BlankChip;

TEST(SimBus, EnumeratesInPlugOrderWithPathsUniqueWhileTheyExist) {
  VirtualClock clock;
  SimBus bus;
  std::vector<std::string> heard;
  bus.subscribe([&](SimBus::Event e, const std::string& path) {
    heard.push_back((e == SimBus::Event::Arrival ? "+" : "-") + path);
  });
  // Only the second device gets a configured instance name; the first keeps the one the bus hands
  // out.
  SimDeviceConfig named = BlankChip(12);
  named.instanceName = "left board";
  const auto a = SimDevice::Create(BlankChip(6), clock);
  const auto b = SimDevice::Create(named, clock);

  const std::string pathA = bus.plug(a);
  const std::string pathB = bus.plug(b);
  // A device that is already on the bus is refused, and the refusal is an empty path.
  EXPECT_EQ(bus.plug(a), "");  // already plugged in
  std::vector<HidInterfaceInfo> list = bus.enumerate();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, pathA);
  EXPECT_EQ(list[0].instanceName, "sim-port-1");
  EXPECT_EQ(list[1].path, pathB);
  EXPECT_EQ(list[1].instanceName, "left board");
  EXPECT_EQ(list[1].productId, 0x7B00);

  EXPECT_TRUE(bus.unplug(pathA));
  // The second unplug finds no such path, so it fails and hears no second removal.
  EXPECT_FALSE(bus.unplug(pathA));
  // A replugged device gets a fresh path and goes to the end of the enumeration order.
  const std::string again = bus.plug(a);
  EXPECT_NE(again, pathA);
  list = bus.enumerate();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, pathB);
  EXPECT_EQ(list[1].path, again);
  EXPECT_EQ(heard, (std::vector<std::string>{"+" + pathA, "+" + pathB, "-" + pathA, "+" + again}));
}

}  // namespace
}  // namespace praxor::sim
