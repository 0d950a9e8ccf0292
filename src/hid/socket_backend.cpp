/*
 * Talks to the virtual HID bus over a Unix stream socket. Each public call builds one JSON request
 * line; exchange opens a fresh connection, writes the line and reads back one answer line, with
 * sending and receiving under a single deadline. OkAnswer checks the common "ok"/"error" envelope
 * before the Read* helpers pull typed fields out of the answer. Every failure ends in fail, which
 * stores a message prefixed with the socket path in lastError_ and returns false, so bool methods
 * can return its result directly.
 */
#include "hid/socket_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "hid/hex_bytes.h"
#include "hid/unique_fd.h"

namespace praxor {
namespace {

using json = nlohmann::json;
using std::chrono::steady_clock;

// Milliseconds left until deadline, rounded up; 0 once it has passed.
int RemainingMs(steady_clock::time_point deadline) {
  const auto left = deadline - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return 0;
  // Rounded up so a fraction of a millisecond still waits: 1.2 ms left becomes 2, and 0.3 ms
  // becomes 1 rather than a 0 that WaitFor would take as timed out.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for `events` on fd until deadline: 1 ready, 0 timed out, -1 error.
int WaitFor(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    // The remaining time is taken afresh on each pass, so a retry after EINTR shares the one
    // deadline instead of restarting it.
    const int ms = RemainingMs(deadline);
    if (ms == 0) return 0;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, ms);
    if (rc < 0 && errno == EINTR) continue;
    // A non-EINTR failure returns -1 with errno still set for the caller's message. Any positive
    // count, including error or hang-up events, counts as ready, and the send or recv that follows
    // reports what happened.
    if (rc <= 0) return rc;
    return 1;
  }
}

// Compact output (indent -1) with non-ASCII text left as is; the trailing newline ends the request
// line the bus reads.
std::string Line(const json& request) {
  // Paths come from the bus itself, but a replaced byte is still better than an exception.
  return request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The answer as an object whose "ok" is true; otherwise std::nullopt and *error says why.
std::optional<json> OkAnswer(const std::string& line, const char* op, std::string* error) {
  // Parsing without exceptions yields a discarded value on bad text instead of throwing.
  json answer = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded() || !answer.is_object()) {
    *error = std::string("malformed answer to ") + op + ": not a JSON object";
    return std::nullopt;
  }
  const auto ok = answer.find("ok");
  if (ok == answer.end() || !ok->is_boolean()) {
    *error = std::string("malformed answer to ") + op + ": no \"ok\"";
    return std::nullopt;
  }
  // An explicit false is the bus refusing the request; its "error" string, when present, is passed
  // on.
  if (!ok->get<bool>()) {
    const auto text = answer.find("error");
    *error = std::string(op) + " refused: " +
             (text != answer.end() && text->is_string() ? text->get<std::string>() : "no reason");
    return std::nullopt;
  }
  // The whole object is returned so each caller can read its own fields from it.
  return answer;
}

bool ReadString(const json& object, const char* key, std::string* out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

bool ReadUint16(const json& object, const char* key, uint16_t* out) {
  const auto it = object.find(key);
  // is_number_integer accepts signed and unsigned integers but not 1.0; the range check then
  // refuses values such as -1 or 65536.
  if (it == object.end() || !it->is_number_integer()) return false;
  const auto value = it->get<int64_t>();
  if (value < 0 || value > 0xFFFF) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

bool ReadHex(const json& object, const char* key, std::vector<uint8_t>* out) {
  std::string text;
  if (!ReadString(object, key, &text)) return false;
  // A string that is not valid hex counts the same as a missing key.
  auto bytes = HexDecode(text);
  if (!bytes) return false;
  *out = std::move(*bytes);
  return true;
}

// One entry of an enumerate answer; the name of the first bad field in *bad otherwise.
std::optional<HidInterfaceInfo> ReadInterface(const json& entry, std::string* bad) {
  HidInterfaceInfo info;
  // Fields are checked in this order and only the first failure is named. An empty path is refused
  // like a missing one.
  if (!entry.is_object())
    *bad = "entry";
  else if (!ReadString(entry, "path", &info.path) || info.path.empty())
    *bad = "path";
  else if (!ReadUint16(entry, "vid", &info.vendorId))
    *bad = "vid";
  else if (!ReadUint16(entry, "pid", &info.productId))
    *bad = "pid";
  else if (!ReadUint16(entry, "release", &info.versionNumber))
    *bad = "release";
  else if (!ReadString(entry, "instance", &info.instanceName))
    *bad = "instance";
  else if (!ReadHex(entry, "descriptor", &info.reportDescriptor))
    *bad = "descriptor";
  else
    return info;
  return std::nullopt;
}

std::optional<std::vector<HidInterfaceInfo>> ReadInterfaces(const json& answer,
                                                            std::string* error) {
  const auto list = answer.find("interfaces");
  if (list == answer.end() || !list->is_array()) {
    *error = "malformed answer to enumerate: no \"interfaces\" list";
    return std::nullopt;
  }
  std::vector<HidInterfaceInfo> interfaces;
  // One bad entry rejects the whole answer, so a caller never gets a partly read list. An empty
  // array is a valid answer with no interfaces. The index in the message counts from 0.
  for (size_t i = 0; i < list->size(); ++i) {
    std::string bad;
    auto info = ReadInterface((*list)[i], &bad);
    if (!info) {
      *error = "malformed answer to enumerate: interface " + std::to_string(i) +
               " has no valid \"" + bad + "\"";
      return std::nullopt;
    }
    interfaces.push_back(std::move(*info));
  }
  return interfaces;
}

}  // namespace

SocketBackend::SocketBackend(std::string socketPath, std::chrono::milliseconds timeout,
                             size_t maxAnswerBytes)
    : socketPath_(std::move(socketPath)), timeout_(timeout), maxAnswerBytes_(maxAnswerBytes) {}

bool SocketBackend::fail(std::string text) {
  // Returning false lets bool methods write return fail(...).
  lastError_ = "virtual HID bus " + socketPath_ + ": " + text;
  return false;
}

std::optional<std::string> SocketBackend::exchange(const std::string& request) {
  // One deadline, taken before connecting, covers both sending the request and reading the answer.
  const auto deadline = steady_clock::now() + timeout_;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its terminating zero byte must fit sun_path. address was zeroed, so copying
  // size() bytes leaves the terminator in place.
  if (socketPath_.empty() || socketPath_.size() >= sizeof(address.sun_path)) {
    fail("socket path must be 1 to " + std::to_string(sizeof(address.sun_path) - 1) + " bytes");
    return std::nullopt;
  }
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    fail(std::string("cannot create a socket: ") + std::strerror(errno));
    return std::nullopt;
  }
  // A blocking connect to a Unix socket whose queue is full waits; the send timeout bounds it.
  const auto ms = std::max<std::chrono::milliseconds::rep>(timeout_.count(), 1);
  // Clamped to at least 1 ms because a zero send timeout means no limit at all. For example, 1500
  // ms becomes 1 s and 500000 µs.
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    fail(std::string("cannot connect: ") + std::strerror(errno));
    return std::nullopt;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);

  // The socket was made non-blocking just above, so send and recv return EAGAIN instead of waiting
  // past the deadline, and the loops go back to WaitFor. The timeout text uses the clamped
  // milliseconds.
  const std::string timedOut = "no answer within " + std::to_string(ms) + " ms";
  for (size_t sent = 0; sent < request.size();) {
    const int ready = WaitFor(fd.get(), POLLOUT, deadline);
    if (ready <= 0) {
      fail(ready == 0 ? timedOut : std::string("poll failed: ") + std::strerror(errno));
      return std::nullopt;
    }
    // send may take only part of the request; sent advances until all of it is out. MSG_NOSIGNAL
    // turns a closed peer into an EPIPE error instead of a SIGPIPE.
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      fail(std::string("cannot send the request: ") + std::strerror(errno));
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }

  std::string answer;
  char chunk[4096];
  for (;;) {
    const int ready = WaitFor(fd.get(), POLLIN, deadline);
    if (ready <= 0) {
      fail(ready == 0 ? timedOut : std::string("poll failed: ") + std::strerror(errno));
      return std::nullopt;
    }
    const ssize_t n = ::recv(fd.get(), chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      fail(std::string("cannot read the answer: ") + std::strerror(errno));
      return std::nullopt;
    }
    // The bus closing before a newline counts as failure, even when some bytes were already
    // received.
    if (n == 0) {
      fail("connection closed without an answer");
      return std::nullopt;
    }
    // Only the bytes before the first newline are kept; the newline itself and anything after it
    // in the same chunk are dropped.
    char* end = std::find(chunk, chunk + n, '\n');
    answer.append(chunk, end);
    // Checked after each append, so at most one chunk beyond the limit is ever held. With 1 MiB
    // allowed, a line without a newline fails once it passes 1,048,576 bytes.
    if (answer.size() > maxAnswerBytes_) {
      fail("answer longer than " + std::to_string(maxAnswerBytes_) + " bytes");
      return std::nullopt;
    }
    // A newline in this chunk ends the answer; otherwise the next chunk is awaited under the same
    // deadline.
    if (end != chunk + n) return answer;
  }
}

std::vector<HidInterfaceInfo> SocketBackend::enumerate() {
  // An unreachable bus and a malformed answer both return an empty list, like a bus with no
  // interfaces. The cause is recorded through fail.
  const auto line = exchange(Line({{"op", "enumerate"}}));
  if (!line) return {};
  try {
    std::string error;
    const auto answer = OkAnswer(*line, "enumerate", &error);
    // error is filled by whichever step failed: OkAnswer, or ReadInterfaces once the envelope was
    // fine.
    auto interfaces = answer ? ReadInterfaces(*answer, &error) : std::nullopt;
    if (!interfaces) {
      fail(error);
      return {};
    }
    return std::move(*interfaces);
  } catch (const json::exception& e) {
    // Every access above is checked first; this only keeps a library surprise inside.
    fail(std::string("malformed answer to enumerate: ") + e.what());
    return {};
  }
}

bool SocketBackend::setFeature(const std::string& path, std::span<const uint8_t> report) {
  // The report travels as a hex string in "data"; a plain ok answer is all that is needed.
  const auto line =
      exchange(Line({{"op", "set_feature"}, {"path", path}, {"data", HexEncode(report)}}));
  if (!line) return false;
  try {
    std::string error;
    return OkAnswer(*line, "set_feature", &error) ? true : fail(error);
  } catch (const json::exception& e) {
    return fail(std::string("malformed answer to set_feature: ") + e.what());
  }
}

bool SocketBackend::getFeature(const std::string& path, std::span<uint8_t> report) {
  // The request asks for exactly report.size() bytes, and the answer has to match that length.
  const auto line =
      exchange(Line({{"op", "get_feature"}, {"path", path}, {"length", report.size()}}));
  if (!line) return false;
  try {
    std::string error;
    const auto answer = OkAnswer(*line, "get_feature", &error);
    if (!answer) return fail(error);
    std::vector<uint8_t> data;
    if (!ReadHex(*answer, "data", &data))
      return fail("malformed answer to get_feature: no valid \"data\"");
    // On a length mismatch report is left as it was; bytes are copied only after this check
    // passes.
    if (data.size() != report.size())
      return fail("get_feature answered " + std::to_string(data.size()) + " bytes, " +
                  std::to_string(report.size()) + " asked");
    std::copy(data.begin(), data.end(), report.begin());
    return true;
  } catch (const json::exception& e) {
    return fail(std::string("malformed answer to get_feature: ") + e.what());
  }
}

}  // namespace praxor
