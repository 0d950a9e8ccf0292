/*
 * Reads and edits INI text while keeping the file byte for byte as it was outside the values it
 * changes. Parse keeps the whole document in raw_, converting UTF-16LE files to UTF-8, and
 * serialize converts them back. find and set both walk the text with Locate, which applies LineAt
 * and ParseLine line by line. Section and key names compare without regard to ASCII case. set
 * checks each entry with CheckEntry first and remembers a rejection, which makes a later save
 * refuse.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/ascii.h"
#include "platform/atomic_write.h"
#include "platform/utf16.h"

namespace praxor {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// '\r' counts as a blank, so a stray carriage return is trimmed like a space.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// [begin, end) of `text` without the blanks at either side.
void Trim(std::string_view text, std::size_t& begin, std::size_t& end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
}

// One line of the document: its text [begin, end) without the line end, and where the next
// line starts.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

// Example: in "a=1\r\nb" the line at 0 is [0, 3) with the next at 5, and the line at 5 is [5, 6)
// with the next at 6, the end.
Line LineAt(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  Line line{pos, nl == std::string_view::npos ? text.size() : nl,
            nl == std::string_view::npos ? text.size() : nl + 1};
  if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
  return line;
}

struct Entry {
  enum Kind { kNone, kSection, kKey } kind = kNone;
  std::string_view name;
  std::size_t valueBegin = 0;  // the value as written, quotes included
  std::size_t valueEnd = 0;
};

// Blank and ';' lines give no entry, as do lines without '=' or with nothing before it. A section
// name runs to the first ']' or the line end, and text after the ']' is ignored. A key splits at
// the first '=', so "  Port = 5 " gives key "Port" with value span "5". substr(0, end) keeps both
// searches inside the line.
Entry ParseLine(std::string_view text, const Line& line) {
  std::size_t begin = line.begin, end = line.end;
  Trim(text, begin, end);
  if (begin == end || text[begin] == ';') return {};
  if (text[begin] == '[') {
    std::size_t nameBegin = begin + 1;
    std::size_t nameEnd = text.substr(0, end).find(']', nameBegin);
    if (nameEnd == std::string_view::npos) nameEnd = end;
    Trim(text, nameBegin, nameEnd);
    return {Entry::kSection, text.substr(nameBegin, nameEnd - nameBegin), 0, 0};
  }
  const std::size_t eq = text.substr(0, end).find('=', begin);
  if (eq == std::string_view::npos) return {};
  std::size_t keyEnd = eq;
  Trim(text, begin, keyEnd);
  if (begin == keyEnd) return {};
  std::size_t valueBegin = eq + 1, valueEnd = end;
  Trim(text, valueBegin, valueEnd);
  return {Entry::kKey, text.substr(begin, keyEnd - begin), valueBegin, valueEnd};
}

// Where a key stands in the document, or where it would go.
struct Location {
  bool sectionFound = false;
  std::size_t anchor = 0;  // end of the section's last key line (or of its header line)
  bool keyFound = false;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

// The anchor moves to each key line of the matching section, so a new key goes after the last one
// and before any blank lines or comments that follow. Example: in "[A]\nx=1\n\n[B]" a missing key
// of A is anchored at the end of "x=1". A repeated key yields its first occurrence.
Location Locate(std::string_view text, std::size_t start, std::string_view section,
                std::string_view key) {
  Location where;
  bool inSection = false;
  for (std::size_t pos = start; pos < text.size();) {
    const Line line = LineAt(text, pos);
    pos = line.next;
    const Entry entry = ParseLine(text, line);
    if (entry.kind == Entry::kSection) {
      if (where.sectionFound) break;  // only the first section of that name counts
      inSection = EqualsIgnoringAsciiCase(entry.name, section);
      if (inSection) where.sectionFound = true, where.anchor = line.end;
    } else if (inSection && entry.kind == Entry::kKey) {
      where.anchor = line.end;
      if (EqualsIgnoringAsciiCase(entry.name, key)) {
        where.keyFound = true;
        where.valueBegin = entry.valueBegin;
        where.valueEnd = entry.valueEnd;
        break;
      }
    }
  }
  return where;
}

// Only a pair of the same quote is removed: 'abc' gives abc, while "abc' stays as written.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool Refuse(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

std::optional<IniFile> IniFile::Load(const fs::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Refuse(error, "cannot read " + path.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::error_code ec;
  // A size that cannot be read does not stop the load.
  if (fs::file_size(path, ec) > kMaxFileBytes && !ec) {
    Refuse(error, "cannot read " + path.string() + ": larger than 16 MiB");
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    Refuse(error, "cannot read " + path.string() + ": read error");
    return std::nullopt;
  }
  return Parse(bytes);
}

IniFile IniFile::Parse(std::string_view bytes) {
  IniFile file;
  if (bytes.starts_with(kUtf16LeBom)) {
    bytes.remove_prefix(kUtf16LeBom.size());
    file.utf16_ = true;
    // An odd trailing byte is kept apart so serialize can put it back after the re-encoded text.
    if (bytes.size() % 2 != 0) file.oddByte_ = std::string(bytes.substr(bytes.size() - 1));
    file.raw_ = Utf16LeToUtf8(bytes);
  } else {
    file.raw_ = std::string(bytes);
  }
  return file;
}

std::string IniFile::serialize() const {
  if (!utf16_) return raw_;
  return std::string(kUtf16LeBom) + Utf8ToUtf16Le(raw_) + oddByte_;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
  const std::string_view text = raw_;
  // A UTF-8 byte order mark stays in raw_ but is skipped while searching.
  const std::size_t start = (!utf16_ && text.starts_with(kUtf8Bom)) ? kUtf8Bom.size() : 0;
  const Location where = Locate(text, start, section, key);
  if (!where.keyFound) return std::nullopt;
  return std::string(Unquote(text.substr(where.valueBegin, where.valueEnd - where.valueBegin)));
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  std::optional<std::string> value = find(section, key);
  return value ? std::move(*value) : std::string(fallback);
}

int32_t IniFile::getInt(std::string_view section, std::string_view key, int32_t fallback) const {
  const std::optional<std::string> value = find(section, key);
  // Only a missing or empty value gives the fallback. An optional sign and the leading digits
  // count: "12abc" gives 12, "abc" and "-" give 0, "-5" gives -5, and "4294967297" wraps to 1.
  if (!value || value->empty()) return fallback;
  std::size_t i = 0;
  bool negative = false;
  if ((*value)[i] == '-' || (*value)[i] == '+') negative = (*value)[i++] == '-';
  uint32_t number = 0;  // unsigned, so that an overlong number wraps instead of overflowing
  for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i)
    number = number * 10 + static_cast<uint32_t>((*value)[i] - '0');
  return static_cast<int32_t>(negative ? 0u - number : number);
}

// Each rule keeps a stored entry reading back unchanged: a line break would split the line, ']'
// would end a section name, '=' would split the key, and a leading '[' or ';' would make a section
// or comment. Trim would drop outer blanks and Unquote would drop outer quotes.
bool IniFile::CheckEntry(std::string_view section, std::string_view key, std::string_view value,
                         std::string* error) {
  const auto hasBreak = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  const auto padded = [](std::string_view s) {
    return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
  };
  const std::string where = "[" + std::string(section) + "] " + std::string(key);
  if (hasBreak(section) || hasBreak(key) || hasBreak(value))
    return Refuse(error, "cannot store " + where + ": a line break in the name or value");
  if (!IsValidUtf8(section) || !IsValidUtf8(key) || !IsValidUtf8(value))
    return Refuse(error, "cannot store " + where + ": not UTF-8 text");
  if (section.empty() || section.find(']') != std::string_view::npos || padded(section))
    return Refuse(error, "cannot store " + where + ": unusable section name");
  if (key.empty() || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || padded(key))
    return Refuse(error, "cannot store " + where + ": unusable key name");
  if (padded(value) || Unquote(value).size() != value.size())
    return Refuse(error, "cannot store " + where + ": blanks or quotes around the value");
  return true;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  // A rejected entry changes nothing here; its message stays in invalid_, and every later save of
  // this object fails with it.
  if (!CheckEntry(section, key, value, &invalid_)) return;
  const std::size_t start = (!utf16_ && raw_.starts_with(kUtf8Bom)) ? kUtf8Bom.size() : 0;
  const Location where = Locate(raw_, start, section, key);
  if (where.keyFound) {
    // Only the value span is replaced, quotes included, so spacing around '=' and the rest of the
    // file stay as they were.
    raw_.replace(where.valueBegin, where.valueEnd - where.valueBegin, value);
    return;
  }
  // New lines take the line end the file already uses.
  const std::size_t firstNl = raw_.find('\n');
  // Only the first line of the file decides the line end.
  const std::string eol =
      (firstNl != std::string::npos && firstNl > 0 && raw_[firstNl - 1] == '\r') ? "\r\n" : "\n";
  const std::string keyLine = std::string(key) + "=" + std::string(value);
  if (where.sectionFound) {
    // Example: with "[A]\nx=1\n" and key y=2 the text becomes "[A]\nx=1\ny=2\n".
    raw_.insert(where.anchor, eol + keyLine);
    return;
  }
  // A line end is added first unless the document is empty, holds only a byte order mark or
  // already ends in one.
  if (raw_.size() > start && raw_.back() != '\n') raw_ += eol;
  raw_ += "[" + std::string(section) + "]" + eol + keyLine + eol;
}

bool IniFile::save(const fs::path& path, std::string* error) const {
  if (!invalid_.empty()) return Refuse(error, invalid_);
  return WriteFileAtomically(path, serialize(), error);
}

// A missing or unreadable file gives the fallback, and the reason is not reported.
std::string IniGetString(const fs::path& path, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  const std::optional<IniFile> file = IniFile::Load(path);
  return file ? file->getString(section, key, fallback) : std::string(fallback);
}

int32_t IniGetInt(const fs::path& path, std::string_view section, std::string_view key,
                  int32_t fallback) {
  const std::optional<IniFile> file = IniFile::Load(path);
  return file ? file->getInt(section, key, fallback) : fallback;
}

bool IniWriteString(const fs::path& path, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error) {
  // An unusable entry is refused before the file is touched. A path whose existence cannot be
  // checked counts as missing.
  if (!IniFile::CheckEntry(section, key, value, error)) return false;
  std::error_code ec;
  std::optional<IniFile> file;
  if (fs::exists(path, ec)) {
    file = IniFile::Load(path, error);
    if (!file) return false;  // an unreadable file is never replaced by an empty one
  } else {
    file.emplace();
  }
  file->set(section, key, value);
  return file->save(path, error);
}

}  // namespace praxor
