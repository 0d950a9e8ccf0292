// The resource payload appended to an executable: round trip, replacement, the wide-text rule
// and every way a damaged payload is caught.
#include "platform/resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace praxor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Binary mode keeps NUL bytes and line endings exactly as they are in the file.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The common reflected CRC-32 (polynomial 0xEDB88320, inverted in and out), computed apart from
// the code under test so the trailers built below carry a right checksum.
uint32_t Crc32(std::string_view data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

class ResourcesTest : public ::testing::Test {
 protected:
  ResourcesTest() {
    char pattern[] = "/tmp/praxor-resources-XXXXXX";
    dir = ::mkdtemp(pattern);
    // The literal is split after \x7F so the E is not read as another hex digit, and the length 23
    // keeps the embedded NUL and the two bytes after it.
    Spill(base(), std::string("\x7F"
                              "ELF pretend program\0\x01\x02",
                              23));
  }
  ~ResourcesTest() override { fs::remove_all(dir); }
  fs::path base() const { return dir / "base"; }
  fs::path out() const { return dir / "out"; }

  ResourceSet sample() const {
    ResourceSet set;
    set.set(kResSettingsPackage, Bytes("PK zip bytes"));
    set.set(kResPassword, *EncodeResourceText("12345678"));
    set.set(kResCodeSecurity, {2});
    // An empty resource checks that zero-length records survive the round trip.
    set.set(kResFirmwareImage, {});
    return set;
  }

  fs::path dir;
};

TEST_F(ResourcesTest, PackedResourcesReadBackAndTheProgramPartStaysAsItWas) {
  std::string error;
  ASSERT_TRUE(WritePackedExecutable(base(), sample(), out(), &error)) << error;
  ResourceSet read;
  PayloadSpan span;
  ASSERT_TRUE(ReadResources(out(), &read, &error, &span)) << error;
  EXPECT_EQ(read.items(), sample().items());
  EXPECT_EQ(span.executableBytes, fs::file_size(base()));
  EXPECT_EQ(span.executableBytes + span.payloadBytes, fs::file_size(out()));
  // The packed file starts with the base program byte for byte; the payload only follows it.
  EXPECT_EQ(Slurp(out()).substr(0, span.executableBytes), Slurp(base()));
  EXPECT_NE(fs::status(out()).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(ResourceText(*read.find(kResPassword)), "12345678");
}

TEST_F(ResourcesTest, PackingAgainReplacesThePayloadInsteadOfStackingIt) {
  ASSERT_TRUE(WritePackedExecutable(base(), sample(), out(), nullptr));
  ResourceSet second;
  second.set(kResVid, *EncodeResourceText("1A2B"));
  // Source and destination are the same file; the old payload is dropped first, so the size grows
  // only by the new encoded payload.
  ASSERT_TRUE(WritePackedExecutable(out(), second, out(), nullptr));  // in place
  ResourceSet read;
  ASSERT_TRUE(ReadResources(out(), &read, nullptr));
  EXPECT_EQ(read.items(), second.items());
  EXPECT_EQ(fs::file_size(out()), fs::file_size(base()) + EncodeResourcePayload(second).size());
}

TEST_F(ResourcesTest, FilesWithoutAPayloadHaveNoResources) {
  for (const std::string& content :
       {std::string(), std::string("tiny"), Slurp(base()), std::string(200, 'P') + "PRXISPR"}) {
    Spill(out(), content);
    ResourceSet read;
    // Seeded so the check below shows that a file without payload clears what the set held.
    read.set(1, {1});
    std::string error;
    EXPECT_TRUE(ReadResources(out(), &read, &error));
    EXPECT_TRUE(read.empty());
  }
  std::string error;
  EXPECT_TRUE(LoadExecutableResources(&error).empty());  // this test program itself
  EXPECT_EQ(error, "");
}

TEST_F(ResourcesTest, ADamagedPayloadIsRefusedWithItsFault) {
  const std::string program = Slurp(base());
  const std::vector<uint8_t> good = EncodeResourcePayload(sample());
  // The encoded records without the trailer, from which the damaged files are rebuilt.
  const std::string payload(good.begin(), good.end() - kResourceTrailerBytes);
  // Builds the file from records and trailer fields; crc 0 means "the right one".
  auto file = [&](const std::string& records, uint32_t count, uint32_t length, uint32_t version,
                  uint32_t crc) {
    std::string trailer;
    // The trailer is written as count, length, checksum and version, each four bytes least
    // significant first, followed by the magic.
    for (uint32_t v : {count, length, crc ? crc : Crc32(records), version}) {
      for (int i = 0; i < 4; ++i) trailer.push_back(static_cast<char>(v >> (8 * i)));
    }
    return program + records + trailer + std::string(kResourceMagic);
  };
  const auto length = static_cast<uint32_t>(payload.size());
  const std::string twice = payload.substr(0, 8) + payload.substr(0, 8);  // empty record 4000
  // Keeps a record's first four bytes and gives it the length 0xFFFF, far past the 8-byte payload.
  const std::string overlong = payload.substr(0, 4) + std::string("\xFF\xFF\x00\x00", 4);
  struct Case {
    std::string bytes;
    const char* fault;
  };
  // A count of 5 for the 4 records leaves the fifth cut, a count of 3 leaves bytes over, and a
  // length 1000 bytes too large exceeds the file.
  const Case cases[] = {
      {file(payload, 4, length, 2, 0), "format version 2 is not the supported 1"},
      {file(payload, 4, length + 1000, 1, 0), "the payload length is larger than the file"},
      {file(payload, 4, length, 1, 0x1234), "checksum mismatch"},
      {file(payload, 5, length, 1, 0), "record 4 is cut"},
      {file(payload, 3, length, 1, 0), "bytes left over after the last record"},
      {file(overlong, 1, 8, 1, 0), "resource 4000 runs past the payload"},
      {file(twice, 2, static_cast<uint32_t>(twice.size()), 1, 0), "resource 4000 appears twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Spill(out(), c.bytes);
    ResourceSet read;
    std::string error;
    EXPECT_FALSE(ReadResources(out(), &read, &error));
    // The message names the file, then the single fault found.
    EXPECT_EQ(error, "The resources of " + out().string() + " are damaged: " + c.fault);
    EXPECT_TRUE(read.empty());
    // A damaged payload also blocks repacking and makes loading yield an empty set.
    EXPECT_FALSE(WritePackedExecutable(out(), sample(), dir / "repacked", &error));
    EXPECT_TRUE(LoadExecutableResources(&error, out()).empty());
  }
}

TEST_F(ResourcesTest, AMissingFileIsAnError) {
  ResourceSet read;
  std::string error;
  EXPECT_FALSE(ReadResources(dir / "missing", &read, &error));
  EXPECT_THAT(error, HasSubstr("Cannot read " + (dir / "missing").string()));
  EXPECT_FALSE(WritePackedExecutable(dir / "missing", sample(), out(), &error));
  // A failed pack leaves no output file behind.
  EXPECT_FALSE(fs::exists(out()));
}

TEST(ResourceText, ReadsAtMost518BytesUpToTheFirstNul) {
  // Builds UTF-16 code units least significant byte first, the form ResourceText reads.
  auto wide = [](std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
  };
  EXPECT_EQ(ResourceText(wide(u"7C3D")), "7C3D");
  EXPECT_EQ(ResourceText(wide(std::u16string(u"8616\0junk", 9))), "8616");
  EXPECT_EQ(ResourceText(std::vector<uint8_t>{}), "");
  EXPECT_EQ(ResourceText(std::vector<uint8_t>{'A', 0, 'B'}), "AB");  // an odd last byte reads as a character
  EXPECT_EQ(ResourceText(wide(u"MCU-\u00C4\u65E5")), "MCU-\u00C4\u65E5");
  // 518 bytes are 259 code units, so 300 x's read back as 259.
  EXPECT_EQ(ResourceText(wide(std::u16string(300, u'x'))), std::string(259, 'x'));
}

TEST(ResourceText, EncodingRefusesWhatWouldBeCut) {
  // Encoding gives UTF-16 least significant byte first with no terminator; 260 characters would
  // need 520 bytes and are refused rather than cut.
  EXPECT_EQ(EncodeResourceText("AB"), (std::vector<uint8_t>{'A', 0, 'B', 0}));
  EXPECT_TRUE(EncodeResourceText(std::string(259, 'x')).has_value());
  EXPECT_FALSE(EncodeResourceText(std::string(260, 'x')).has_value());
}

}  // namespace
}  // namespace praxor
