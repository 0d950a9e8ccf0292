/*
 * Checks SocketBackend against LineServer, an in-process Unix-socket server running on its own
 * thread that records each newline-terminated request and answers it with a scripted line. Each
 * test builds a server, points a backend at the server's path, runs one operation (enumerate,
 * setFeature or getFeature), and then checks three things: the returned value, the JSON request
 * the server recorded, and the text of lastError(). The failure cases cover malformed or refused
 * JSON answers, an oversized answer line, a late answer, a connection closed without reply, a
 * socket file that no longer exists, and a path too long for sockaddr_un. Errors that are compared
 * exactly all begin with "virtual HID bus <path>: ".
 */
#include "hid/socket_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "hid/unique_fd.h"

namespace praxor {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// A one-connection-at-a-time stand-in for the bus: records each request line and answers it
// with whatever `reply` returns ("" closes the connection without an answer), after `delay`.
class LineServer {
 public:
  using Reply = std::function<std::string(const std::string& request)>;

  // Binds and listens before starting the thread, so a backend created right after construction
  // finds a listening socket; a bind or listen failure records a test failure instead of throwing.
  explicit LineServer(Reply reply, std::chrono::milliseconds delay = 0ms)
      : reply_(std::move(reply)), delay_(delay) {
    // The process id and a shared counter make each server's path distinct, both within one test
    // binary and across binaries running in parallel; for example, the third server in process
    // 4242 gets /tmp/praxor-bus-test-4242-2.
    static std::atomic<int> next{0};
    path_ = "/tmp/praxor-bus-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
    ::unlink(path_.c_str());
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most sizeof(sun_path) - 1 bytes, so the zero-initialised last byte always
    // terminates the path.
    path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_.get(), 4) != 0)
      ADD_FAILURE() << "cannot serve on " << path_;
    // The thread starts last, so run() sees every member already initialised; the destructor joins
    // it.
    thread_ = std::thread([this] { run(); });
  }

  // Sets stop_ under the mutex and then notifies, which ends both the 10 ms poll loop and any
  // pending reply delay. The join must come before the unlink and before the members are
  // destroyed.
  ~LineServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  // Returns a copy taken under the lock, because the server thread may be appending at the same
  // moment.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  // Waits for fd to become readable, giving up when the server stops.
  bool readable(int fd) const {
    while (!stopping()) {
      pollfd p{fd, POLLIN, 0};
      // Polls in 10 ms slices, so a stop request is noticed within about 10 ms even when no client
      // ever connects.
      if (::poll(&p, 1, 10) > 0) return true;
    }
    return false;
  }

  void run() {
    // Serves one connection at a time. It reads a request, records it, waits out delay_ unless
    // stopped, sends the reply, and lets the connection close when `connection` goes out of scope
    // at the end of the iteration.
    while (readable(listener_.get())) {
      UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      std::string request;
      char c;
      // Reading byte by byte stops exactly at the newline. A peer that closes early, or a stop,
      // ends the read, and the partial request is recorded anyway.
      while (readable(connection.get()) && ::read(connection.get(), &c, 1) == 1 && c != '\n')
        request.push_back(c);
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        // With a predicate, wait_for returns true only if stop_ was set, and in that case the
        // thread exits without answering. With delay_ at 0 it only checks stop_ and returns at
        // once.
        if (wake_.wait_for(lock, delay_, [this] { return stop_; })) return;
      }
      // The reply callback runs outside the lock. MSG_NOSIGNAL on the send keeps a peer that has
      // already hung up from raising SIGPIPE in the test process.
      const std::string answer = reply_(request);
      ::send(connection.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }

  Reply reply_;
  std::chrono::milliseconds delay_;
  std::string path_;
  UniqueFd listener_;
  // Guards stop_ and requests_, which both the server thread and the test thread touch; it is
  // mutable so the const accessors can lock it.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The returned Reply ignores the request and appends the newline that marks the end of the answer
// line.
LineServer::Reply Answer(std::string line) {
  return [line](const std::string&) { return line + "\n"; };
}

// The answer carries decimal numbers, and the expectations restate them in hex: 31805 is 0x7C3D,
// 34326 is 0x8616 and 24835 is 0x6103. The mixed-case descriptor string decodes to six bytes,
// which shows the hex is read case-insensitively.
TEST(SocketBackend, EnumerateListsTheInterfacesOfTheBus) {
  LineServer server(
      Answer(R"({"ok":true,"interfaces":[{"path":"sim/1","vid":31805,"pid":34326,"release":24835,)"
             R"("instance":"board A","descriptor":"0600FFa101c0"}]})"));
  SocketBackend backend(server.path());
  const auto interfaces = backend.enumerate();
  ASSERT_EQ(interfaces.size(), 1u) << backend.lastError();
  EXPECT_EQ(interfaces[0].path, "sim/1");
  EXPECT_EQ(interfaces[0].vendorId, 0x7C3D);
  EXPECT_EQ(interfaces[0].productId, 0x8616);
  EXPECT_EQ(interfaces[0].versionNumber, 0x6103);
  EXPECT_EQ(interfaces[0].instanceName, "board A");
  EXPECT_EQ(interfaces[0].reportDescriptor, (Bytes{0x06, 0x00, 0xFF, 0xA1, 0x01, 0xC0}));
  // The enumerate request holds only the op field and is recorded without its newline.
  EXPECT_EQ(server.requests(), std::vector<std::string>{R"({"op":"enumerate"})"});
}

TEST(SocketBackend, SetFeatureSendsPathAndReportAsHex) {
  LineServer server(Answer(R"({"ok":true})"));
  SocketBackend backend(server.path());
  EXPECT_TRUE(backend.setFeature("sim/1", Bytes{0x00, 0x01, 0xAB}));
  ASSERT_EQ(server.requests().size(), 1u);
  // Compares parsed JSON, so key order and spacing in the request do not matter; the report bytes
  // travel as lower-case hex.
  EXPECT_EQ(json::parse(server.requests()[0]),
            (json{{"op", "set_feature"}, {"path", "sim/1"}, {"data", "0001ab"}}));
}

TEST(SocketBackend, GetFeatureAsksForTheLengthAndCopiesTheAnswer) {
  LineServer server(Answer(R"({"ok":true,"data":"000102030405060708"})"));
  SocketBackend backend(server.path());
  // The length sent in the request comes from report.size(), 9 here. The 0xEE fill shows that all
  // nine answered bytes overwrite the buffer.
  Bytes report(9, 0xEE);
  ASSERT_TRUE(backend.getFeature("sim/1", report)) << backend.lastError();
  EXPECT_EQ(report, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(json::parse(server.requests().at(0)),
            (json{{"op", "get_feature"}, {"path", "sim/1"}, {"length", 9}}));
}

struct BadAnswer {
  const char* answer;
  const char* error;
};

TEST(SocketBackend, MalformedOrRefusedTransferAnswersFailTheTransfer) {
  // Each row pairs an answer line with the error suffix it must produce. The rows cover: not a
  // JSON object, "ok" not a boolean, "data" missing, not a string, not hex or of odd length, a
  // length mismatch (2 bytes answered for 9 asked), and a refusal with and without an error text.
  const BadAnswer cases[] = {
      {"garbage", "malformed answer to get_feature: not a JSON object"},
      {"[1,2]", "malformed answer to get_feature: not a JSON object"},
      {R"({"ok":"yes"})", R"(malformed answer to get_feature: no "ok")"},
      {R"({"ok":true})", R"(malformed answer to get_feature: no valid "data")"},
      {R"({"ok":true,"data":7})", R"(malformed answer to get_feature: no valid "data")"},
      {R"({"ok":true,"data":"0g"})", R"(malformed answer to get_feature: no valid "data")"},
      {R"({"ok":true,"data":"000"})", R"(malformed answer to get_feature: no valid "data")"},
      {R"({"ok":true,"data":"0001"})", "get_feature answered 2 bytes, 9 asked"},
      {R"({"ok":false,"error":"no such path"})", "get_feature refused: no such path"},
      {R"({"ok":false})", "get_feature refused: no reason"},
  };
  for (const BadAnswer& c : cases) {
    // A fresh server and backend per case keeps each recorded request and each lastError
    // independent of the earlier cases.
    LineServer server(Answer(c.answer));
    SocketBackend backend(server.path());
    Bytes report(9, 0xEE);
    EXPECT_FALSE(backend.getFeature("sim/1", report)) << c.answer;
    EXPECT_EQ(backend.lastError(), "virtual HID bus " + server.path() + ": " + c.error);
    EXPECT_EQ(report, Bytes(9, 0xEE)) << "a failed fetch leaves the report alone";
  }
  // setFeature refusals use the same "<op> refused: <error>" form, with their own op name.
  LineServer refusing(Answer(R"({"ok":false,"error":"gone"})"));
  SocketBackend backend(refusing.path());
  EXPECT_FALSE(backend.setFeature("sim/1", Bytes{0}));
  EXPECT_THAT(backend.lastError(), HasSubstr("set_feature refused: gone"));
}

TEST(SocketBackend, MalformedEnumerateAnswerListsNothing) {
  // Holds every field that comes before "descriptor", so the badHex case below can fail only on
  // the descriptor.
  const std::string good = R"("path":"p","vid":1,"pid":2,"release":3,"instance":"i")";
  // Each row breaks one field, and the error names the first invalid one. For example, vid 70000
  // does not fit 16 bits, 1.5 is not an integer and -1 is negative. Later fields are left out
  // because an earlier field already fails.
  const BadAnswer cases[] = {
      {R"({"ok":true})", R"(no "interfaces" list)"},
      {R"({"ok":true,"interfaces":{}})", R"(no "interfaces" list)"},
      {R"({"ok":true,"interfaces":[7]})", R"(interface 0 has no valid "entry")"},
      {R"({"ok":true,"interfaces":[{"path":"","vid":1}]})", R"(interface 0 has no valid "path")"},
      {R"({"ok":true,"interfaces":[{"path":"p","vid":70000}]})", R"(has no valid "vid")"},
      {R"({"ok":true,"interfaces":[{"path":"p","vid":1.5}]})", R"(has no valid "vid")"},
      {R"({"ok":true,"interfaces":[{"path":"p","vid":-1}]})", R"(has no valid "vid")"},
      {R"({"ok":true,"interfaces":[{"path":"p","vid":1,"pid":2,"release":3}]})",
       R"(has no valid "instance")"},
  };
  for (const BadAnswer& c : cases) {
    LineServer server(Answer(c.answer));
    SocketBackend backend(server.path());
    EXPECT_TRUE(backend.enumerate().empty()) << c.answer;
    EXPECT_THAT(backend.lastError(), HasSubstr(c.error)) << c.answer;
  }
  // A bad descriptor in one interface empties the whole list; it does not just drop that entry.
  LineServer badHex(Answer(R"({"ok":true,"interfaces":[{)" + good + R"(,"descriptor":"xyz"}]})"));
  SocketBackend backend(badHex.path());
  EXPECT_TRUE(backend.enumerate().empty());
  EXPECT_THAT(backend.lastError(), HasSubstr(R"(interface 0 has no valid "descriptor")"));
}

TEST(SocketBackend, OversizedAnswerLineIsRefused) {
  LineServer server(Answer(std::string(2000, 'x')));
  // The second argument is the timeout and the third caps the answer line at 1024 bytes. The
  // server's 2000 characters exceed the cap before any newline arrives.
  SocketBackend backend(server.path(), 1000ms, 1024);
  EXPECT_FALSE(backend.setFeature("sim/1", Bytes{0}));
  EXPECT_EQ(backend.lastError(),
            "virtual HID bus " + server.path() + ": answer longer than 1024 bytes");
}

TEST(SocketBackend, LateAnswerFailsWithinTheTimeout) {
  // The server holds its reply for 3 s while the backend waits only 100 ms. The 1500 ms upper
  // bound shows the backend gives up on its own timeout and does not wait for the reply.
  LineServer server(Answer(R"({"ok":true})"), 3s);
  SocketBackend backend(server.path(), 100ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(backend.setFeature("sim/1", Bytes{0}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_EQ(backend.lastError(), "virtual HID bus " + server.path() + ": no answer within 100 ms");
}

TEST(SocketBackend, ConnectionClosedWithoutAnswerFails) {
  // An empty reply sends nothing, and the connection then closes when the server loop moves on to
  // the next accept.
  LineServer server([](const std::string&) { return std::string(); });
  SocketBackend backend(server.path());
  EXPECT_FALSE(backend.setFeature("sim/1", Bytes{0}));
  EXPECT_THAT(backend.lastError(), HasSubstr("connection closed without an answer"));
}

TEST(SocketBackend, BusThatIsGoneFailsAtOnce) {
  std::string path;
  {
    // The server's destructor at the end of this block unlinks the socket file, leaving a path
    // where nothing listens.
    LineServer server(Answer(R"({"ok":true})"));
    path = server.path();
  }
  SocketBackend backend(path);
  EXPECT_TRUE(backend.enumerate().empty());
  // Connecting to the removed path fails with ENOENT, and the strerror text of that error ends the
  // message.
  EXPECT_EQ(backend.lastError(),
            "virtual HID bus " + path + ": cannot connect: No such file or directory");
  Bytes report(9);
  // getFeature fails in the same way, since no connection is made.
  EXPECT_FALSE(backend.getFeature("sim/1", report));
}

TEST(SocketBackend, SocketPathTooLongForTheAddressIsRefused) {
  // The path is 205 bytes, well beyond the 107-byte limit the message states.
  SocketBackend backend("/tmp/" + std::string(200, 's'));
  EXPECT_FALSE(backend.setFeature("sim/1", Bytes{0}));
  EXPECT_THAT(backend.lastError(), HasSubstr("socket path must be 1 to 107 bytes"));
}

}  // namespace
}  // namespace praxor
