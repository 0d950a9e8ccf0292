#include "image/isp_password.h"

#include <string>

namespace praxor {
namespace {

// Characters, not bytes: a letter such as 'é' in the box is one character.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool Refuse(MessageSink& messages, std::string_view text) {
  messages.showMessage(std::string(text), "", MessageKind::kPlain);
  return false;
}

}  // namespace

bool ValidateIspPassword(std::string_view text, IspPasswordBytes& bytes, MessageSink& messages) {
  if (text.empty()) return Refuse(messages, kPasswordEmpty);
  if (CharacterCount(text) < 8) return Refuse(messages, kPasswordTooShort);
  // The first eight characters are digits only if the first eight bytes are.
  for (std::size_t i = 0; i < 8; ++i)
    if (text[i] < '0' || text[i] > '9') return Refuse(messages, kPasswordNotDigits);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>((text[2 * i] - '0') << 4 | (text[2 * i + 1] - '0'));
  return true;
}

}  // namespace praxor
