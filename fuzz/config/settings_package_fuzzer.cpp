// Crafted zip bytes through the whole package path: open, walk the entries, extract everything,
// read the settings. Besides the sanitizers it checks the promise of the extraction: nothing is
// ever written outside the extraction folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/ui_settings.h"
#include "config/unzipper.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

class DropMessages final : public praxor::MessageSink {
 public:
  void showMessage(std::string, std::string, praxor::MessageKind) override {}
};

// One scratch folder per fuzzing process (memory-backed when /dev/shm exists), removed at exit.
// The path is never destroyed, so the exit handler can still use it.
const fs::path& Scratch() {
  static const fs::path& root = *[] {
    std::string pattern =
        (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/pkgfuzz-XXXXXX");
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { praxor::DeleteFolderTree(Scratch()); });
    return new fs::path(pattern);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Scratch();
  const fs::path out = root / "out";
  // Smaller limits than the product's keep each run fast; the code paths are the same.
  praxor::CUnzipper zip(std::span<const uint8_t>(data, size), root / "default",
                        praxor::UnzipLimits{1u << 20, 64});
  if (!zip.isOpen()) return 0;
  praxor::UnzipEntryInfo info;
  if (zip.gotoFirstEntry()) {
    do {
      zip.entryInfo(&info);
    } while (zip.gotoNextEntry());
  }
  zip.gotoFirstEntry("bmp");
  if (zip.extractAll(out)) {
    DropMessages messages;
    praxor::ReadUiSettings(out / "Settings", messages, "fuzz");
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path() != out) {
      std::fprintf(stderr, "written outside the extraction folder: %s\n", entry.path().c_str());
      std::abort();
    }
  }
  if (!praxor::DeleteFolderTree(out)) std::abort();
  return 0;
}
