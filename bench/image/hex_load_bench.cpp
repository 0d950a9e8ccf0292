// Loading a HEX file of a full 64 KiB image (4,096 data records of 16 bytes, CR LF, about
// 180 KB of text), in megabytes of HEX text per second: from memory through the line reader,
// and from a file (page cache) the way the Load File action reads it, fill of the 256 KiB
// image included.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/hex_reader.h"

namespace praxor {
namespace {

constexpr int kGroup = 9;  // 64 KiB image, fill FF

std::string HexText(uint32_t imageBytes, uint32_t recordBytes) {
  std::string text;
  char field[8];
  for (uint32_t address = 0; address < imageBytes; address += recordBytes) {
    std::snprintf(field, sizeof field, ":%02X%04X", recordBytes, address & 0xFFFF);
    text += field;
    text += "00";
    unsigned sum = recordBytes + (address >> 8 & 0xFF) + (address & 0xFF);
    for (uint32_t i = 0; i < recordBytes; ++i) {
      const unsigned b = (address + i) * 7 & 0xFF;
      std::snprintf(field, sizeof field, "%02X", b);
      text += field;
      sum += b;
    }
    std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += field;
  }
  return text + ":00000001FF\r\n";
}

const std::string& Text() {
  static const std::string text = HexText(0x10000, 16);
  return text;
}

void BM_HexReaderFromMemory(benchmark::State& state) {
  std::vector<uint8_t> flash(kFlashBytes, 0xFF);
  for (auto _ : state) {
    HexImageReader reader(flash);
    reader.feed(Text());
    reader.finish();
    benchmark::DoNotOptimize(reader.bytesPlaced());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text().size()));
}
BENCHMARK(BM_HexReaderFromMemory);

void BM_ReadHexImageFromFile(benchmark::State& state) {
  char path[] = "/tmp/praxor-hex-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("mkstemp failed");
    return;
  }
  ::close(fd);
  std::ofstream(path, std::ios::binary) << Text();
  auto image = std::make_unique<FirmwareImage>();
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(ReadHexImage(*image, path, kGroup, &error));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text().size()));
  ::unlink(path);
}
BENCHMARK(BM_ReadHexImageFromFile);

}  // namespace
}  // namespace praxor

BENCHMARK_MAIN();
