// Feeds arbitrary text to the HEX reader, cut into pieces at places the input chooses: it must
// place bytes or refuse with a line number, never crash or write outside the flash bytes, and
// the result must not depend on where the text was cut.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "image/hex_reader.h"

namespace {

struct Outcome {
  std::vector<uint8_t> flash;
  bool ok;
  int64_t placed;
  int line;
};

Outcome Read(std::string_view text, std::size_t piece) {
  Outcome out{std::vector<uint8_t>(praxor::kHexReach, 0xFF), true, 0, 0};
  praxor::HexImageReader reader(out.flash);
  for (std::size_t at = 0; at < text.size() && out.ok; at += piece)
    out.ok = reader.feed(text.substr(at, piece));
  out.ok = out.ok && reader.finish();
  if (!out.ok && (reader.errorReason().empty() || reader.errorLine() < 1)) std::abort();
  out.placed = reader.bytesPlaced();
  out.line = reader.errorLine();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome whole = Read(text, text.size() + 1);
  const Outcome cut = Read(text, piece);
  if (whole.ok != cut.ok || whole.placed != cut.placed || whole.flash != cut.flash ||
      (!whole.ok && whole.line != cut.line))
    std::abort();

  praxor::HexRecord record;
  std::string error;
  const std::size_t nl = text.find('\n');
  const int n = praxor::ParseHexRecord(text.substr(0, nl), record, &error);
  if (n < -1 || n > 255 || (n == -1) == error.empty()) std::abort();
  return 0;
}
