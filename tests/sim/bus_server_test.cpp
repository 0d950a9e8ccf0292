// The virtual HID bus over a real Unix socket: the request lines, bad input, watch events, the
// socket file's life, and our own virtual-bus client talking to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hid/socket_backend.h"
#include "line_client.h"
#include "sim/bus_server.h"
#include "sim_rig.h"

namespace praxor::sim {
namespace {

using nlohmann::json;
using testing::BlankChip;
using testing::LineClient;

// Builds the socket path in the temp directory from the process id and a name, so processes and
// tests running side by side get distinct files. The result must stay within the 107 bytes that
// listen accepts.
std::string TempSocketPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("praxor-sim-" + std::to_string(::getpid()) + "-" + name + ".sock"))
      .string();
}

// Plugs a blank group-0 device before the server starts listening, so every test finds exactly one
// interface on its first enumerate.
class BusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = SimDevice::Create(BlankChip(0), clock_);
    bus_.plug(device_);
    std::string error;
    ASSERT_TRUE(server_.listen(path_, &error)) << error;
    server_.start();
  }

  VirtualClock clock_;
  SimBus bus_;
  std::shared_ptr<SimDevice> device_;
  // Named after the running test, which is looked up while the fixture is built.
  const std::string path_ =
      TempSocketPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Declared after bus_, so it is built after the bus and destroyed before it. 1024 is the longest
  // request line it accepts, as the over-long case below shows.
  BusServer server_{bus_, 1024};
};

TEST_F(BusServerTest, EnumeratesAndExchangesReports) {
  LineClient client(path_);
  ASSERT_TRUE(client.connected());
  const json list = client.request(R"({"op":"enumerate"})");
  ASSERT_EQ(list["ok"], true);
  ASSERT_EQ(list["interfaces"].size(), 1u);
  const json& iface = list["interfaces"][0];
  EXPECT_EQ(iface["path"], "sim:hid1");
  EXPECT_EQ(iface["vid"], 0x7C3D);
  EXPECT_EQ(iface["pid"], 0x7300);
  EXPECT_EQ(iface["release"], 0x0100);
  EXPECT_EQ(iface["instance"], "sim-port-1");
  EXPECT_EQ(iface["descriptor"], "0600ff0901a1010901150026ff0075089508b102c0");

  // The data is hexadecimal text for nine bytes, the device's feature report length.
  EXPECT_EQ(client.request(R"({"op":"set_feature","path":"sim:hid1","data":"0001aa550000000000"})"),
            json::parse(R"({"ok":true})"));
  // A get_feature after the set_feature returns the device's nine-byte answer.
  EXPECT_EQ(client.request(R"({"op":"get_feature","path":"sim:hid1","length":9})"),
            json::parse(R"({"ok":true,"data":"0001aa550000010000"})"));
}

TEST_F(BusServerTest, BadRequestsAnswerOkFalseAndTheConnectionGoesOn) {
  struct Case {
    std::string line;
    std::string error;
  };
  // Text that is not JSON, a JSON array and a string holding a byte that is not valid UTF-8 all
  // get the same error. The 3000-byte line exceeds the 1024-byte limit set in the fixture.
  const Case cases[] = {
      {"not json", "malformed request: not a JSON object"},
      {"[1,2]", "malformed request: not a JSON object"},
      {"{\"op\":\"\xff\"}", "malformed request: not a JSON object"},
      {R"({"path":"sim:hid1"})", "request without \"op\""},
      {R"({"op":"fly"})", "unknown op \"fly\""},
      {R"({"op":"set_feature","path":"sim:hid1"})", "set_feature needs \"path\" and \"data\""},
      {R"({"op":"set_feature","path":"sim:hid1","data":"0g"})",
       "\"data\" must be 1 to 4096 bytes as hexadecimal digits"},
      {R"({"op":"set_feature","path":"sim:hid1","data":"000102"})",
       "feature report of 3 bytes; the device's is 9"},
      {R"({"op":"get_feature","path":"sim:hid1","length":"9"})",
       "get_feature needs \"path\" and \"length\""},
      {R"({"op":"get_feature","path":"sim:hid1","length":0})", "\"length\" must be 1 to 4096"},
      {R"({"op":"get_feature","path":"sim:hid1","length":65})",
       "feature report of 65 bytes asked; the device's is 9"},
      {R"({"op":"get_feature","path":"sim:hid7","length":9})", "no such device: sim:hid7"},
      {std::string(3000, 'x'), "request line longer than 1024 bytes"},
  };
  LineClient client(path_);
  for (const Case& c : cases) {
    const json answer = client.request(c.line);
    EXPECT_EQ(answer, (json{{"ok", false}, {"error", c.error}})) << c.line.substr(0, 80);
  }
  // After every refusal, the same connection still serves a good request.
  EXPECT_EQ(client.request(R"({"op":"enumerate"})")["ok"], true);
}

TEST_F(BusServerTest, WatchersHearArrivalsAndRemovals) {
  LineClient watcher(path_);
  LineClient other(path_);
  // The watch line is sent without reading a reply; the answered enumerate that follows confirms
  // the server has handled it.
  ASSERT_TRUE(watcher.sendRaw("{\"op\":\"watch\"}\n"));
  // Requests on a watching connection are still answered, which tells us the watch is in place.
  ASSERT_EQ(watcher.request(R"({"op":"enumerate"})")["ok"], true);

  std::shared_ptr<SimDevice> second = SimDevice::Create(BlankChip(6), clock_);
  bus_.plug(second);
  EXPECT_EQ(watcher.readLine(), R"({"event":"arrival"})");
  bus_.unplug(*device_);
  EXPECT_EQ(watcher.readLine(), R"({"event":"removal"})");
  // A connection that never asked to watch gets no event within 100 ms.
  EXPECT_EQ(other.readLine(std::chrono::milliseconds(100)), std::nullopt);
  const json list = other.request(R"({"op":"enumerate"})");
  ASSERT_EQ(list["interfaces"].size(), 1u);
  // Only the second device, built with BlankChip(6), is left, and it enumerates with product id
  // 0x75F0.
  EXPECT_EQ(list["interfaces"][0]["pid"], 0x75F0);
}

TEST_F(BusServerTest, OurVirtualBusClientProgramsThroughIt) {
  // Connects as a client of the bus with a 2000 ms timeout; the fixture's device is then found at
  // index 0.
  SocketBackend backend(path_, std::chrono::milliseconds(2000));
  HidTransport hid(backend);
  hid.SetReportPayloadLength(8);
  ASSERT_EQ(hid.FindHidDevice(0x7C3D, 0x7300), 0);
  ISP_Command isp(hid, clock_);
  uint32_t version = 0;
  EXPECT_EQ(isp.GetFirmwareVersion01(version), IspResult::OK);
  EXPECT_EQ(version, 0x00000100u);
  // The fixture's chip has no password set, and four zero bytes are accepted.
  EXPECT_EQ(isp.ComparePassword02({0, 0, 0, 0}), IspResult::OK);
}

TEST(BusServerSocket, RefusesWhatItMustNotReplace) {
  SimBus bus;
  std::string error;
  const std::string file = TempSocketPath("plain-file");
  std::ofstream(file) << "not a socket";
  // A plain file at the path is refused and left in place, so the test removes it itself.
  EXPECT_FALSE(BusServer(bus).listen(file, &error));
  EXPECT_EQ(error, file + " exists and is not a socket");
  std::filesystem::remove(file);

  const std::string path = TempSocketPath("taken");
  {
    BusServer first(bus);
    ASSERT_TRUE(first.listen(path, &error)) << error;
    // A second server is refused on a path where another one is listening.
    EXPECT_FALSE(BusServer(bus).listen(path, &error));
    EXPECT_EQ(error, "another server is listening on " + path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // removed by the server that made it

  // 200 bytes is past the 107-byte limit that the error names.
  EXPECT_FALSE(BusServer(bus).listen(std::string(200, 'a'), &error));
  EXPECT_EQ(error, "socket path must have 1 to 107 bytes: " + std::string(200, 'a'));
}

TEST(BusServerSocket, ReplacesAStaleSocketFile) {
  SimBus bus;
  std::string error;
  const std::string path = TempSocketPath("stale");
  {
    // A socket file nobody listens on, as a killed server leaves it.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The descriptor closes at the end of the block without listen ever being called, which leaves
    // a socket file that nobody serves.
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  BusServer server(bus);
  ASSERT_TRUE(server.listen(path, &error)) << error;
  server.start();
  LineClient client(path);
  // Nothing is plugged into this bus, so the interface list is empty.
  EXPECT_EQ(client.request(R"({"op":"enumerate"})"), json::parse(R"({"ok":true,"interfaces":[]})"));
}

}  // namespace
}  // namespace praxor::sim
