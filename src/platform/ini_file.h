// INI files with the private-profile rules the settings and rolling-code files were written for:
// section and key names compare without regard to case, blanks around "=" are dropped, the first
// matching section and key win, a value ends at the end of its line. Files are UTF-16LE with a
// byte-order mark or 8-bit/UTF-8; text comes and goes as UTF-8. Writing a key keeps every other
// byte of the file (comments, order, encoding, line ends) and replaces the file atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace praxor {

class IniFile {
 public:
  // std::nullopt when the file does not exist or cannot be read (*error says why).
  static std::optional<IniFile> Load(const std::filesystem::path& path,
                                     std::string* error = nullptr);
  // An empty document (8-bit, LF line ends) for a file that does not exist yet.
  IniFile() = default;

  std::optional<std::string> find(std::string_view section, std::string_view key) const;
  std::string getString(std::string_view section, std::string_view key,
                        std::string_view fallback) const;
  // The platform's integer reading: optional sign, decimal digits, stop at the first character
  // that is no digit; `fallback` when the key is missing.
  int32_t getInt(std::string_view section, std::string_view key, int32_t fallback) const;

  // Sets the key in memory (adds the section or key at its end when missing).
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Writes the whole document atomically: a temporary file in the same folder, fsync, rename.
  bool save(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  struct Impl;
  // Implementation detail owned by ini_file.cpp.
  std::string raw_;  // decoded text (UTF-8), exactly as read
  bool utf16_ = false;
};

// One-call forms for code that reads or writes a single key.
std::string IniGetString(const std::filesystem::path& path, std::string_view section,
                         std::string_view key, std::string_view fallback);
int32_t IniGetInt(const std::filesystem::path& path, std::string_view section,
                  std::string_view key, int32_t fallback);
bool IniWriteString(const std::filesystem::path& path, std::string_view section,
                    std::string_view key, std::string_view value, std::string* error = nullptr);

}  // namespace praxor
