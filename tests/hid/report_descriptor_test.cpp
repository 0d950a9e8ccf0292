/*
 * Tests ParseReportDescriptor, which turns a HID report descriptor into capability counts, report
 * byte lengths, the first feature value report ID and the top-level application collections.
 * Otherwise it refuses the descriptor with a message naming the byte offset at fault. ParseCaps
 * compares every parsed field against a table of descriptors. ParseError checks the exact text of
 * each refusal, and also that a call without an error string still refuses. The last test feeds
 * each prefix of a boot mouse descriptor, each in an exactly sized buffer.
 */
#include "hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <memory>

#include "hid/descriptors.h"

namespace praxor {
namespace {

using testing::VendorDescriptor;
using Bytes = std::vector<uint8_t>;

// Joins two descriptors into one, for example a long item placed in front of a vendor descriptor.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the deep-nesting cases: 17 Push items, or 65 two-byte Collection items.
Bytes Repeat(const Bytes& item, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), item.begin(), item.end());
  return out;
}

// Expected parse results. Lengths include the report-ID byte, so VendorDescriptor(8) gives 9. The
// input and output lengths default to 0 because most rows declare neither report type.
struct CapsCase {
  const char* name;
  Bytes descriptor;
  uint16_t featureLength;
  uint16_t featureValueCaps;
  uint16_t featureButtonCaps;
  uint8_t firstValueReportId;
  std::vector<HidUsage> collections;
  uint16_t inputLength = 0;
  uint16_t outputLength = 0;
};

// Page and usage of the top-level collections the rows expect.
const HidUsage kVendor{0xFF00, 0x01};
const HidUsage kMouse{0x01, 0x02};
const HidUsage kKeyboard{0x01, 0x06};

// A boot mouse: three buttons, five bits of padding, X and Y; no feature report.
const Bytes kBootMouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
                          0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
                          0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05,
                          0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81,
                          0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// Worked lengths, from the rows' own comments: two numbered reports of 8 and 64 bytes give the
// longer one plus its ID, 65, with first value report ID 1. Three button bits plus five constant
// bits make one byte plus the ID, 2, with one button capability and no value capability.
const CapsCase kCapsCases[] = {
    {"eight_byte_vendor_feature", VendorDescriptor(8), 9, 1, 0, 0, {kVendor}},
    {"sixty_four_byte_vendor_feature", VendorDescriptor(64), 65, 1, 0, 0, {kVendor}},
    {"report_id_is_the_extra_byte", VendorDescriptor(8, 5), 9, 1, 0, 5, {kVendor}},
    {"longest_of_two_numbered_reports",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                    //
      0x85, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02,  // ID 1: 8 bytes
      0x85, 0x02, 0x09, 0x03, 0x75, 0x08, 0x95, 0x40, 0xB1, 0x02,  // ID 2: 64 bytes
      0xC0},
     65,
     2,
     0,
     1,
     {kVendor}},
    {"constant_padding_counts_in_length_but_is_no_capability",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                                //
      0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x75, 0x01, 0x95, 0x03, 0xB1, 0x02,  // 3 button bits
      0x75, 0x05, 0x95, 0x01, 0xB1, 0x01,                                      // 5 bits constant
      0xC0},
     2,
     0,
     1,
     0,
     {kVendor}},
    {"bits_round_up_to_whole_bytes",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x75, 0x04, 0x95, 0x03, 0xB1, 0x02,
      0xC0},
     3,
     1,
     0,
     0,
     {kVendor}},
    {"array_item_is_a_button_capability",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x19, 0x01, 0x29, 0x10, 0x75, 0x08, 0x95, 0x02,
      0xB1, 0x00, 0xC0},
     3,
     0,
     1,
     0,
     {kVendor}},
    {"each_usage_of_a_variable_item_is_a_value_capability",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x09,
      0x03, 0x09, 0x04, 0x75, 0x08, 0x95, 0x03, 0xB1, 0x02, 0xC0},
     4,
     3,
     0,
     0,
     {kVendor}},
    {"pop_restores_the_report_size",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x10, 0xA4,
      0x75, 0x01, 0xB4, 0x09, 0x02, 0x95, 0x04, 0xB1, 0x02, 0xC0},
     9,
     1,
     0,
     0,
     {kVendor}},
    {"long_item_is_skipped",
     Concat({0xFE, 0x02, 0x10, 0xAA, 0xBB}, VendorDescriptor(8)),
     9,
     1,
     0,
     0,
     {kVendor}},
    {"boot_mouse_has_input_only", kBootMouse, 0, 0, 0, 0, {kMouse}, 4, 0},
    {"keyboard_leds_are_an_output_report",
     {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x75,
      0x01, 0x95, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0xC0},
     0,
     0,
     0,
     0,
     {kKeyboard},
     0,
     2},
    {"extended_usage_carries_its_own_page",
     {0x0B, 0x06, 0x00, 0x01, 0x00, 0xA1, 0x01, 0xC0},
     0,
     0,
     0,
     0,
     {kKeyboard}},
    {"usage_page_after_the_usage_still_applies",
     {0x09, 0x02, 0x05, 0x01, 0xA1, 0x01, 0xC0},
     0,
     0,
     0,
     0,
     {kMouse}},
    {"every_top_level_application_collection_is_listed",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0},
     0,
     0,
     0,
     0,
     {kVendor, kMouse}},
    {"nested_application_collection_is_not_top_level",
     {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0, 0xC0},
     0,
     0,
     0,
     0,
     {kMouse}},
};

class ParseCaps : public ::testing::TestWithParam<CapsCase> {};

// topLevel must equal the first listed collection, or a default HidUsage when none is listed.
TEST_P(ParseCaps, GivesTheNumbersOfThePlatformParser) {
  const CapsCase& c = GetParam();
  std::string error;
  const auto caps = ParseReportDescriptor(c.descriptor, &error);
  ASSERT_TRUE(caps) << error;
  EXPECT_EQ(caps->featureReportByteLength, c.featureLength);
  EXPECT_EQ(caps->numberFeatureValueCaps, c.featureValueCaps);
  EXPECT_EQ(caps->numberFeatureButtonCaps, c.featureButtonCaps);
  EXPECT_EQ(caps->firstFeatureValueReportId, c.firstValueReportId);
  EXPECT_EQ(caps->inputReportByteLength, c.inputLength);
  EXPECT_EQ(caps->outputReportByteLength, c.outputLength);
  EXPECT_EQ(caps->topLevelCollections, c.collections);
  EXPECT_EQ(caps->topLevel, c.collections.empty() ? HidUsage{} : c.collections.front());
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ParseCaps, ::testing::ValuesIn(kCapsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  Bytes descriptor;
  const char* error;
};

// Offsets count from 0. A Push nested too deep fails at the 17th Push, byte 16. Sixty-five
// two-byte Collection items fail at the 65th, byte 128. An unnumbered item beside numbered ones is
// refused at that item's offset.
const ErrorCase kErrorCases[] = {
    {"empty", {}, "the report descriptor is empty"},
    {"short_item_cut_off",
     {0x09, 0x01, 0x06, 0x00},
     "report descriptor byte 2: item runs past the end of the descriptor"},
    {"long_item_cut_off",
     {0xFE, 0x05, 0x10, 0x01},
     "report descriptor byte 0: long item runs past the end of the descriptor"},
    {"long_item_header_cut_off",
     {0xFE, 0x05},
     "report descriptor byte 0: long item runs past the end of the descriptor"},
    {"report_id_zero", {0x85, 0x00}, "report descriptor byte 0: Report ID 0 is reserved"},
    {"report_id_above_255",
     {0x86, 0x00, 0x01},
     "report descriptor byte 0: Report ID 256 is above 255"},
    {"unnumbered_item_beside_numbered_ones",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0x85, 0x01,
      0xB1, 0x02, 0xC0},
     "report descriptor byte 11: report item has no Report ID although the descriptor numbers "
     "its reports (report ID 0 is reserved)"},
    {"pop_without_push", {0xB4}, "report descriptor byte 0: Pop without a Push"},
    {"push_nested_too_deep", Repeat({0xA4}, 17),
     "report descriptor byte 16: Push nested deeper than 16"},
    {"end_collection_without_collection",
     {0xC0},
     "report descriptor byte 0: End Collection without a Collection"},
    {"collection_never_closed",
     {0x09, 0x01, 0xA1, 0x01},
     "report descriptor byte 2: Collection is never closed"},
    {"collections_nested_too_deep", Repeat({0xA1, 0x00}, 65),
     "report descriptor byte 128: collections nested deeper than 64"},
    {"reserved_item_type", {0x0C}, "report descriptor byte 0: item of the reserved type"},
    {"unknown_global_item", {0xC4}, "report descriptor byte 0: unknown global item"},
    {"report_size_above_256_bits",
     {0x76, 0x01, 0x01},
     "report descriptor byte 0: Report Size 257 is above 256 bits"},
    {"report_count_above_65535",
     {0x97, 0x00, 0x00, 0x01, 0x00},
     "report descriptor byte 0: Report Count 65536 is above 65535"},
    {"report_longer_than_the_length_fields_hold",
     {0x76, 0x00, 0x01, 0x96, 0x00, 0x08, 0xB1, 0x02},
     "report descriptor byte 6: feature report 0 is longer than 65534 bytes"},
};

class ParseError : public ::testing::TestWithParam<ErrorCase> {};

// The second call checks that leaving out the error string still gives a refusal.
TEST_P(ParseError, IsRefusedWithItsReason) {
  const ErrorCase& c = GetParam();
  std::string error;
  EXPECT_FALSE(ParseReportDescriptor(c.descriptor, &error));
  EXPECT_EQ(error, c.error);
  EXPECT_FALSE(ParseReportDescriptor(c.descriptor)) << "without an error text";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ParseError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each cut is copied to a buffer of exactly its size, so a read past it trips the sanitizers.
// From its first Collection item on, every strict prefix of the mouse cuts an item or leaves a
// collection open.
TEST(ParseReportDescriptor, RefusesEveryTruncationWithoutReadingPastIt) {
  // Runs from length 5 up to one byte short of the whole descriptor, and every prefix must be
  // refused with a non-empty message.
  for (size_t length = 5; length < kBootMouse.size(); ++length) {
    // A heap block of exactly length bytes, so any read past the cut leaves the allocation where
    // the sanitizers see it.
    auto cut = std::make_unique<uint8_t[]>(length);
    std::copy_n(kBootMouse.begin(), length, cut.get());
    std::string error;
    EXPECT_FALSE(ParseReportDescriptor({cut.get(), length}, &error)) << length;
    EXPECT_FALSE(error.empty()) << length;
  }
}

}  // namespace
}  // namespace praxor
