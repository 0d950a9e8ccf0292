/*
 * Builds zip archives for the tests with minizip and moves file contents in and out as raw bytes.
 * WriteZip adds each ZipEntry as its own file in the archive; ZipBytes reuses it through a
 * temporary file and returns what was written. Entries with a badCrc are written raw with that
 * checksum, so damaged archives can be made on purpose.
 */
#include "zip_fixture.h"

#include <zip.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace praxor::testing {

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  // APPEND_STATUS_CREATE starts a new archive, replacing any file already at the path.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  // Once one step fails, the && chain skips the rest, but zipClose still runs so the handle is
  // released.
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    info.dosDate = e.dosDateTime;
    // A bad CRC forces stored, raw mode: the bytes go in unchanged, and minizip takes the given
    // CRC instead of computing one.
    const bool raw = e.badCrc.has_value();
    const int method = (e.stored || raw) ? 0 : Z_DEFLATED;
    ok = ok && zipOpenNewFileInZip2_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       method, Z_BEST_SPEED, raw ? 1 : 0, 0) == ZIP_OK;
    ok = ok &&
         zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    ok = ok && (raw ? zipCloseFileInZipRaw64(zip, e.data.size(), *e.badCrc)
                    : zipCloseFileInZip(zip)) == ZIP_OK;
  }
  // Both the close and every earlier step must succeed.
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::vector<uint8_t> ZipBytes(const std::vector<ZipEntry>& entries) {
  char name[] = "/tmp/praxor-zip-fixture-XXXXXX";
  // mkstemp fills in the XXXXXX and creates the file; the descriptor is closed right away because
  // WriteZip reopens the file by name.
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  std::vector<uint8_t> bytes;
  if (fd >= 0 && WriteZip(name, entries)) {
    const std::string text = ReadFileText(name);
    bytes.assign(text.begin(), text.end());
  }
  // Removed on every path; on failure the returned vector is empty.
  std::remove(name);
  return bytes;
}

std::string ReadFileText(const std::string& path) {
  // Binary mode keeps "\r\n" intact, which the INI contents check depends on.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace praxor::testing
