// Feeds arbitrary files to both KMF readers through an in-memory file: they must load or refuse,
// never crash or write outside the flash bytes, and a refusal must leave what it promises.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/chip_tables.h"
#include "image/kmf_reader.h"

namespace {

// One memory-backed file for the whole run, rewritten for every input.
const std::string& FilePath() {
  static const std::string path = [] {
    const int fd = ::memfd_create("kmf", 0);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

int FileFd() {
  return std::stoi(FilePath().substr(sizeof("/proc/self/fd/") - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto models = praxor::ChipModelTable();
  const std::string_view model = models[data[0] % models.size()].name;
  ++data, --size;
  const int fd = FileFd();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  static auto image = std::make_unique<praxor::FirmwareImage>();
  image->flash.fill(0xA5);
  image->loaded = true;
  image->dataLength = 7;
  image->chipModelName = std::string(model);
  praxor::RecordingMessageSink messages;
  const praxor::KmfLoadResult result = praxor::LoadKmfFile(*image, FilePath(), messages);
  switch (result.status) {
    case praxor::KmfLoadStatus::kLoaded:
      if (!image->loaded || image->dataLength != std::min<int64_t>(size, 0x8400)) std::abort();
      break;
    case praxor::KmfLoadStatus::kModelNotInHeader:
      if (!image->loaded || image->dataLength != 7 || !messages.messages.empty()) std::abort();
      break;
    default:
      if (image->loaded || messages.messages.size() != 1) std::abort();
  }

  image->flash.fill(0xA5);
  const bool special = praxor::LoadSpecialKmfFile(*image, FilePath(), messages);
  if (special != (size >= 256 && size - 256 <= praxor::kFlashBytes)) std::abort();
  return 0;
}
