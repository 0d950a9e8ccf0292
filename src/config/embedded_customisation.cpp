/*
 * Turns the program's resources into an EmbeddedCustomisation record and, when an image is
 * embedded and accepted, copies that image into the firmware image. The image is checked against
 * the chip table before any byte is copied. A refusal returns at once, so the code security,
 * password, VID/PID and settings package steps run only after an accepted image or when no image
 * is embedded. Only then is customised set.
 */
#include "config/embedded_customisation.h"

#include <algorithm>
#include <cstdio>

#include "engine/chip_tables.h"
#include "image/firmware_image.h"
#include "platform/resources.h"
#include "platform/trace.h"

namespace praxor {
namespace {

// A text resource, or `fallback` when it is absent or reads empty.
std::string TextOr(const ResourceSet& resources, uint32_t id, std::string_view fallback) {
  const std::vector<uint8_t>* data = resources.find(id);
  std::string text = data ? ResourceText(*data) : std::string();
  return text.empty() ? std::string(fallback) : text;
}

// Returns "" when the image fits, otherwise the message that refuses it. The group lookup comes
// first, so an unknown model never reaches GroupRecord.
std::string CheckImage(const std::string& model, std::size_t bytes) {
  const std::optional<int32_t> group = FindProtocolGroup(model);
  if (!group) {
    return "The embedded firmware image is for the chip model \"" + model +
           "\", which is not known.";
  }
  const std::size_t limit = EmbeddedImageLimit(GroupRecord(*group).coreKind);
  if (bytes > limit) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The embedded firmware image has %zu bytes; chip model %s takes at most %zu.",
                  bytes, model.c_str(), limit);
    return text;
  }
  return "";
}

}  // namespace

// Any other core kind yields 0, so every non-empty embedded image for such a chip is refused.
std::size_t EmbeddedImageLimit(int32_t coreKind) {
  switch (coreKind) {
    case kCoreKmf:
      return 0x8400;
    case kCoreHexWordSum:
      return 0x40000;
    case kCoreHexByteSum:
      return 0x3000;
    default:
      return 0;
  }
}

EmbeddedCustomisation ApplyEmbeddedCustomisation(const ResourceSet& resources, FirmwareImage& image,
                                                 const PackageEnvironment& env) {
  EmbeddedCustomisation out;
  if (const std::vector<uint8_t>* model = resources.find(kResTargetModel)) {
    out.targetModel = ResourceText(*model);
  }
  if (const std::vector<uint8_t>* data = resources.find(kResFirmwareImage)) {
    out.imageEmbedded = true;
    // The model text read just above is what the image is checked against.
    out.imageError = CheckImage(out.targetModel, data->size());
    if (!out.imageError.empty()) {
      Trace(out.imageError);
      return out;
    }
    // Bytes go to the start of flash and the rest of flash is left as it was; dataLength records
    // how many bytes belong to the image.
    std::copy(data->begin(), data->end(), image.flash.begin());
    image.dataLength = static_cast<int32_t>(data->size());
    image.chipModelName = out.targetModel;
    out.imageBytes = data->size();
  }
  // An empty code security resource leaves the default of 0.
  if (const std::vector<uint8_t>* cs = resources.find(kResCodeSecurity); cs && !cs->empty()) {
    out.codeSecurity = cs->front();
  }
  out.password = TextOr(resources, kResPassword, kDefaultPassword);
  out.vid = TextOr(resources, kResVid, kDefaultVid);
  out.pid = TextOr(resources, kResPid, kDefaultPid);
  out.package = ExtractSettingsPackage(resources.find(kResSettingsPackage), env);
  out.customised = true;
  return out;
}

}  // namespace praxor
