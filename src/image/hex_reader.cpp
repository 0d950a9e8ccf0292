/*
 * Reads Intel HEX text into flash in a fixed amount of memory. ReadHexImage fills the image, then
 * passes 64 KiB chunks of the file to HexImageReader::feed. feed splits each chunk into lines and
 * keeps an unfinished tail in partial_ until its newline arrives. takeLine drops the skip record
 * and the line after it, ignores blank lines, parses the rest with ParseHexRecord and copies the
 * data into flash. A non-empty reason_ marks the reader as failed, and line_ supplies the line
 * number for the error.
 */
#include "image/hex_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "image/input_file.h"
#include "platform/ascii.h"

namespace praxor {
namespace {

// A table, because every character of a HEX file goes through it.
constexpr std::array<int8_t, 256> MakeDigitTable() {
  // Built at compile time from HexDigitValue for every byte value; callers treat a negative entry
  // as "not a digit".
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<int8_t>(HexDigitValue(static_cast<char>(c)));
  return table;
}
constexpr std::array<int8_t, 256> kDigit = MakeDigitTable();

int Digit(char c) {
  return kDigit[static_cast<unsigned char>(c)];
}

// Hexadecimal value of line[from, from + count), or -1 with *error naming the first bad character.
int64_t HexValue(std::string_view line, std::size_t from, std::size_t count, std::string* error) {
  int64_t value = 0;
  // Callers ask for 2 or 4 digits inside the line, so the value stays at most 0xFFFF; for example,
  // "1F" gives 1 * 16 + 15 = 31.
  for (std::size_t i = from; i < from + count; ++i) {
    const int d = Digit(line[i]);
    if (d < 0) {
      if (error) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Printable characters are quoted, other bytes shown by value. The column counts from 1.
        const std::string shown = (c >= 0x20 && c < 0x7F) ? "'" + std::string(1, line[i]) + "'"
                                                          : "byte " + std::to_string(c);
        *error = shown + " at column " + std::to_string(i + 1) + " is not a hexadecimal digit";
      }
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

bool IsBlankLine(std::string_view line) {
  // An empty line also counts as blank, because find_first_not_of finds nothing in it.
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

int ParseHexRecord(std::string_view line, HexRecord& record, std::string* error) {
  constexpr std::size_t kFieldChars = 9;  // start code, byte count, address, type
  if (line.size() < kFieldChars) {
    if (error)
      *error = "a record needs at least 9 characters, this line has " + std::to_string(line.size());
    return -1;
  }
  // Each field is parsed only when the one before succeeded, so the error names the first bad
  // character. The byte count sits in columns 2-3, the address in 4-7 and the type in 8-9.
  const int64_t count = HexValue(line, 1, 2, error);
  const int64_t address = count < 0 ? -1 : HexValue(line, 3, 4, error);
  const int64_t type = address < 0 ? -1 : HexValue(line, 7, 2, error);
  if (type < 0) return -1;
  // Type and address are stored even for records that place nothing.
  record.type = static_cast<uint8_t>(type);
  record.address = static_cast<uint16_t>(address);
  if (type != 0) return 0;
  // Two digits cap the count at 255, which fits the data array. A count of 0x10 needs 32 digits,
  // so the line must hold at least 41 characters.
  const std::size_t digits = 2 * static_cast<std::size_t>(count);
  if (line.size() < kFieldChars + digits) {
    if (error)
      *error = "the byte count " + std::to_string(count) + " needs " + std::to_string(digits) +
               " data digits, the line holds " + std::to_string(line.size() - kFieldChars);
    return -1;
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    const char* p = line.data() + kFieldChars + 2 * k;
    const int hi = Digit(p[0]), lo = Digit(p[1]);
    // The OR of two ints is negative when either one is, so a single test catches a bad digit in
    // either place.
    if ((hi | lo) < 0) {
      HexValue(line, kFieldChars + 2 * k, 2, error);  // names the bad character
      return -1;
    }
    record.data[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // A data record with count 0 returns 0, the same as a record of another type.
  return static_cast<int>(count);
}

HexImageReader::HexImageReader(std::span<uint8_t> flash) : flash_(flash) {
  // partial_ never grows past the limit plus one character, so this reserve spares it from
  // reallocating.
  partial_.reserve(kHexMaxLineChars + 2);
}

bool HexImageReader::fail(std::string reason) {
  reason_ = std::move(reason);
  return false;
}

bool HexImageReader::takeLine(std::string_view line) {
  // Counted before anything else, so skipped, blank and too-long lines all advance it and errors
  // report the file's line number.
  ++line_;
  // The CR is removed before the length check, so a 258-character line ending in CR LF is
  // accepted.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kHexMaxLineChars) return fail("the line is longer than 258 characters");
  // The line after the skip record is dropped without parsing, even when it is blank or malformed;
  // only its length is checked.
  if (skipNext_) {
    skipNext_ = false;
    return true;
  }
  if (EqualsIgnoringAsciiCase(line, kHexSkipRecord)) {
    skipNext_ = true;
    return true;
  }
  if (IsBlankLine(line)) return true;
  std::string reason;
  const int n = ParseHexRecord(line, record_, &reason);
  if (n < 0) return fail(std::move(reason));
  // A record whose data would run past the end of flash_ is dropped without failing and is not
  // counted. Overlapping records are counted once each.
  if (n > 0 &&
      static_cast<std::size_t>(record_.address) + static_cast<std::size_t>(n) <= flash_.size()) {
    std::memcpy(flash_.data() + record_.address, record_.data.data(), static_cast<std::size_t>(n));
    placed_ += n;
  }
  return true;
}

bool HexImageReader::feed(std::string_view text) {
  if (failed()) return false;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      // Keep at most one line end's worth beyond the limit: enough to tell that it is too long.
      if (partial_.size() + text.size() > kHexMaxLineChars + 1) {
        // The counter advances here because takeLine is never reached for this line.
        ++line_;
        return fail("the line is longer than 258 characters");
      }
      partial_.append(text);
      return true;
    }
    bool ok;
    // When the whole line lies inside the current chunk, it is parsed in place without copying.
    if (partial_.empty()) {
      ok = takeLine(text.substr(0, nl));
    } else {
      // nl excludes the newline; the extra character allows for a CR that takeLine removes.
      if (partial_.size() + nl > kHexMaxLineChars + 1) {
        ++line_;
        return fail("the line is longer than 258 characters");
      }
      partial_.append(text.substr(0, nl));
      ok = takeLine(partial_);
      partial_.clear();
    }
    if (!ok) return false;
    text.remove_prefix(nl + 1);
  }
  return true;
}

bool HexImageReader::finish() {
  if (failed()) return false;
  // An empty tail means the text ended with a newline, or no text was fed at all.
  if (partial_.empty()) return true;
  const bool ok = takeLine(partial_);
  partial_.clear();
  return ok;
}

bool ReadHexImage(FirmwareImage& image, const std::string& path, int group, std::string* error) {
  if (error) error->clear();
  // The fill comes before the open, so the image is reset even when the file cannot be opened.
  FillImage(image, group);
  std::optional<InputFile> file = InputFile::Open(path, nullptr);
  if (!file) return false;
  HexImageReader reader(image.flash);
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const int64_t n = file->readSome(buffer, nullptr);
    // A read error returns false with error left empty, like a file that cannot be opened.
    if (n < 0) return false;
    if (n == 0) break;
    // After a feed failure the loop stops; finish then reports that failure as the error text.
    if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  if (!reader.finish()) {
    if (error)
      *error = path + ":" + std::to_string(reader.errorLine()) + ": " + reader.errorReason();
    return false;
  }
  return reader.bytesPlaced() > 0;
}

}  // namespace praxor
