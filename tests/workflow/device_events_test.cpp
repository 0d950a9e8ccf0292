// The device-change sources: the virtual bus's watch connection against a served bus and against
// a server that writes anything, and the udev monitor as far as a sandbox allows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "hid/unique_fd.h"
#include "platform/clock.h"
#include "platform/device_events/bus_device_events.h"
#include "platform/device_events/open_device_events.h"
#include "platform/device_events/udev_device_events.h"
#include "sim/bus_server.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "support/process.h"
#include "workflow/event_loop.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every event the source delivers within `timeout`, until `count` have come.
std::vector<DeviceEvent> Collect(DeviceEventSource& source, size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // Polls in 50 ms slices, so the count, the source's liveness and the deadline are checked often.
  // One read may bring several events, so more than `count` can come back.
  std::vector<DeviceEvent> events;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (events.size() < count && source.alive() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{source.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    for (DeviceEvent event : source.readEvents()) events.push_back(event);
  }
  return events;
}

// Only a complete JSON object whose "event" is the string "arrival" or "removal" maps to an event.
// Other event names, non-string values, arrays, bare words, empty lines and truncated JSON all
// give std::nullopt.
TEST(DeviceEventLinesTest, OnlyTheTwoEventsOfTheBusCount) {
  EXPECT_EQ(DeviceEventFromBusLine(R"({"event":"arrival"})"), DeviceEvent::kArrival);
  EXPECT_EQ(DeviceEventFromBusLine(R"({"event":"removal"})"), DeviceEvent::kRemovalComplete);
  for (const char* other : {R"({"event":"change"})", R"({"event":1})", R"({"ok":true})", "[]",
                            "arrival", "", R"({"event":"arrival")"})
    EXPECT_EQ(DeviceEventFromBusLine(other), std::nullopt) << other;

  // Only "add" and "remove" count; binding and other udev actions are ignored.
  EXPECT_EQ(DeviceEventFromUdevAction("add"), DeviceEvent::kArrival);
  EXPECT_EQ(DeviceEventFromUdevAction("remove"), DeviceEvent::kRemovalComplete);
  for (const char* other : {"bind", "unbind", "change", "move", ""})
    EXPECT_EQ(DeviceEventFromUdevAction(other), std::nullopt) << other;
}

// A simulated bus served on a socket, with a watch connection to it.
class ServedBusTest : public ::testing::Test {
 protected:
  // The bus listens on a socket in the test's own temporary directory, and the watch connection is
  // opened only after the server has started.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server->listen(dir.file("bus"), &error)) << error;
    server->start();
    source = BusDeviceEvents::Open(dir.file("bus"), &error);
    ASSERT_TRUE(source) << error;
    // The server takes the watch request on its own thread; give it time before the first plug.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::shared_ptr<sim::SimDevice> blankDevice() {
    sim::SimDeviceConfig config;
    config.group = 0;
    return sim::SimDevice::Create(config, deviceClock);
  }

  testing::TempDir dir;
  sim::SimBus bus;
  // Held by pointer so a test can reset it to take the bus down. Declared after `bus`, so it is
  // destroyed before the bus it was built from.
  std::unique_ptr<sim::BusServer> server = std::make_unique<sim::BusServer>(bus);
  std::unique_ptr<BusDeviceEvents> source;
  VirtualClock deviceClock;
};

TEST_F(ServedBusTest, HearsDevicesPluggedAndPulled) {
  auto device = blankDevice();
  bus.plug(device);
  bus.unplug(*device);
  // Unplugging by device rather than by path still produces the removal, and both events come in
  // order.
  EXPECT_THAT(Collect(*source, 2),
              ElementsAre(DeviceEvent::kArrival, DeviceEvent::kRemovalComplete));

  server.reset();  // the bus goes away with its connections
  // No event arrives after the server is gone, the source turns dead, and its error says the
  // connection closed.
  EXPECT_THAT(Collect(*source, 1, std::chrono::seconds(2)), ::testing::IsEmpty());
  EXPECT_FALSE(source->alive());
  EXPECT_THAT(source->error(), HasSubstr("closed"));
}

// A hand-written server that answers the watch request with noise, then closes the connection when
// its thread ends.
TEST(BusDeviceEventsTest, SkipsWhateverElseTheBusWrites) {
  testing::TempDir dir;
  const std::string path = dir.file("bus");
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);

  std::string request;
  std::thread server([&] {
    UniqueFd client(::accept(listener.get(), nullptr, nullptr));
    char buffer[64];
    const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
    if (n > 0) request.assign(buffer, static_cast<size_t>(n));
    // The 20000 x's and the arrival share one line, then come a removal line, a line without an
    // event, and an unterminated fragment.
    const std::string noise = "garbage\n" + std::string(20000, 'x') + "{\"event\":\"arrival\"}\n" +
                              "{\"event\":\"removal\"}\n{\"ok\":false}\n{\"event\":\"arr";
    ::send(client.get(), noise.data(), noise.size(), MSG_NOSIGNAL);
  });
  std::string error;
  std::unique_ptr<BusDeviceEvents> events = BusDeviceEvents::Open(path, &error);
  ASSERT_TRUE(events) << error;
  // Joining after Open means the request has been read and all the noise is already waiting on the
  // socket.
  server.join();
  EXPECT_EQ(request, "{\"op\":\"watch\"}\n");
  // The overlong line swallows the arrival written on it; the removal on its own line counts.
  EXPECT_THAT(Collect(*events, 1), ElementsAre(DeviceEvent::kRemovalComplete));
  // Drains the rest until the source notices the close; the unterminated fragment yields no event.
  Collect(*events, 1, std::chrono::milliseconds(500));
  EXPECT_FALSE(events->alive());
}

// A missing socket is reported by its path, whether the source is opened directly or through the
// "socket:" form. A 200-byte path, longer than sockaddr_un's sun_path, also fails with a message.
TEST(BusDeviceEventsTest, ABusThatIsNotThereIsReportedByPath) {
  std::string error;
  EXPECT_FALSE(BusDeviceEvents::Open("/nonexistent/bus.sock", &error));
  EXPECT_THAT(error, HasSubstr("/nonexistent/bus.sock"));
  error.clear();
  EXPECT_FALSE(OpenDeviceEventSource("socket:/nonexistent/bus.sock", &error));
  EXPECT_THAT(error, HasSubstr("/nonexistent/bus.sock"));
  error.clear();
  EXPECT_FALSE(BusDeviceEvents::Open(std::string(200, 'p'), &error));
  EXPECT_FALSE(error.empty());
}

TEST(UdevDeviceEventsTest, OpensOrSaysWhyAndNeverBlocks) {
  std::string error;
  std::unique_ptr<UdevDeviceEvents> events = UdevDeviceEvents::Open(&error);
  // The udev monitor may not be available in a sandbox, so the test is skipped, but only with a
  // reason.
  if (!events) {
    EXPECT_FALSE(error.empty());
    GTEST_SKIP() << "no udev monitor here: " << error;
  }
  EXPECT_GE(events->fd(), 0);
  const auto before = std::chrono::steady_clock::now();
  // With nothing pending, readEvents must return at once rather than wait for an event.
  events->readEvents();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST_F(ServedBusTest, TheEventLoopHandsOverQueuedCallsTimersAndDeviceEvents) {
  UiQueue queue;
  SteadyClock clock;
  TimerQueue timers(clock);
  EventLoop loop(queue, timers);
  std::vector<std::string> handled;
  loop.watch(source.get(), [&](DeviceEvent event) {
    handled.push_back(event == DeviceEvent::kArrival ? "arrival" : "removal");
  });

  timers.schedule(std::chrono::milliseconds(50), [&] { handled.push_back("timer"); });
  // postAndWait blocks the worker until the loop has run the call, so the join below cannot hang
  // once runUntil succeeds.
  std::thread worker([&] { queue.postAndWait([&] { handled.push_back("worker"); }); });
  bus.plug(blankDevice());
  EXPECT_TRUE(loop.runUntil([&] { return handled.size() == 3; }, std::chrono::seconds(10)));
  worker.join();
  // The arrival, the 50 ms timer and the worker's call may be handled in any order.
  EXPECT_THAT(handled, ::testing::UnorderedElementsAre("arrival", "timer", "worker"));

  // Once the bus has gone the loop stops watching it and does not spin on the dead socket.
  server.reset();
  loop.runUntil([&] { return !source->alive(); }, std::chrono::seconds(5));
  EXPECT_FALSE(source->alive());
  const auto before = std::chrono::steady_clock::now();
  // If the loop still polled the dead socket, runOnce would return at once; the 150 ms lower bound
  // leaves slack for the 200 ms wait.
  loop.runOnce(std::chrono::milliseconds(200));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace praxor
