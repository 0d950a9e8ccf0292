/*
 * Lists hidraw nodes from sysfs and issues feature-report ioctls on their device nodes.
 * enumerate() collects hidrawN entries and sorts them by N. readInterface() then builds a
 * HidInterfaceInfo for each from its uevent and report descriptor, adds the bcdDevice and serial
 * files of the USB device above it when there is one, and probes whether the node opens.
 * setFeature() and getFeature() each open the node through openNode(), issue one ioctl and store
 * any failure text in lastError_ through fail(). Every open goes through the replaceable open_
 * function.
 */
#include "hid/hidraw_backend.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>

#include "hid/hid_device_table.h"
#include "hid/unique_fd.h"

namespace praxor {
namespace fs = std::filesystem;
namespace {

// The kernel keeps report descriptors below 4 KiB; anything larger is not a sysfs file we know.
constexpr size_t kMaxSysfsFileBytes = 64 * 1024;
// sysfs nests a HID device a few levels below its USB device; bound the walk up.
constexpr int kMaxLevelsToUsbDevice = 8;

// Returns nullopt only when the file cannot be opened. At most kMaxSysfsFileBytes are read, and
// gcount trims the buffer to what arrived, so an empty file gives "".
std::optional<std::string> ReadSysfsFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxSysfsFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// A missing file reads as "". Trailing line ends are dropped so the value can be parsed or shown
// as is.
std::string ReadSysfsText(const fs::path& file) {
  std::string text = ReadSysfsFile(file).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Each line is split at its first '='. Lines without one are skipped, a last line without a
// newline still counts, and emplace keeps the first value of a repeated key.
std::map<std::string, std::string> ParseUevent(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos)
      values.emplace(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  return values;
}

// The whole text must be hex digits: empty text, a "0x" prefix, trailing characters or a value too
// large for 32 bits all give nullopt.
std::optional<uint32_t> ParseHex(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct HidId {
  uint16_t vendorId;
  uint16_t productId;
};

// HID_ID=0003:00007C3D:00008616 (bus, vendor, product).
std::optional<HidId> ParseHidId(const std::string& text) {
  // Vendor is the text between the first two colons and product is everything after the second, so
  // an extra field makes the product fail to parse. A value above 0xFFFF is refused rather than
  // truncated.
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const auto vendor = ParseHex(std::string_view(text).substr(first + 1, second - first - 1));
  const auto product = ParseHex(std::string_view(text).substr(second + 1));
  if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  return HidId{static_cast<uint16_t>(*vendor), static_cast<uint16_t>(*product)};
}

// hidraw<N> -> N.
std::optional<unsigned> NodeNumber(const std::string& name) {
  constexpr std::string_view kPrefix = "hidraw";
  // The name must be "hidraw" followed only by decimal digits: "hidraw" alone fails the size test
  // and "hidraw3x" fails the end check.
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0)
    return std::nullopt;
  unsigned number = 0;
  const char* begin = name.data() + kPrefix.size();
  const char* end = name.data() + name.size();
  const auto [stop, ec] = std::from_chars(begin, end, number);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return number;
}

bool IsUnder(const fs::path& dir, const fs::path& root) {
  // True only when dir lies strictly below root: root's components must all prefix dir's and dir
  // must have at least one more. The walk in FindUsbDevice therefore stops before reaching root
  // itself.
  const auto [rootEnd, dirIt] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
  return rootEnd == root.end() && dirIt != dir.end();
}

// The usb_device directory above a HID device (the one with a bcdDevice file), if there is one.
std::optional<fs::path> FindUsbDevice(const fs::path& hidDevice, const fs::path& sysfsRoot) {
  // Starts at the parent of the HID device and climbs at most kMaxLevelsToUsbDevice levels. A
  // filesystem error on the check counts as no file, and the climb goes on.
  fs::path dir = hidDevice.parent_path();
  for (int level = 0; level < kMaxLevelsToUsbDevice && IsUnder(dir, sysfsRoot); ++level) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "bcdDevice", ec)) return dir;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

int DefaultOpen(const char* path, int flags) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
  return ::open(path, flags | O_CLOEXEC);
}

}  // namespace

std::string HidrawOpenError(const std::string& node, int err) {
  // EACCES and EPERM both get the udev hint; any other errno gets its strerror text.
  if (err == EACCES || err == EPERM)
    return "permission denied on " + node + ": install " + kUdevRulesFile +
           " in /etc/udev/rules.d, then run 'udevadm control --reload' and plug the device in "
           "again";
  return "cannot open " + node + ": " + std::strerror(err);
}

HidrawBackend::HidrawBackend(fs::path sysfsRoot, fs::path devRoot, OpenFunction open)
    : sysfsRoot_(std::move(sysfsRoot)),
      devRoot_(std::move(devRoot)),
      open_(open ? std::move(open) : OpenFunction(DefaultOpen)) {}

std::vector<HidInterfaceInfo> HidrawBackend::enumerate() {
  std::vector<std::pair<unsigned, std::string>> nodes;
  std::error_code ec;
  // An iteration error ends the listing with the names collected so far instead of failing the
  // whole call.
  for (fs::directory_iterator it(sysfsRoot_ / "class" / "hidraw", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const auto number = NodeNumber(name)) nodes.emplace_back(*number, name);
  }
  // Pairs sort by number first, so hidraw10 follows hidraw9 rather than falling between hidraw1
  // and hidraw2 as a name sort would place it.
  std::sort(nodes.begin(), nodes.end());
  std::vector<HidInterfaceInfo> interfaces;
  // IsUnder compares components of canonical paths, so the root must be canonical too. If it
  // cannot be resolved, no interface is returned.
  const fs::path root = fs::canonical(sysfsRoot_, ec);
  if (ec) return interfaces;
  for (const auto& node : nodes) {
    if (auto info = readInterface(node.second, root)) interfaces.push_back(std::move(*info));
  }
  return interfaces;
}

std::optional<HidInterfaceInfo> HidrawBackend::readInterface(const std::string& name,
                                                             const fs::path& root) const {
  std::error_code ec;
  // canonical follows the device link into the device tree, where the parent directories lead up
  // toward the USB device.
  const fs::path hidDevice = fs::canonical(sysfsRoot_ / "class" / "hidraw" / name / "device", ec);
  if (ec) return std::nullopt;
  const auto uevent = ParseUevent(ReadSysfsFile(hidDevice / "uevent").value_or(""));
  const auto id = uevent.count("HID_ID") ? ParseHidId(uevent.at("HID_ID")) : std::nullopt;
  // A node without a parseable HID_ID is left out entirely rather than listed with an error.
  if (!id) return std::nullopt;

  HidInterfaceInfo info;
  info.path = (devRoot_ / name).string();
  info.vendorId = id->vendorId;
  info.productId = id->productId;
  // A missing descriptor gives an empty vector, which the report-descriptor parser refuses.
  const std::string descriptor = ReadSysfsFile(hidDevice / "report_descriptor").value_or("");
  info.reportDescriptor.assign(descriptor.begin(), descriptor.end());

  // The port path (the USB interface's kernel name, "1-2.3:1.0") and the serial number are
  // what tell two identical boards apart; other buses have only their physical path.
  const auto find = [&](const char* key) {
    const auto it = uevent.find(key);
    return it == uevent.end() ? std::string() : it->second;
  };
  std::string port = find("HID_PHYS");
  std::string serial = find("HID_UNIQ");
  if (const auto usbDevice = FindUsbDevice(hidDevice, root)) {
    // A bcdDevice that is not plain hex gives version 0.
    info.versionNumber =
        static_cast<uint16_t>(ParseHex(ReadSysfsText(*usbDevice / "bcdDevice")).value_or(0));
    const fs::path usbInterface = hidDevice.parent_path();
    // A parent with bInterfaceNumber is the USB interface, and its name carries port and interface
    // number. Otherwise the USB device's name is used.
    port = fs::is_regular_file(usbInterface / "bInterfaceNumber", ec)
               ? usbInterface.filename().string()
               : usbDevice->filename().string();
    if (serial.empty()) serial = ReadSysfsText(*usbDevice / "serial");
  }
  if (port.empty()) port = name;
  // Example: port "1-2.3:1.0" and serial "A1" give "1-2.3:1.0 serial A1". Without a serial the
  // port stands alone, and without any port the node name, such as "hidraw3", is used.
  info.instanceName = serial.empty() ? port : port + " serial " + serial;

  std::string error;
  // The probe only decides whether accessError is set; each transfer opens the node again.
  const UniqueFd probe(openNode(info.path, &error));
  if (!probe) info.accessError = error;
  return info;
}

int HidrawBackend::openNode(const std::string& node, std::string* error) const {
  // A node we may only read still takes feature-report ioctls, so read-only is a real fallback.
  for (int flags : {O_RDWR, O_RDONLY}) {
    int fd;
    do {
      fd = open_(node.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
  }
  *error = HidrawOpenError(node, errno);
  return -1;
}

// Returns false so callers can record the error and fail in one return statement.
bool HidrawBackend::fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

bool HidrawBackend::setFeature(const std::string& path, std::span<const uint8_t> report) {
  // The size check keeps the HIDIOCSFEATURE length between 1 and kHidBufferSize; an empty report
  // would have no report-ID byte.
  if (report.empty() || report.size() > kHidBufferSize)
    return fail("feature report of " + std::to_string(report.size()) + " bytes not sent");
  std::string error;
  const UniqueFd fd(openNode(path, &error));
  if (!fd) return fail(error);
  // Byte 0 of the copy is the report ID, placed there by the caller.
  std::vector<uint8_t> buffer(report.begin(), report.end());
  int rc;
  do {
    rc = ::ioctl(fd.get(), HIDIOCSFEATURE(buffer.size()), buffer.data());
  } while (rc < 0 && errno == EINTR);
  // After the EINTR retries, a negative rc is a real failure, and errno still holds its cause for
  // the message.
  if (rc < 0) return fail("sending a feature report to " + path + " failed: " + strerror(errno));
  return true;
}

bool HidrawBackend::getFeature(const std::string& path, std::span<uint8_t> report) {
  if (report.empty() || report.size() > kHidBufferSize)
    return fail("feature report of " + std::to_string(report.size()) + " bytes not fetched");
  std::string error;
  const UniqueFd fd(openNode(path, &error));
  if (!fd) return fail(error);
  // The kernel reads the report ID from byte 0 and fills in at most report.size() bytes.
  std::vector<uint8_t> buffer(report.size(), 0);
  // The caller's byte 0 selects the report; the rest of the buffer starts at zero.
  buffer[0] = report[0];
  int rc;
  do {
    rc = ::ioctl(fd.get(), HIDIOCGFEATURE(buffer.size()), buffer.data());
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail("fetching a feature report from " + path + " failed: " + strerror(errno));
  std::copy(buffer.begin(), buffer.end(), report.begin());  // a short report reads as zero-padded
  return true;
}

}  // namespace praxor
