/*
 * Cuts INI texts to the buffer length counted in characters, not bytes.
 */
#include "config/ini_text.h"

namespace praxor {

std::string CutToIniBuffer(std::string text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Continuation bytes are skipped, so the cut always falls before a character's lead byte.
    if (++chars > kIniTextMaxChars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace praxor
