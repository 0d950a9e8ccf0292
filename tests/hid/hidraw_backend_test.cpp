/*
 * Tests HidrawBackend against a sysfs tree and a device directory built under the temp directory,
 * so enumerate() runs without hardware. FakeSysfs writes the files the backend reads (uevent,
 * report_descriptor, bcdDevice, serial) and the class/hidraw links. Each test builds the tree,
 * constructs a backend from tree.sys() and tree.dev(), and checks the listed interfaces. An
 * optional open callback replaces the open call so tests can force EACCES. Failed transfers leave
 * their reason in lastError().
 */
#include "hid/hidraw_backend.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "hid/descriptors.h"
#include "hid/hid_transport.h"
#include "platform/trace.h"

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::VendorDescriptor;

// Creates missing parent directories first. The temporary ofstream writes the text and closes at
// the end of the statement.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Values FakeSysfs writes for one USB HID interface. By default this is node hidraw0 on port 1-2,
// described by VendorDescriptor(8).
struct UsbBoard {
  std::string node = "hidraw0";
  std::string port = "1-2";  // the usb_device's kernel name
  // Bus, vendor and product fields, parsed into vendorId and productId. The first test shows
  // 0003:00001234:0000ABCD giving 0x1234 and 0xABCD.
  std::string hidId = "0003:00007C3D:00008616";
  // Read as hex into versionNumber, so "0617" gives 0x0617.
  std::string bcdDevice = "0102";
  std::string uniq = "0001A2";  // HID_UNIQ
  std::string usbSerial;        // the usb_device's serial file ("" = none)
  std::vector<uint8_t> descriptor = VendorDescriptor(8);
};

UsbBoard Usb(std::string node, std::string port) {
  UsbBoard board;
  board.node = std::move(node);
  board.port = std::move(port);
  return board;
}

// A sysfs tree laid out as the kernel lays it out for a USB HID interface:
//   devices/.../usb1/<port>/<port>:1.0/0003:VID:PID.000N/hidraw/hidrawN
// with class/hidraw/hidrawN linking to it, and a regular file standing in for /dev/hidrawN.
class FakeSysfs {
 public:
  // The process ID plus a counter gives each tree its own root, so trees in one process or in
  // parallel test processes do not collide. Anything left under that name by an earlier run is
  // removed first.
  FakeSysfs() {
    root_ = fs::temp_directory_path() /
            ("praxor-hidraw-test-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
    fs::remove_all(root_);
    fs::create_directories(sys() / "class" / "hidraw");
    fs::create_directories(dev());
  }
  // Removes the whole tree, including its device directory.
  ~FakeSysfs() { fs::remove_all(root_); }

  fs::path sys() const { return root_ / "sys"; }
  fs::path dev() const { return root_ / "dev"; }

  // Lays out usb1/<port> with bcdDevice and, if given, a serial file, then the interface directory
  // <port>:1.0. Under that directory addHid places the HID device, whose uevent carries the port
  // in HID_PHYS and the uniq value in HID_UNIQ.
  void addUsb(const UsbBoard& board) {
    const fs::path usbDevice = sys() / "devices/pci0000:00/0000:00:14.0/usb1" / board.port;
    WriteFile(usbDevice / "bcdDevice", board.bcdDevice + "\n");
    if (!board.usbSerial.empty()) WriteFile(usbDevice / "serial", board.usbSerial + "\n");
    const fs::path usbInterface = usbDevice / (board.port + ":1.0");
    WriteFile(usbInterface / "bInterfaceNumber", "00\n");
    addHid(usbInterface, board.node,
           "DRIVER=hid-generic\nHID_ID=" + board.hidId + "\nHID_NAME=Praxor Board\nHID_PHYS=usb-" +
               board.port + "/input0\nHID_UNIQ=" + board.uniq + "\n",
           board.descriptor);
  }

  // Creates the HID device directory with its uevent and report_descriptor, then hidraw/<node>
  // beneath it. It adds the class/hidraw/<node> link and an empty file for the node under dev().
  void addHid(const fs::path& parent, const std::string& node, const std::string& uevent,
              const std::vector<uint8_t>& descriptor) {
    const fs::path hidDevice = parent / ("0003:7C3D:8616." + node);
    WriteFile(hidDevice / "uevent", uevent);
    WriteFile(hidDevice / "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
    const fs::path classDevice = hidDevice / "hidraw" / node;
    fs::create_directories(classDevice);
    // From hidraw/<node>, "../.." resolves to the HID device directory, which holds the uevent and
    // descriptor.
    fs::create_directory_symlink("../..", classDevice / "device");
    fs::create_directory_symlink(classDevice, sys() / "class" / "hidraw" / node);
    WriteFile(dev() / node, "");
  }

 private:
  // Shared by all trees in the process, so every new tree gets a fresh number.
  static inline int next_ = 0;
  fs::path root_;
};

class HidrawBackendTest : public ::testing::Test {
 protected:
  HidrawBackendTest() { TraceLog::instance().setFile(std::nullopt); }
  FakeSysfs tree;
};

// hidraw10 is added first but listed second. The order goes by node number, neither by string
// order nor by creation order.
TEST_F(HidrawBackendTest, EnumeratesIdsReleaseDescriptorAndPortInNodeOrder) {
  UsbBoard later = Usb("hidraw10", "1-4");
  later.bcdDevice = "0617";
  later.uniq = "B";
  tree.addUsb(later);
  UsbBoard earlier = Usb("hidraw2", "1-2.3");
  earlier.hidId = "0003:00001234:0000ABCD";
  tree.addUsb(earlier);
  HidrawBackend backend(tree.sys(), tree.dev());
  const auto interfaces = backend.enumerate();
  ASSERT_EQ(interfaces.size(), 2u);
  const HidInterfaceInfo& first = interfaces[0];
  EXPECT_EQ(first.path, (tree.dev() / "hidraw2").string());
  EXPECT_EQ(first.vendorId, 0x1234);
  EXPECT_EQ(first.productId, 0xABCD);
  EXPECT_EQ(first.versionNumber, 0x0102);
  // The instance name is the USB interface name <port>:1.0, followed by "serial" and the HID_UNIQ
  // value.
  EXPECT_EQ(first.instanceName, "1-2.3:1.0 serial 0001A2");
  EXPECT_EQ(first.reportDescriptor, VendorDescriptor(8));
  EXPECT_EQ(first.accessError, "");
  EXPECT_EQ(interfaces[1].path, (tree.dev() / "hidraw10").string());
  EXPECT_EQ(interfaces[1].versionNumber, 0x0617);
  EXPECT_EQ(interfaces[1].instanceName, "1-4:1.0 serial B");
}

// With HID_UNIQ empty, the serial comes from the USB device's serial file. With neither present,
// the instance name is the interface name alone.
TEST_F(HidrawBackendTest, SerialComesFromTheUsbDeviceWhenHidHasNone) {
  UsbBoard withUsbSerial = Usb("hidraw0", "1-2");
  withUsbSerial.uniq = "";
  withUsbSerial.usbSerial = "XYZ";
  tree.addUsb(withUsbSerial);
  UsbBoard withoutSerial = Usb("hidraw1", "1-3");
  withoutSerial.uniq = "";
  tree.addUsb(withoutSerial);
  const auto interfaces = HidrawBackend(tree.sys(), tree.dev()).enumerate();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].instanceName, "1-2:1.0 serial XYZ");
  EXPECT_EQ(interfaces[1].instanceName, "1-3:1.0");
}

// A device not under any USB device has no bcdDevice, so its versionNumber is 0. Its instance name
// is HID_PHYS as it stands.
TEST_F(HidrawBackendTest, NonUsbDeviceHasNoReleaseAndItsPhysicalPath) {
  tree.addHid(tree.sys() / "devices/virtual/misc/uhid", "hidraw0",
              "HID_ID=0005:00007C3D:00008616\nHID_PHYS=aa:bb:cc:dd:ee:ff\nHID_UNIQ=\n",
              VendorDescriptor(8));
  const auto interfaces = HidrawBackend(tree.sys(), tree.dev()).enumerate();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].versionNumber, 0);
  EXPECT_EQ(interfaces[0].instanceName, "aa:bb:cc:dd:ee:ff");
}

// An unparseable HID_ID, a vendor ID wider than 16 bits, a class entry with no device link and a
// class entry named "other" are each skipped. Only hidraw3 is listed.
TEST_F(HidrawBackendTest, SkipsEntriesItCannotIdentify) {
  UsbBoard garbled = Usb("hidraw0", "1-1");
  garbled.hidId = "0003:nonsense";
  tree.addUsb(garbled);
  UsbBoard wideVid = Usb("hidraw1", "1-2");
  wideVid.hidId = "0003:00010000:00008616";
  tree.addUsb(wideVid);
  fs::create_directories(tree.sys() / "class/hidraw/hidraw2");  // no device link
  fs::create_directories(tree.sys() / "class/hidraw/other");
  tree.addUsb(Usb("hidraw3", "1-3"));
  const auto interfaces = HidrawBackend(tree.sys(), tree.dev()).enumerate();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].path, (tree.dev() / "hidraw3").string());
}

// A missing class/hidraw directory gives an empty list rather than an error.
TEST_F(HidrawBackendTest, NoHidrawClassMeansNoInterfaces) {
  EXPECT_TRUE(HidrawBackend(tree.sys() / "missing", tree.dev()).enumerate().empty());
}

// Tests run as root, where file modes deny nothing, so the refusal is played by the open call.
TEST_F(HidrawBackendTest, PermissionDeniedNamesTheUdevRuleAndDiscoverySaysSo) {
  tree.addUsb(Usb("hidraw0", "1-2"));
  std::vector<int> flagsTried;
  // The callback records the access mode of each attempt and fails every one with EACCES. The
  // recorded modes show read-write is tried first, then read-only.
  HidrawBackend backend(tree.sys(), tree.dev(), [&](const char*, int flags) {
    flagsTried.push_back(flags & O_ACCMODE);
    errno = EACCES;
    return -1;
  });
  const auto interfaces = backend.enumerate();
  ASSERT_EQ(interfaces.size(), 1u);
  const std::string node = (tree.dev() / "hidraw0").string();
  // The access error names the node and the udev rules file.
  EXPECT_THAT(interfaces[0].accessError, HasSubstr("permission denied on " + node));
  EXPECT_THAT(interfaces[0].accessError, HasSubstr("data/udev/70-praxor-isp.rules"));
  EXPECT_EQ(flagsTried, (std::vector<int>{O_RDWR, O_RDONLY}));

  // A transport over this backend fails its search and reports the denial. A later setFeature
  // fails with the same reason in lastError().
  HidTransport hid(backend);
  EXPECT_EQ(hid.FindHidDevice(0x7C3D, 0x8616), kHidFindFailed);
  EXPECT_TRUE(hid.lastSearchDeniedAccess());
  EXPECT_FALSE(backend.setFeature(node, std::vector<uint8_t>(9)));
  EXPECT_THAT(backend.lastError(), HasSubstr("permission denied on " + node));
}

TEST_F(HidrawBackendTest, ReadOnlyNodeIsUsableAndTransfersGoOnToTheDevice) {
  tree.addUsb(Usb("hidraw0", "1-2"));
  // Only read-write opens are refused, so the read-only retry opens the node and enumerate()
  // records no access error.
  HidrawBackend backend(tree.sys(), tree.dev(), [](const char* path, int flags) {
    if ((flags & O_ACCMODE) == O_RDWR) {
      errno = EACCES;
      return -1;
    }
    return ::open(path, flags | O_CLOEXEC);
  });
  const auto interfaces = backend.enumerate();
  ASSERT_EQ(interfaces.size(), 1u);
  EXPECT_EQ(interfaces[0].accessError, "");
  // The stand-in node is a plain file, so the feature-report request itself is what fails.
  std::vector<uint8_t> report(9);
  EXPECT_FALSE(backend.getFeature(interfaces[0].path, report));
  EXPECT_THAT(backend.lastError(), HasSubstr("fetching a feature report from"));
}

// The tree has no hidraw9, so the open fails. lastError() gives the path together with the
// system's text for ENOENT.
TEST_F(HidrawBackendTest, VanishedNodeFailsTheTransferWithItsReason) {
  HidrawBackend backend(tree.sys(), tree.dev());
  const std::string node = (tree.dev() / "hidraw9").string();
  EXPECT_FALSE(backend.setFeature(node, std::vector<uint8_t>(9)));
  EXPECT_EQ(backend.lastError(), "cannot open " + node + ": No such file or directory");
}

// The message is about the size rather than the open, so sizes are checked before the node is
// opened. 4097 bytes is refused for a fetch and 0 bytes for a send.
TEST_F(HidrawBackendTest, RefusesReportsOutsideOneToFourKilobytes) {
  HidrawBackend backend(tree.sys(), tree.dev());
  std::vector<uint8_t> huge(4097);
  EXPECT_FALSE(backend.getFeature("/dev/hidraw0", huge));
  EXPECT_EQ(backend.lastError(), "feature report of 4097 bytes not fetched");
  EXPECT_FALSE(backend.setFeature("/dev/hidraw0", {}));
  EXPECT_EQ(backend.lastError(), "feature report of 0 bytes not sent");
}

}  // namespace
}  // namespace praxor
