// Serves a SimBus on a Unix stream socket: the virtual HID bus. One JSON object per line, each
// request answered by one line on the same connection:
//   {"op":"enumerate"}                                -> {"ok":true,"interfaces":[...]}
//   {"op":"set_feature","path":P,"data":"00..."}      -> {"ok":true} / {"ok":false,"error":...}
//   {"op":"get_feature","path":P,"length":N}          -> {"ok":true,"data":"00..."} (N bytes)
//   {"op":"watch"}                                    -> no answer; from then on the server
//                        writes {"event":"arrival"} / {"event":"removal"} on that connection
// Byte strings are hexadecimal without separators, report ID first. Anything else, a vanished
// path, a malformed or overlong line answers ok:false; the server never gives up on bad input.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/unique_fd.h"
#include "sim/sim_bus.h"

namespace praxor::sim {

class BusServer {
 public:
  static constexpr size_t kDefaultMaxLineBytes = 64 * 1024;
  // A client that reads nothing while this much output waits for it is dropped.
  static constexpr size_t kMaxPendingOutput = 4 << 20;
  static constexpr size_t kMaxClients = 64;

  // The bus must outlive the server.
  explicit BusServer(SimBus& bus, size_t maxLineBytes = kDefaultMaxLineBytes);
  ~BusServer();
  BusServer(const BusServer&) = delete;
  BusServer& operator=(const BusServer&) = delete;

  // Creates the socket. A stale socket file left by a dead server is replaced; a live server or
  // a file that is no socket is refused.
  bool listen(const std::string& socketPath, std::string* error);
  // Serves until stop(). Returns at once when not listening.
  void run();
  // run() on a thread of the server's own.
  void start();
  // Callable from any thread; when the server runs on its own thread, returns once it has ended.
  void stop();

  const std::string& socketPath() const { return socketPath_; }

 private:
  struct Client {
    UniqueFd fd;
    std::string in;
    std::string out;
    bool watching = false;
    bool discarding = false;  // dropping the rest of an overlong line
    bool peerDone = false;    // the client sent all it will; close once the answers are out
    bool closed = false;
  };

  // Where bus events wait for the server thread. Shared with the bus listener, so that a
  // listener call running while the server goes away still has somewhere to write.
  struct Mailbox {
    std::mutex mutex;
    std::vector<SimBus::Event> events;
    UniqueFd wakeWrite;
    void post(SimBus::Event event);
  };

  void acceptClients();
  void readFrom(Client& client);
  void flush(Client& client);
  void send(Client& client, const std::string& line);
  std::string handle(Client& client, std::string_view line);
  void deliverEvents();

  SimBus& bus_;
  const size_t maxLineBytes_;
  UniqueFd listen_;
  UniqueFd wakeRead_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  std::string socketPath_;
  int subscription_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<Client> clients_;
};

}  // namespace praxor::sim
