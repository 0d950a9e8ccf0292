// A firmware file opened for reading, closed when it goes out of scope. Errors carry the
// operating system's description ("No such file or directory").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace praxor {

class InputFile {
 public:
  // std::nullopt when the file cannot be opened (*error: "<path>: <reason>").
  static std::optional<InputFile> Open(const std::string& path, std::string* error);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  int64_t size() const { return size_; }
  // Fills `out` from `offset`; false (and *error) on a read error or when the file ends early.
  bool readAt(int64_t offset, std::span<uint8_t> out, std::string* error) const;
  // Reads up to out.size() bytes at the current position; the count, 0 at the end, -1 on error.
  int64_t readSome(std::span<char> out, std::string* error);

 private:
  InputFile(int fd, int64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}

  int fd_;
  int64_t size_;
  std::string path_;
};

}  // namespace praxor
