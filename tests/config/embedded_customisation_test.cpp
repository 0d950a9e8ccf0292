// The resource half of the start-up: which resource sets which value, the built-in defaults, and
// the embedded image's size limits per core kind.
#include "config/embedded_customisation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "image/firmware_image.h"
#include "platform/message_sink.h"
#include "platform/resources.h"
#include "support/process.h"
#include "zip_fixture.h"

namespace praxor {
namespace {

// Turns text into resource bytes. The optional result is dereferenced unchecked, so use it only
// with text the encoder accepts.
std::vector<uint8_t> Text(std::string_view text) {
  return *EncodeResourceText(text);
}

// apply() runs the customisation over whatever `resources` holds at that moment, writing into
// `*image` and unpacking into `dir`. Tests that try several cases reset `resources` and `image`
// first, so nothing carries over from one case to the next.
class EmbeddedCustomisationTest : public ::testing::Test {
 protected:
  EmbeddedCustomisationTest() {
    env.messages = &messages;
    env.tempFolder = [this](std::string*) {
      return std::optional<std::filesystem::path>(dir.path());
    };
  }
  EmbeddedCustomisation apply() { return ApplyEmbeddedCustomisation(resources, *image, env); }

  testing::TempDir dir;
  RecordingMessageSink messages;
  PackageEnvironment env;
  ResourceSet resources;
  std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
};

// With an empty resource set, `customised` is still true. The built-in password, VID and PID hold,
// nothing is copied into the image (dataLength 0) and no package is present.
TEST_F(EmbeddedCustomisationTest, WithoutResourcesTheBuiltInValuesHold) {
  const EmbeddedCustomisation c = apply();
  EXPECT_TRUE(c.customised);
  EXPECT_EQ(c.targetModel, "");
  EXPECT_FALSE(c.imageEmbedded);
  EXPECT_EQ(c.codeSecurity, 0);
  EXPECT_EQ(c.password, "80417263");
  EXPECT_EQ(c.vid, "7C3D");
  EXPECT_EQ(c.pid, "8616");
  EXPECT_FALSE(c.package.present);
  EXPECT_EQ(image->dataLength, 0);
}

// The empty PID text keeps the built-in "8616". Code security takes the first byte of {2, 9},
// giving 2. The build-time resource is set, but no field of the result is checked for it.
TEST_F(EmbeddedCustomisationTest, EachResourceSetsItsValueAndEmptyTextsKeepTheDefaults) {
  resources.set(kResTargetModel, Text("MCU-A01"));
  resources.set(kResPassword, Text("12345678"));
  resources.set(kResVid, Text("1A2B"));
  resources.set(kResPid, Text(""));
  resources.set(kResCodeSecurity, {2, 9});
  resources.set(kResBuildTime, Text("read by nothing"));
  resources.set(
      kResSettingsPackage,
      testing::ZipBytes({{"Settings/UISettings.ini", "[UISettings]\nISPTitle=Packed\n"}}));
  const EmbeddedCustomisation c = apply();
  EXPECT_TRUE(c.customised);
  EXPECT_EQ(c.targetModel, "MCU-A01");
  EXPECT_EQ(c.password, "12345678");
  EXPECT_EQ(c.vid, "1A2B");
  EXPECT_EQ(c.pid, "8616");
  EXPECT_EQ(c.codeSecurity, 2);
  ASSERT_TRUE(c.package.settings) << c.package.error;
  EXPECT_EQ(c.package.settings->ui.ispTitle, "Packed");
}

TEST_F(EmbeddedCustomisationTest, TheImageIsCopiedWithinTheLimitOfItsCoreKind) {
  struct Case {
    const char* model;
    std::size_t bytes;
    bool accepted;
  };
  // Limits per core kind, each tested at the edge: MCU-A01 takes 0x8400 bytes but not 0x8401,
  // MCU-A32 takes 0x3000 (12288) but not 0x3001, and MCU-B01 takes 0x40000. An unknown model, the
  // right model in lower case, or no model at all are each refused.
  for (const Case& c : {Case{"MCU-A01", 0x8400, true}, Case{"MCU-A01", 0x8401, false},
                        Case{"MCU-B01", 0x40000, true}, Case{"MCU-A32", 0x3000, true},
                        Case{"MCU-A32", 0x3001, false}, Case{"MCU-ZZ", 16, false},
                        Case{"mcu-a01", 16, false}, Case{"", 16, false}}) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.bytes));
    // Both the resources and the image are rebuilt on every pass, so a refused case is checked
    // against a clean image and not against the bytes an earlier accepted case copied.
    resources = ResourceSet{};
    image = std::make_unique<FirmwareImage>();
    if (*c.model) resources.set(kResTargetModel, Text(c.model));
    std::vector<uint8_t> bytes(c.bytes, 0x5A);
    // Different first and last bytes show that the whole length was copied, not just its start.
    bytes.front() = 0x11;
    bytes.back() = 0x22;
    resources.set(kResFirmwareImage, bytes);
    resources.set(kResPassword, Text("11112222"));
    resources.set(kResCodeSecurity, {1});
    resources.set(kResSettingsPackage, testing::ZipBytes({{"Settings/UISettings.ini", ""}}));

    const EmbeddedCustomisation r = apply();
    // `imageEmbedded` only reports that the resource was present, so it stays true for refused
    // images.
    EXPECT_TRUE(r.imageEmbedded);
    EXPECT_EQ(r.customised, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(r.imageBytes, c.bytes);
      EXPECT_EQ(image->flash[0], 0x11);
      EXPECT_EQ(image->flash[c.bytes - 1], 0x22);
      EXPECT_EQ(image->dataLength, static_cast<int32_t>(c.bytes));
      EXPECT_EQ(image->chipModelName, c.model);
      EXPECT_EQ(r.password, "11112222");
      EXPECT_TRUE(r.package.present);
    } else {
      // A refused image ends the customisation: nothing after it was applied.
      EXPECT_NE(r.imageError, "");
      EXPECT_EQ(r.imageBytes, 0u);
      EXPECT_EQ(image->flash[0], 0x00);
      EXPECT_EQ(r.codeSecurity, 0);
      EXPECT_EQ(r.password, "80417263");
      EXPECT_FALSE(r.package.present);
    }
  }
}

// Both calls reuse one resource set, with the model and image replaced in between. 0x3001 is 12289
// bytes against MCU-A32's limit of 0x3000, which is 12288.
TEST_F(EmbeddedCustomisationTest, RefusalsSayWhy) {
  resources.set(kResTargetModel, Text("MCU-ZZ"));
  resources.set(kResFirmwareImage, {1, 2, 3});
  EXPECT_EQ(apply().imageError,
            "The embedded firmware image is for the chip model \"MCU-ZZ\", which is not known.");
  resources.set(kResTargetModel, Text("MCU-A32"));
  resources.set(kResFirmwareImage, std::vector<uint8_t>(0x3001));
  EXPECT_EQ(apply().imageError,
            "The embedded firmware image has 12289 bytes; chip model MCU-A32 takes at most 12288.");
}

}  // namespace
}  // namespace praxor
