/*
 * Sets every flash byte of an image to the value its chip group reads when unprogrammed.
 */
#include "image/firmware_image.h"

#include <algorithm>

namespace praxor {

uint8_t FillByteForGroup(int group) {
  return (group == 13 || group == 14) ? 0x00 : 0xFF;
}

void FillImage(FirmwareImage& image, int group) {
  std::ranges::fill(image.flash, FillByteForGroup(group));
}

}  // namespace praxor
