// INI files with the private-profile rules the settings and rolling-code files were written for:
// section and key names compare without regard to case, blanks around "=" are dropped, the first
// matching section and key win, a value ends at the end of its line. Files are UTF-16LE with a
// byte-order mark or 8-bit/UTF-8; text comes and goes as UTF-8. Writing a key keeps every other
// byte of the file (comments, order, encoding, line ends) and replaces the file atomically.
//
// Details of the reading rules: lines end with LF or CR LF; a line whose first non-blank character
// is ';' is a comment; "[name]" opens a section (blanks around the name dropped); a key line is
// "key = value", split at its first '='; lines before the first section and lines without '='
// belong to no key. One pair of matching quotes ("..." or '...') around a value is removed.
// A UTF-8 byte-order mark at the start of an 8-bit file is skipped. Names compare case-blind for
// the ASCII letters only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace praxor {

class IniFile {
 public:
  // Files larger than this are refused rather than read into memory.
  static constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

  // std::nullopt when the file does not exist or cannot be read (*error says why).
  static std::optional<IniFile> Load(const std::filesystem::path& path,
                                     std::string* error = nullptr);
  // A document from the bytes of a file (no size limit; the caller read them).
  static IniFile Parse(std::string_view bytes);
  // An empty document (8-bit, LF line ends) for a file that does not exist yet.
  IniFile() = default;

  std::optional<std::string> find(std::string_view section, std::string_view key) const;
  std::string getString(std::string_view section, std::string_view key,
                        std::string_view fallback) const;
  // The platform's integer reading: optional sign, decimal digits, stop at the first character
  // that is no digit; `fallback` when the key is missing or its value is empty, 0 when the value
  // starts with no number.
  int32_t getInt(std::string_view section, std::string_view key, int32_t fallback) const;

  // Sets the key in memory (adds the section or key at its end when missing). A name or value
  // that cannot be written (see CheckEntry) changes nothing and makes the next save() fail.
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Writes the whole document atomically: a temporary file in the same folder, fsync, rename.
  bool save(const std::filesystem::path& path, std::string* error = nullptr) const;
  // The file's bytes as save() writes them (same encoding and byte-order mark as read).
  std::string serialize() const;

  // Whether set() can store this entry so that reading it back gives the same names and value:
  // no line break anywhere, a section name without ']', a key without '=' that starts with
  // neither '[' nor ';', nothing empty but the value, no blanks around the names or the value.
  static bool CheckEntry(std::string_view section, std::string_view key, std::string_view value,
                         std::string* error = nullptr);

 private:
  std::string raw_;      // decoded text (UTF-8 for UTF-16 files), exactly as read
  bool utf16_ = false;   // UTF-16LE with byte-order mark
  std::string oddByte_;  // a UTF-16 file's odd last byte, written back as it was
  std::string invalid_;  // why the last refused set() was refused; save() reports it
};

// One-call forms for code that reads or writes a single key. A missing or unreadable file reads
// as an empty document; writing creates the file when it does not exist.
std::string IniGetString(const std::filesystem::path& path, std::string_view section,
                         std::string_view key, std::string_view fallback);
int32_t IniGetInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
                  int32_t fallback);
bool IniWriteString(const std::filesystem::path& path, std::string_view section,
                    std::string_view key, std::string_view value, std::string* error = nullptr);

}  // namespace praxor
