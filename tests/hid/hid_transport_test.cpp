/*
 * Exercises HidTransport over a FakeHidBackend. A search (FindHidDevice or TMR_Find_HID)
 * enumerates the backend and judges each interface by vendor and product ID, report length and
 * report ID. It fills a table of at most kHidTableSize entries, and later transfers and name
 * lookups address that table by index. Each test first sets backend.interfaces, then searches,
 * then inspects the table, lastCandidates() and the transfers the fake recorded.
 * SetReportPayloadLength changes the length a search expects, so it has to be called before the
 * search.
 */
#include "hid/hid_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "hid/descriptors.h"
#include "hid/fake_hid_backend.h"
#include "platform/trace.h"

namespace praxor {
namespace {

using ::testing::ElementsAre;
using testing::FakeHidBackend;
using testing::VendorDescriptor;
using Bytes = std::vector<uint8_t>;
using Transfer = FakeHidBackend::Transfer;

// Every Board gets these IDs unless a test passes others, and the searches look for this pair.
constexpr uint16_t kVid = 0x7C3D;
constexpr uint16_t kPid = 0x8616;

// The version defaults to 0x0102. The instance name is fixed, and GetHidDeviceName later hands it
// back.
HidInterfaceInfo Board(std::string path, Bytes descriptor, uint16_t version = 0x0102,
                       uint16_t vid = kVid, uint16_t pid = kPid) {
  HidInterfaceInfo info;
  info.path = std::move(path);
  info.vendorId = vid;
  info.productId = pid;
  info.versionNumber = version;
  info.instanceName = "1-2:1.0 serial 0001";
  info.reportDescriptor = std::move(descriptor);
  return info;
}

// Buttons only: a 9-byte feature report without any feature value capability.
Bytes ButtonsOnlyDescriptor() {
  return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x19, 0x01, 0x29,
          0x40, 0x75, 0x01, 0x96, 0x40, 0x00, 0xB1, 0x02, 0xC0};
}

class HidTransportTest : public ::testing::Test {
 protected:
  // Clears TraceLog's file before each test.
  HidTransportTest() { TraceLog::instance().setFile(std::nullopt); }

  FakeHidBackend backend;
  // Declared after backend, so the backend already exists when the transport is constructed from
  // it.
  HidTransport hid{backend};
};

// One interface, the payload length the transport is told to expect, and whether the search should
// accept that interface.
struct AcceptCase {
  const char* name;
  Bytes descriptor;
  int32_t payloadLength;
  bool accepted;
};

// The names count the report-ID byte, so VendorDescriptor(8) with payload length 8 is the
// nine-byte report. A numbered report, a malformed descriptor and a report longer than the buffer
// are refused. A descriptor with no feature value capability at all is accepted.
const AcceptCase kAcceptCases[] = {
    {"nine_byte_report_when_nine_expected", VendorDescriptor(8), 8, true},
    {"sixty_five_byte_report_when_sixty_five_expected", VendorDescriptor(64), 64, true},
    {"sixty_five_byte_report_when_nine_expected", VendorDescriptor(64), 8, false},
    {"nine_byte_report_when_sixty_five_expected", VendorDescriptor(8), 64, false},
    {"first_feature_value_numbered_5", VendorDescriptor(8, 5), 8, false},
    {"no_feature_value_capability_at_all", ButtonsOnlyDescriptor(), 8, true},
    {"malformed_descriptor", {0xA1, 0x01}, 8, false},
    {"feature_report_longer_than_the_buffer", VendorDescriptor(5000), 5000, false},
};

class Acceptance : public HidTransportTest, public ::testing::WithParamInterface<AcceptCase> {};

// The version number is taken even from a refused interface, so it is 0x0617 in every row. An
// accepted candidate has an empty reason; a refused one says why it was refused.
TEST_P(Acceptance, ByReportLengthAndReportIdKeepingTheVersionEitherWay) {
  const AcceptCase& c = GetParam();
  backend.interfaces = {Board("/dev/hidraw0", c.descriptor, 0x0617)};
  hid.SetReportPayloadLength(c.payloadLength);
  EXPECT_EQ(hid.FindHidDevice(kVid, kPid), c.accepted ? 0 : kHidFindFailed);
  EXPECT_EQ(hid.GetHidDeviceCount(), c.accepted ? 1 : 0);
  EXPECT_EQ(hid.GetLastVersionNumber(), 0x0617);
  ASSERT_EQ(hid.lastCandidates().size(), 1u);
  EXPECT_EQ(hid.lastCandidates()[0].accepted, c.accepted);
  EXPECT_EQ(hid.lastCandidates()[0].reason.empty(), c.accepted) << hid.lastCandidates()[0].reason;
}

// The row names become the test names, so they must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Interfaces, Acceptance, ::testing::ValuesIn(kAcceptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the product ID differs, so nothing matches. Three enumerations show that all three
// interface classes are tried before the search fails, and the version stays 0 because no
// interface matched.
TEST_F(HidTransportTest, NothingFoundSearchesAllThreeClassesAndFails) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8), 0x0100, kVid, 0x1111)};
  EXPECT_EQ(hid.FindHidDevice(kVid, kPid), kHidFindFailed);
  EXPECT_EQ(hid.GetHidDeviceCount(), 0);
  EXPECT_EQ(backend.enumerations, 3);
  EXPECT_EQ(hid.GetLastVersionNumber(), 0) << "no interface matched";
}

// Under the default payload length the 8-byte interface is accepted and the 64-byte one refused.
// The version number still comes from the last interface whose IDs matched, which is the refused
// one.
TEST_F(HidTransportTest, RejectedInterfaceStillLeavesItsVersionNumber) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8), 0x0101),
                        Board("/dev/hidraw1", VendorDescriptor(64), 0x0202)};
  EXPECT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  EXPECT_EQ(hid.GetHidDeviceCount(), 1);
  EXPECT_EQ(hid.GetLastVersionNumber(), 0x0202) << "the last matching one, though refused";
}

// The Mouse class keeps only the mouse interface, although the vendor interface would also
// qualify. Keyboard finds nothing. The Hid class takes both, since the mouse also carries an
// acceptable feature report.
TEST_F(HidTransportTest, MouseAndKeyboardClassesHoldOnlyThoseCollections) {
  // A mouse that also offers an unnumbered 8-byte vendor feature report.
  const Bytes mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x06, 0x00, 0xFF,
                       0x09, 0x02, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xC0};
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8)), Board("/dev/hidraw1", mouse)};
  EXPECT_EQ(hid.TMR_Find_HID(kVid, kPid, HidInterfaceClass::Mouse), 0);
  ASSERT_EQ(hid.GetHidDeviceCount(), 1);
  EXPECT_STREQ(hid.table().entries[0].path, "/dev/hidraw1");
  EXPECT_EQ(hid.TMR_Find_HID(kVid, kPid, HidInterfaceClass::Keyboard), kHidFindFailed);
  EXPECT_EQ(hid.TMR_Find_HID(kVid, kPid, HidInterfaceClass::Hid), 0);
  EXPECT_EQ(hid.GetHidDeviceCount(), 2);
}

// Entries keep enumeration order and their ordinals. A transfer at index 0 goes to the first
// entry's path even though 0 is passed for both IDs.
TEST_F(HidTransportTest, CompositeDeviceFillsTheTableInEnumerationOrderAndUsesEntryZero) {
  backend.interfaces = {Board("/dev/hidraw4", VendorDescriptor(8)),
                        Board("/dev/hidraw7", VendorDescriptor(8))};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  ASSERT_EQ(hid.GetHidDeviceCount(), 2);
  EXPECT_EQ(hid.table().entries[1].ordinal, 1);
  EXPECT_EQ(hid.table().entries[1].attributes.versionNumber, 0x0102);
  EXPECT_TRUE(hid.SetFeatureReport(0, 0, Bytes{0x01}, 0));
  EXPECT_EQ(backend.transfers.at(0).path, "/dev/hidraw4");
}

// A payload length of 64 gives a 65-byte report. Byte 0 is report ID 0, bytes 1 to 8 carry the
// payload, and the remaining 56 bytes stay zero.
TEST_F(HidTransportTest, PadsAShortPayloadWithZerosBehindReportIdZero) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(64))};
  hid.SetReportPayloadLength(64);
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  ASSERT_TRUE(hid.SetFeatureReport(kVid, kPid, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 0));
  Bytes expected(65, 0);
  std::iota(expected.begin() + 1, expected.begin() + 9, 1);
  EXPECT_EQ(backend.transfers.at(0), (Transfer{Transfer::Set, "/dev/hidraw0", expected}));
}

// Under the default 8-byte payload length, a 64-byte payload is cut to its first eight bytes,
// placed behind report ID 0.
TEST_F(HidTransportTest, CutsALongPayloadToTheReport) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8))};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  Bytes payload(64);
  std::iota(payload.begin(), payload.end(), 1);
  ASSERT_TRUE(hid.SetFeatureReport(kVid, kPid, payload, 0));
  EXPECT_THAT(backend.transfers.at(0).report, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
}

// The fetch asks for 9 bytes, the entry's report length, whatever the size of out. The report-ID
// byte is dropped, and only the 8 payload bytes land at the front of out, so its other 56 bytes
// keep 0xEE.
TEST_F(HidTransportTest, FetchCopiesThePayloadAndLeavesTheRestOfOutAlone) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8))};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  backend.answers["/dev/hidraw0"].push_back({0, 11, 12, 13, 14, 15, 16, 17, 18});
  Bytes out(64, 0xEE);
  ASSERT_TRUE(hid.GetFeatureReport(kVid, kPid, out, 0));
  EXPECT_EQ(backend.transfers.at(0).report.size(), 9u) << "a report of the entry's length";
  Bytes expected(64, 0xEE);
  std::iota(expected.begin(), expected.begin() + 8, 11);
  EXPECT_EQ(out, expected);
}

// failTransfers makes both backend calls return false, and the fetch must not write into out.
TEST_F(HidTransportTest, FailedTransfersReportFalseAndLeaveOutUntouched) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8))};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  backend.failTransfers = true;
  Bytes out(8, 0xEE);
  EXPECT_FALSE(hid.SetFeatureReport(kVid, kPid, Bytes{1}, 0));
  EXPECT_FALSE(hid.GetFeatureReport(kVid, kPid, out, 0));
  EXPECT_EQ(out, Bytes(8, 0xEE));
}

TEST_F(HidTransportTest, IndexOutsideTheTableTransfersNothing) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8))};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  Bytes out(8, 0xEE);
  char name[kHidNameSize] = "untouched";
  // -1, 1 (one past the single entry) and kHidTableSize all lie outside a one-entry table. Each
  // call must fail without touching the backend or the name buffer.
  for (int32_t index : {-1, 1, kHidTableSize}) {
    EXPECT_FALSE(hid.SetFeatureReport(kVid, kPid, Bytes{1}, index));
    EXPECT_FALSE(hid.GetFeatureReport(kVid, kPid, out, index));
    EXPECT_FALSE(hid.GetHidDeviceName(name, index));
  }
  EXPECT_TRUE(backend.transfers.empty());
  EXPECT_STREQ(name, "untouched");
  // Index 0 does exist, and the name it copies is the Board's instance name.
  ASSERT_TRUE(hid.GetHidDeviceName(name, 0));
  EXPECT_STREQ(name, "1-2:1.0 serial 0001");
}

// A failed search also empties the table, so index 0 from the earlier search no longer transfers.
TEST_F(HidTransportTest, ANewSearchReplacesTheTable) {
  backend.interfaces = {Board("/dev/hidraw0", VendorDescriptor(8))};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  backend.interfaces.clear();
  EXPECT_EQ(hid.FindHidDevice(kVid, kPid), kHidFindFailed);
  EXPECT_EQ(hid.GetHidDeviceCount(), 0);
  EXPECT_FALSE(hid.SetFeatureReport(kVid, kPid, Bytes{1}, 0));
}

// With twelve qualifying interfaces, entries 0 to 9 keep enumeration order and ordinals. The last
// candidate records why the remaining ones were ignored.
TEST_F(HidTransportTest, KeepsTheFirstTenOfMoreQualifyingInterfaces) {
  for (int i = 0; i < 12; ++i)
    backend.interfaces.push_back(Board("/dev/hidraw" + std::to_string(i), VendorDescriptor(8)));
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  ASSERT_EQ(hid.GetHidDeviceCount(), kHidTableSize);
  EXPECT_STREQ(hid.table().entries[9].path, "/dev/hidraw9");
  EXPECT_EQ(hid.table().entries[9].ordinal, 9);
  EXPECT_EQ(hid.lastCandidates().back().reason, "more than 10 interfaces: ignored");
}

// A name of kHidNameSize - 1 characters still fits next to its terminating null. One more
// character, in the path or in the instance name, gets that interface skipped, so only the third
// interface enters the table.
TEST_F(HidTransportTest, SkipsAPathOrInstanceNameThatDoesNotFitItsField) {
  const std::string longest(kHidNameSize - 1, 'p');
  HidInterfaceInfo longPath = Board(longest + "x", VendorDescriptor(8));
  HidInterfaceInfo longName = Board("/dev/hidraw1", VendorDescriptor(8));
  longName.instanceName = longest + "x";
  HidInterfaceInfo fits = Board(longest, VendorDescriptor(8));
  fits.instanceName = longest;
  backend.interfaces = {longPath, longName, fits};
  ASSERT_EQ(hid.FindHidDevice(kVid, kPid), 0);
  ASSERT_EQ(hid.GetHidDeviceCount(), 1);
  EXPECT_EQ(hid.table().entries[0].path, longest);
  EXPECT_EQ(hid.GetHidDeviceName(0), longest);
}

// The backend's accessError makes the interface unusable. The search fails and remembers that
// access was denied, the candidate's reason is the backend's own text, and the version number is
// not taken.
TEST_F(HidTransportTest, DeniedAccessIsRememberedAndReported) {
  HidInterfaceInfo locked = Board("/dev/hidraw0", VendorDescriptor(8), 0x0555);
  locked.accessError = "permission denied on /dev/hidraw0";
  backend.interfaces = {locked};
  EXPECT_EQ(hid.FindHidDevice(kVid, kPid), kHidFindFailed);
  EXPECT_TRUE(hid.lastSearchDeniedAccess());
  ASSERT_EQ(hid.lastCandidates().size(), 1u);
  EXPECT_EQ(hid.lastCandidates()[0].reason, "permission denied on /dev/hidraw0");
  EXPECT_EQ(hid.GetLastVersionNumber(), 0) << "a node that cannot be opened matches nothing";
}

// expectedReportLength adds the report-ID byte to the payload length. At the int32_t maximum the
// result is held at that maximum instead of wrapping.
TEST_F(HidTransportTest, HugePayloadLengthDoesNotWrapTheExpectedLength) {
  hid.SetReportPayloadLength(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(hid.expectedReportLength(), std::numeric_limits<int32_t>::max());
}

// Even with a payload length of -1, an interface whose only report is an input report is refused.
TEST_F(HidTransportTest, InterfaceWithoutFeatureReportIsNeverAccepted) {
  const Bytes inputOnly = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                           0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0};
  backend.interfaces = {Board("/dev/hidraw0", inputOnly)};
  hid.SetReportPayloadLength(-1);
  EXPECT_EQ(hid.FindHidDevice(kVid, kPid), kHidFindFailed);
}

struct InstanceCase {
  const char* path;
  const char* instance;
};

// The instance name is the text between the second and third '#'. For "a#b#c" there is no third
// '#', so "c" is kept whole. For "a#bc" there is no second '#', so the text after the first one is
// kept. With no '#' at all the whole path is returned.
TEST(InstanceNameFromWindowsPath, TakesTheTextBetweenTheSecondAndThirdHash) {
  const InstanceCase cases[] = {
      {R"(\\?\hid#vid_7c3d&pid_8616#7&2b1c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
       "7&2b1c&0&0000"},
      {R"(\\?\hid#vid_7c3d&pid_8616&mi_01#8&1a&0&0000#{4d1e55b2})", "8&1a&0&0000"},
      {"a#b#c", "c"},      // no third '#': the rest is kept
      {"a#bc", "bc"},      // no second '#': that step keeps the text
      {"plain", "plain"},  // no '#' at all
      {"a#b##c", ""},      // empty instance segment
      {"", ""},
  };
  for (const InstanceCase& c : cases)
    EXPECT_EQ(InstanceNameFromWindowsPath(c.path), c.instance) << c.path;
}

}  // namespace
}  // namespace praxor
