/*
 * Serves a SimBus to other processes over a Unix stream socket, one JSON request and one JSON
 * answer per line. listen binds the socket and subscribes to bus events; start runs run on one
 * thread, which polls the listener, a wake pipe and every client. It reads lines, answers them
 * through handle and flushes queued output. Bus events go through the shared Mailbox: post queues
 * the event and writes a byte to the pipe, so poll wakes and deliverEvents sends event lines to
 * watching clients. stop sets stopping_ and wakes the pipe the same way.
 */
#include "sim/bus_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "hid/hex_bytes.h"

namespace praxor::sim {
namespace {

using nlohmann::json;

// Bounds both the decoded set_feature data and the get_feature length. kReadChunk is the size of
// one recv.
constexpr size_t kMaxReportBytes = 4096;
constexpr size_t kReadChunk = 16 * 1024;

// Compact output plus a newline, so each answer is exactly one protocol line.
std::string Dump(const json& j) {
  // Replace rather than throw on bytes that are no UTF-8 (a path or error text we echo back).
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string Failure(const std::string& error) {
  return Dump(json{{"ok", false}, {"error", error}});
}

// A full pipe already holds a wake-up; nothing is lost when this write fails.
void Wake(const UniqueFd& fd) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd.get(), &byte, 1);
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string ErrnoText() {
  return std::strerror(errno);
}

// Copies the terminating NUL too, so the caller must already have checked that the path is shorter
// than sun_path, as listen does before any call.
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A socket file nobody accepts on is what a killed server leaves behind.
bool SomeoneListens(const std::string& path) {
  // If no probe socket can be made, the file counts as abandoned and listen removes it.
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  const sockaddr_un address = AddressOf(path);
  return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A missing field and a non-string one both give nullptr, so a numeric "op" reads as absent.
const std::string* StringField(const json& request, const char* name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

json InterfaceJson(const HidInterfaceInfo& info) {
  return json{{"path", info.path},
              {"vid", info.vendorId},
              {"pid", info.productId},
              {"release", info.versionNumber},
              {"instance", info.instanceName},
              {"descriptor", HexEncode(info.reportDescriptor)}};
}

}  // namespace

BusServer::BusServer(SimBus& bus, size_t maxLineBytes) : bus_(bus), maxLineBytes_(maxLineBytes) {}

BusServer::~BusServer() {
  stop();
  // listen_ is set only after bind and listen succeeded, so only a socket file this server created
  // is removed.
  if (subscription_ >= 0) bus_.unsubscribe(subscription_);
  if (listen_ && !socketPath_.empty()) ::unlink(socketPath_.c_str());
}

bool BusServer::listen(const std::string& socketPath, std::string* error) {
  if (listen_) return Fail(error, "already listening on " + socketPath_);
  if (socketPath.empty() || socketPath.size() >= sizeof(sockaddr_un::sun_path))
    return Fail(error, "socket path must have 1 to " +
                           std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                           " bytes: " + socketPath);
  struct stat st {};
  // An existing path is refused unless it is a socket nobody accepts on; such a leftover is
  // unlinked so bind does not fail on it.
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Fail(error, socketPath + " exists and is not a socket");
    if (SomeoneListens(socketPath))
      return Fail(error, "another server is listening on " + socketPath);
    ::unlink(socketPath.c_str());
  }
  int pipeFds[2];
  // Non-blocking, so Wake never blocks on a full pipe and the drain loop in run ends at EAGAIN.
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
    return Fail(error, "cannot create a pipe: " + ErrnoText());
  wakeRead_.reset(pipeFds[0]);
  mailbox_->wakeWrite.reset(pipeFds[1]);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Fail(error, "cannot create a socket: " + ErrnoText());
  const sockaddr_un address = AddressOf(socketPath);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return Fail(error, "cannot bind " + socketPath + ": " + ErrnoText());
  // bind has created the file by now, so a failed listen removes it again.
  if (::listen(fd.get(), 16) != 0) {
    ::unlink(socketPath.c_str());
    return Fail(error, "cannot listen on " + socketPath + ": " + ErrnoText());
  }
  listen_ = std::move(fd);
  socketPath_ = socketPath;
  // The callback captures its own copy of mailbox_, not this, and only posts to it.
  subscription_ = bus_.subscribe(
      [mailbox = mailbox_](SimBus::Event event, const std::string&) { mailbox->post(event); });
  return true;
}

void BusServer::Mailbox::post(SimBus::Event event) {
  std::lock_guard lock(mutex);
  events.push_back(event);
  Wake(wakeWrite);
}

void BusServer::start() {
  // Does nothing before a successful listen or while the thread runs.
  if (listen_ && !thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void BusServer::stop() {
  // Waking under the mailbox mutex keeps this write from racing post's use of wakeWrite. The join
  // is skipped when stop runs on the server thread itself.
  stopping_ = true;
  {
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->wakeWrite) Wake(mailbox_->wakeWrite);
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void BusServer::run() {
  if (!listen_) return;
  while (!stopping_) {
    // Rebuilt each pass. Entry 0 is the listener, 1 the wake pipe and i+2 client i, so clients_
    // must keep its order until the loop below has read revents; removal and accepting come after
    // it.
    std::vector<pollfd> fds;
    fds.push_back({listen_.get(), POLLIN, 0});
    fds.push_back({wakeRead_.get(), POLLIN, 0});
    for (const Client& c : clients_) {
      // After EOF, input is no longer polled, but POLLOUT stays until the queued answers drain.
      const short events = (c.peerDone ? 0 : POLLIN) | (c.out.empty() ? 0 : POLLOUT);
      fds.push_back({c.fd.get(), events, 0});
    }
    // No timeout: only the pipe or a socket wakes the thread. EINTR retries; any other error ends
    // run.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) {
      char drain[256];
      // Empties the pipe so that many wake-ups cost one pass.
      while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
      }
      deliverEvents();
    }
    for (size_t i = 0; i < clients_.size(); ++i) {
      Client& c = clients_[i];
      const short revents = fds[i + 2].revents;
      if (!c.peerDone && (revents & (POLLIN | POLLHUP | POLLERR))) readFrom(c);
      if (!c.closed && !c.out.empty()) flush(c);
      // A client that has finished sending is closed once its output is flushed. POLLERR closes at
      // once; POLLHUP closes only after EOF was read, so input that arrived before the hangup is
      // still answered.
      if (c.peerDone && c.out.empty()) c.closed = true;
      if ((revents & POLLERR) || (c.peerDone && (revents & POLLHUP))) c.closed = true;
    }
    std::erase_if(clients_, [](const Client& c) { return c.closed; });
    if (fds[0].revents & POLLIN) acceptClients();
  }
}

void BusServer::acceptClients() {
  while (true) {
    // Accepts until accept4 fails, normally with EAGAIN on the non-blocking listener.
    UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    // The unused fd closes at the end of this iteration.
    if (clients_.size() >= kMaxClients) continue;  // closed at once: the client sees EOF
    Client c;
    c.fd = std::move(fd);
    clients_.push_back(std::move(c));
  }
}

void BusServer::readFrom(Client& client) {
  // One recv per wake-up, so a large request arrives over several passes.
  char chunk[kReadChunk];
  const ssize_t n = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
  if (n == 0) {
    client.peerDone = true;
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) client.closed = true;
    return;
  }
  client.in.append(chunk, static_cast<size_t>(n));
  size_t start = 0;
  // Handles each complete line and stops early if an answer closed the client through output
  // overflow.
  while (!client.closed) {
    const size_t end = client.in.find('\n', start);
    if (end == std::string::npos) break;
    std::string_view line(client.in.data() + start, end - start);
    start = end + 1;
    // The first line end after an overlong fragment ends that line; its tail gets no answer.
    if (client.discarding) {
      client.discarding = false;
      continue;
    }
    // Accepts CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > maxLineBytes_) {
      send(client, Failure("request line longer than " + std::to_string(maxLineBytes_) + " bytes"));
    } else if (!line.empty()) {
      send(client, handle(client, line));
    }
  }
  // Keeps only the unfinished tail for the next recv.
  client.in.erase(0, start);
  // Example: with maxLineBytes_ 1000 and a 1500-byte fragment with no newline, the client gets one
  // failure, the buffer is cleared and bytes up to the next '\n' are dropped. Later overlong
  // fragments of the same line send nothing more.
  if (client.in.size() > maxLineBytes_) {
    // Keep the connection: answer once, then drop everything up to the next line end.
    if (!client.discarding)
      send(client, Failure("request line longer than " + std::to_string(maxLineBytes_) + " bytes"));
    client.discarding = true;
    client.in.clear();
  }
}

void BusServer::send(Client& client, const std::string& line) {
  // An empty line is the answer to watch; nothing is queued.
  if (line.empty() || client.closed) return;
  client.out += line;
  // A client that does not read its answers is closed once its queue exceeds kMaxPendingOutput.
  if (client.out.size() > kMaxPendingOutput) client.closed = true;
}

void BusServer::flush(Client& client) {
  while (!client.out.empty()) {
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error rather than a signal. After a partial send
    // only the bytes sent are erased.
    const ssize_t n =
        ::send(client.fd.get(), client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      client.closed = true;
      return;
    }
    client.out.erase(0, static_cast<size_t>(n));
  }
}

void BusServer::deliverEvents() {
  // Swapping under the lock keeps post from waiting while the lines are built and queued.
  std::vector<SimBus::Event> events;
  {
    std::lock_guard lock(mailbox_->mutex);
    events.swap(mailbox_->events);
  }
  for (SimBus::Event event : events) {
    const std::string line =
        Dump(json{{"event", event == SimBus::Event::Arrival ? "arrival" : "removal"}});
    for (Client& c : clients_)
      if (c.watching) send(c, line);
  }
}

// Returns the answer line ("" for watch, which answers with events only).
std::string BusServer::handle(Client& client, std::string_view line) {
  // Parses without throwing; invalid JSON comes back as a discarded value.
  const json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return Failure("malformed request: not a JSON object");
  const std::string* op = StringField(request, "op");
  if (!op) return Failure("request without \"op\"");

  if (*op == "enumerate") {
    json interfaces = json::array();
    for (const HidInterfaceInfo& info : bus_.enumerate()) interfaces.push_back(InterfaceJson(info));
    return Dump(json{{"ok", true}, {"interfaces", std::move(interfaces)}});
  }
  if (*op == "watch") {
    client.watching = true;
    // The client gets no ok line, only event lines from now on; only closing the connection ends
    // them.
    return {};
  }
  const std::string* path = StringField(request, "path");
  if (*op == "set_feature") {
    const std::string* data = StringField(request, "data");
    if (!path || !data) return Failure("set_feature needs \"path\" and \"data\"");
    const std::optional<std::vector<uint8_t>> report = HexDecode(*data);
    // Invalid hexadecimal, an empty report and one over kMaxReportBytes are all refused before the
    // bus sees them.
    if (!report || report->empty() || report->size() > kMaxReportBytes)
      return Failure("\"data\" must be 1 to 4096 bytes as hexadecimal digits");
    if (!bus_.setFeature(*path, *report)) return Failure(bus_.lastError());
    return Dump(json{{"ok", true}});
  }
  if (*op == "get_feature") {
    const auto length = request.find("length");
    if (!path || length == request.end() || !length->is_number_integer())
      return Failure("get_feature needs \"path\" and \"length\"");
    // is_number_integer has already excluded values such as 2.5; the range check then limits the
    // buffer to 1 to 4096 bytes.
    const int64_t n = length->get<int64_t>();
    if (n < 1 || n > static_cast<int64_t>(kMaxReportBytes))
      return Failure("\"length\" must be 1 to 4096");
    // Zero-filled to the requested length; the whole buffer is encoded in the answer after
    // getFeature fills it.
    std::vector<uint8_t> report(static_cast<size_t>(n), 0);
    if (!bus_.getFeature(*path, report)) return Failure(bus_.lastError());
    return Dump(json{{"ok", true}, {"data", HexEncode(report)}});
  }
  return Failure("unknown op \"" + *op + "\"");
}

}  // namespace praxor::sim
