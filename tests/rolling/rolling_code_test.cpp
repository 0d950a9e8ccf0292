/*
 * Checks the rolling code kept in an INI file's [Rolling Code] section: where its field lies in
 * the flash image for each core kind, the check made at load time, and writing one value. It also
 * covers reserving values for several devices, advancing Count in the file afterwards, and the
 * hexadecimal text written back. A Fixture fills the flash with one byte and writes the INI beside
 * it, as a load would leave them. A refused INI reaches the user as the single kRollingIniQuestion
 * message, while a Count that cannot be saved or reserved gets its own text.
 */
#include "rolling/rolling_code.h"

#include <gtest/gtest.h>

#include "image/scratch_dir.h"
#include "rolling/rolling_values.h"

namespace praxor {
namespace {

using testing::ScratchDir;

constexpr int kKmfGroup = 0;      // core kind 0
constexpr int kWordGroup = 9;     // core kind 1, fill FF
constexpr int kWordGroup00 = 13;  // core kind 1, fill 00
constexpr int kByteGroup = 16;    // core kind 2

// The section header ends in CRLF like the key lines the cases pass in.
std::string Ini(std::string_view keys) {
  return "[Rolling Code]\r\n" + std::string(keys);
}

// An image as a load leaves it: filled with `fill`, its INI file beside it.
struct Fixture {
  ScratchDir dir;
  FirmwareImage image;
  RecordingMessageSink messages;

  Fixture(std::string_view ini, uint8_t fill) {
    image.flash.fill(fill);
    // The functions under test find the INI only through rollingIniPath.
    image.rollingIniPath = dir.write("fw.INI", ini).string();
  }
};

TEST(RollingCellLayout, FollowsTheCoreKind) {
  // Address 0x10, 2 words, 3 bytes. Core kind 0 takes 16-bit words at byte 2 × 0x10 = 0x20, 4
  // bytes; kind 1 takes 32-bit words from byte 0x10, 8 bytes; kind 2 takes the 3 bytes from 0x10.
  // Digits are twice the bytes, with one cell per word or byte.
  const RollingCodeSpec spec{0x10, 2, 3, "", ""};
  struct Case {
    int group;
    int64_t first, bytes, digits, cells, cellDigits;
    uint8_t placeholder;
  };
  const Case cases[] = {
      {kKmfGroup, 0x20, 4, 8, 2, 4, 0x00},
      {kWordGroup, 0x10, 8, 16, 2, 8, 0xFF},
      {kWordGroup00, 0x10, 8, 16, 2, 8, 0x00},
      {kByteGroup, 0x10, 3, 6, 3, 2, 0xFF},
  };
  for (const Case& c : cases) {
    const RollingCellLayout layout = GetRollingCellLayout(spec, c.group);
    EXPECT_EQ(layout.firstByte, c.first) << c.group;
    EXPECT_EQ(layout.fieldBytes, c.bytes) << c.group;
    EXPECT_EQ(layout.digitCount, c.digits) << c.group;
    EXPECT_EQ(layout.cellCount, c.cells) << c.group;
    EXPECT_EQ(layout.cellDigits, c.cellDigits) << c.group;
    EXPECT_EQ(layout.placeholder, c.placeholder) << c.group;
  }
}

struct CheckCase {
  std::string_view name;
  int group;
  std::string ini;
  uint8_t fill;
  bool accepted;
};

TEST(CheckRollingIni, AcceptsOnlyAFieldThatHoldsPlaceholdersAndFitsTheValue) {
  // A field must hold only its placeholder bytes, Count and Step must fit its digits, a kind 2
  // field may reach 8 bytes but not 9, and the field must lie within the flash; e.g. Count 0000FFF
  // has 7 digits for a 3-byte field of 6.
  const CheckCase cases[] = {
      {"KMF field of zeros", kKmfGroup, Ini("Address=0x10\r\nWord_Length=2\r\nCount=0A1B2C3D\r\n"),
       0x00, true},
      {"KMF field not zero", kKmfGroup, Ini("Address=0x10\r\nWord_Length=2\r\n"), 0xFF, false},
      {"32-bit field of fill bytes", kWordGroup, Ini("Address=16\r\nWord_Length=2\r\n"), 0xFF,
       true},
      {"32-bit group 13 wants 00", kWordGroup00, Ini("Address=16\r\nWord_Length=2\r\n"), 0xFF,
       false},
      {"byte field of FF", kByteGroup, Ini("Address=0x100\r\nByte_Length=3\r\nCount=0000FF\r\n"),
       0xFF, true},
      {"Count longer than the field", kByteGroup, Ini("Byte_Length=3\r\nCount=0000FFF\r\n"), 0xFF,
       false},
      {"Step longer than the field", kByteGroup, Ini("Byte_Length=1\r\nStep=001\r\n"), 0xFF, false},
      {"empty field, empty Count", kKmfGroup, Ini("Word_Length=0\r\n"), 0xFF, true},
      {"empty field, a Count", kKmfGroup, Ini("Word_Length=0\r\nCount=1\r\n"), 0xFF, false},
      {"9 bytes for core kind 0", kKmfGroup, Ini("Word_Length=5\r\n"), 0x00, false},
      {"12 bytes for core kind 1", kWordGroup, Ini("Word_Length=3\r\n"), 0xFF, false},
      {"9 bytes for core kind 2", kByteGroup, Ini("Byte_Length=9\r\n"), 0xFF, false},
      {"8 bytes for core kind 2", kByteGroup, Ini("Byte_Length=8\r\n"), 0xFF, true},
      {"negative length", kByteGroup, Ini("Byte_Length=-1\r\n"), 0xFF, false},
      {"field past the flash", kByteGroup, Ini("Address=0x3FFFF\r\nByte_Length=2\r\n"), 0xFF,
       false},
      {"negative address", kByteGroup, Ini("Address=-1\r\nByte_Length=1\r\n"), 0xFF, false},
  };
  for (const CheckCase& c : cases) {
    Fixture f(c.ini, c.fill);
    EXPECT_EQ(CheckRollingIni(f.image, c.group, f.messages), c.accepted) << c.name;
    // A refusal sends exactly one question message, and an acceptance sends none.
    const std::vector<std::string> expected =
        c.accepted ? std::vector<std::string>{}
                   : std::vector<std::string>{std::string(kRollingIniQuestion)};
    EXPECT_EQ(f.messages.texts(), expected) << c.name;
  }
}

TEST(CheckRollingIni, NoIniFileMeansNoRollingCodeAndNoMessage) {
  FirmwareImage image;
  RecordingMessageSink messages;
  ScratchDir dir;
  // The INI is absent, which means no rolling code rather than a fault to report.
  image.rollingIniPath = (dir / "none.INI").string();
  EXPECT_FALSE(CheckRollingIni(image, kKmfGroup, messages));
  EXPECT_TRUE(messages.messages.empty());
}

TEST(ApplyRollingValue, LaysTheCountIntoTheImageLeastSignificantByteFirst) {
  struct Case {
    std::string_view name;
    int group;
    std::string ini;
    uint32_t at;
    std::vector<uint8_t> bytes;  // from `at`; the byte after them stays as filled
  };
  // Count 0A1B2C3D at word 0x10 lands at byte 0x20 as 3D 2C 1B 0A; Count 123 in a two-word field
  // at word 1 is padded to 00000123 and written at byte 2 as 23 01 00 00.
  const Case cases[] = {
      {"core 0 at word 0x10",
       kKmfGroup,
       Ini("Address=0x10\r\nWord_Length=2\r\nCount=0A1B2C3D\r\n"),
       0x20,
       {0x3D, 0x2C, 0x1B, 0x0A}},
      {"short Count padded with zeros",
       kKmfGroup,
       Ini("Address=1\r\nWord_Length=2\r\nCount=123\r\n"),
       2,
       {0x23, 0x01, 0x00, 0x00}},
      {"core 1 two words",
       kWordGroup,
       Ini("Address=0x100\r\nWord_Length=2\r\nCount=0102030405060708\r\n"),
       0x100,
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"core 2 three bytes",
       kByteGroup,
       Ini("Address=0x100\r\nByte_Length=3\r\nCount=00abCD\r\n"),
       0x100,
       {0xCD, 0xAB, 0x00}},
  };
  for (const Case& c : cases) {
    Fixture f(c.ini, 0x5A);
    ASSERT_TRUE(ApplyRollingValue(f.image, c.group, f.messages)) << c.name;
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
      EXPECT_EQ(f.image.flash[c.at + i], c.bytes[i]) << c.name << " byte " << i;
    // The bytes just after and just before the field keep the 0x5A fill.
    EXPECT_EQ(f.image.flash[c.at + c.bytes.size()], 0x5A) << c.name;
    EXPECT_EQ(f.image.flash[c.at - 1], 0x5A) << c.name;
  }
}

TEST(ApplyRollingValue, RefusesACountThatGivesNoSoundValue) {
  // Count 10000 has five digits for a one-word field of four, and five words are more than core
  // kind 0 accepts.
  const std::pair<std::string_view, std::string> cases[] = {
      {"empty Count", Ini("Word_Length=1\r\n")},
      {"not hexadecimal", Ini("Word_Length=1\r\nCount=12G4\r\n")},
      {"grown past its digits", Ini("Word_Length=1\r\nCount=10000\r\nStep=0001\r\n")},
      {"Step not hexadecimal", Ini("Word_Length=1\r\nCount=0001\r\nStep=-1\r\n")},
      {"field too wide", Ini("Word_Length=5\r\nCount=1\r\n")},
  };
  for (const auto& [name, ini] : cases) {
    Fixture f(ini, 0x00);
    EXPECT_FALSE(ApplyRollingValue(f.image, kKmfGroup, f.messages)) << name;
    EXPECT_EQ(f.messages.texts(), std::vector<std::string>{std::string(kRollingIniQuestion)})
        << name;
    // A refused value leaves the image untouched.
    EXPECT_EQ(f.image.flash[0], 0x00) << name;
  }
  Fixture f("", 0x00);
  // The INI is removed after the fixture wrote it, as if deleted between load and write.
  std::filesystem::remove(f.image.rollingIniPath);
  EXPECT_FALSE(ApplyRollingValue(f.image, kKmfGroup, f.messages));  // deleted since the load
}

TEST(ReserveRollingValues, GivesEveryDeviceOfARunItsOwnValue) {
  // Count 0x00FE with Step 0x10 gives 0xFE, 0x10E and 0x11E for three devices; each is written as
  // two bytes at 0x10, low byte first.
  Fixture f(Ini("Address=0x10\r\nByte_Length=2\r\nCount=00FE\r\nStep=0010\r\n"), 0xFF);
  const std::optional<RollingAllocation> run =
      ReserveRollingValues(f.image, kByteGroup, 3, f.messages);
  ASSERT_TRUE(run);
  const uint64_t expected[] = {0x00FE, 0x010E, 0x011E};
  for (int32_t device = 0; device < 3; ++device) {
    EXPECT_EQ(run->valueFor(device), expected[device]);
    ASSERT_TRUE(run->place(f.image, device));
    EXPECT_EQ(f.image.flash[0x10] | f.image.flash[0x11] << 8, int(expected[device]));
  }
  // Device 3 is outside the run of three, so the image keeps the last value placed.
  EXPECT_FALSE(run->place(f.image, 3));  // never a value that was not reserved
  EXPECT_EQ(f.image.flash[0x10] | f.image.flash[0x11] << 8, 0x011E);
}

TEST(ReserveRollingValues, RefusesARunWhoseLastValueWouldNotFit) {
  // FFFE and FFFF fit four digits, but a third value, FFFE + 2 = 10000, does not.
  Fixture f(Ini("Word_Length=1\r\nCount=FFFE\r\nStep=1\r\n"), 0x00);
  EXPECT_TRUE(ReserveRollingValues(f.image, kKmfGroup, 2, f.messages));
  EXPECT_FALSE(ReserveRollingValues(f.image, kKmfGroup, 3, f.messages));
  EXPECT_EQ(f.messages.texts(),
            std::vector<std::string>{"The rolling code has no room for 3 values: Count FFFE plus 2 "
                                     "steps of 1 needs more than 4 hexadecimal digits."});
  // Eight bytes allow 16 digits: FFFFFFFFFFFFFFF0 + 8 fits, but + 16 would wrap past 64 bits.
  Fixture wide(Ini("Byte_Length=8\r\nCount=FFFFFFFFFFFFFFF0\r\nStep=8\r\n"), 0xFF);
  EXPECT_TRUE(ReserveRollingValues(wide.image, kByteGroup, 2, wide.messages));
  EXPECT_FALSE(ReserveRollingValues(wide.image, kByteGroup, 3, wide.messages));  // would wrap
}

struct StepCase {
  std::string_view name;
  std::string model;
  std::string ini;
  int32_t handedOut;
  std::string after;
};

TEST(StepRollingValue, AdvancesCountByStepOncePerValueHandedOut) {
  // Count grows by Step times the values handed out, e.g. 0x10 + 3 × 3 = 0x19. It is written back
  // in lower case padded to the field's digits, so 0xFF + 1 becomes 000100. A Count that outgrows
  // its digits keeps them. An empty Step still rewrites Count padded, to 8 digits for MCU-B01's
  // one 32-bit word. With no field or no value handed out, the file stays as it was.
  const StepCase cases[] = {
      {"lower-case, padded", "MCU-A32", Ini("Byte_Length=3\r\nCount=0000FF\r\nStep=000001\r\n"), 1,
       Ini("Byte_Length=3\r\nCount=000100\r\nStep=000001\r\n")},
      {"three devices", "MCU-A32", Ini("Byte_Length=2\r\nCount=0010\r\nStep=0003\r\n"), 3,
       Ini("Byte_Length=2\r\nCount=0019\r\nStep=0003\r\n")},
      {"grows past its digits", "MCU-A01", Ini("Word_Length=1\r\nCount=FFFF\r\nStep=0001\r\n"), 1,
       Ini("Word_Length=1\r\nCount=10000\r\nStep=0001\r\n")},
      {"empty Step adds nothing", "MCU-B01", Ini("Word_Length=1\r\nCount=A\r\n"), 1,
       Ini("Word_Length=1\r\nCount=0000000a\r\n")},
      {"no field, nothing written", "MCU-A01", Ini("Word_Length=0\r\n"), 1,
       Ini("Word_Length=0\r\n")},
      {"no value handed out", "MCU-A32", Ini("Byte_Length=1\r\nCount=01\r\nStep=01\r\n"), 0,
       Ini("Byte_Length=1\r\nCount=01\r\nStep=01\r\n")},
  };
  for (const StepCase& c : cases) {
    ScratchDir dir;
    RecordingMessageSink messages;
    const std::string path = dir.write("fw.INI", c.ini);
    EXPECT_TRUE(StepRollingValue(path, c.model, c.handedOut, messages)) << c.name;
    EXPECT_EQ(dir.read("fw.INI"), c.after) << c.name;
    EXPECT_TRUE(messages.messages.empty()) << c.name;
  }
}

TEST(StepRollingValue, ACountGrownPastItsDigitsIsRefusedAtTheNextLoad) {
  Fixture f(Ini("Word_Length=1\r\nCount=FFFF\r\nStep=0001\r\n"), 0x00);
  ASSERT_TRUE(CheckRollingIni(f.image, kKmfGroup, f.messages));
  ASSERT_TRUE(ApplyRollingValue(f.image, kKmfGroup, f.messages));
  ASSERT_TRUE(StepRollingValue(f.image.rollingIniPath, "MCU-A01", 1, f.messages));
  // The flash is filled again as a fresh load would leave it, so only the INI carries over.
  f.image.flash.fill(0x00);  // the next start loads the file again
  // Count 10000 no longer fits four digits, so both the check and the write refuse.
  EXPECT_FALSE(CheckRollingIni(f.image, kKmfGroup, f.messages));
  EXPECT_FALSE(ApplyRollingValue(f.image, kKmfGroup, f.messages));
  EXPECT_EQ(f.messages.texts(), std::vector<std::string>(2, std::string(kRollingIniQuestion)));
}

TEST(StepRollingValue, TellsTheUserWhenTheValueCannotBeSaved) {
  ScratchDir dir;
  RecordingMessageSink messages;
  const std::string missing = (dir / "gone/fw.INI").string();
  EXPECT_FALSE(StepRollingValue(missing, "MCU-A01", 1, messages));
  const std::string bad = dir.write("bad.INI", Ini("Word_Length=1\r\nCount=zz\r\n"));
  EXPECT_FALSE(StepRollingValue(bad, "MCU-A01", 1, messages));
  // A missing file and a Count that is no hexadecimal number each give a message that starts the
  // same way and ends with its cause.
  EXPECT_EQ(messages.texts(),
            (std::vector<std::string>{
                "The next rolling code value could not be saved: cannot read " + missing +
                    ": No such file or directory",
                "The next rolling code value could not be saved: Count \"zz\" is no hexadecimal "
                "number of 16 digits or fewer"}));
}

TEST(FormatRollingValue, PadsLowerCaseDigitsAndKeepsExtraOnes) {
  // Width is a minimum: digits are lower case, padded with zeros and never cut, and zero with
  // width 0 still writes one digit.
  EXPECT_EQ(FormatRollingValue(0x100, 6), "000100");
  EXPECT_EQ(FormatRollingValue(0xABCDEF, 4), "abcdef");
  EXPECT_EQ(FormatRollingValue(0, 0), "0");
  EXPECT_EQ(FormatRollingValue(UINT64_MAX, 16), "ffffffffffffffff");
}

}  // namespace
}  // namespace praxor
