// The 16-bit image checksums and the captions the window shows them with.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/firmware_image.h"

namespace praxor {

enum class ChecksumKind {
  kByteSum,  // KMF images and core kind 2: the bytes as unsigned values
  kWordSum,  // core kind 1: 16-bit little-endian words
};

ChecksumKind ChecksumKindForCore(int32_t coreKind);

// The sum, modulo 65,536, over bytes 0 to length - 1 (length is clamped to the buffer). A word
// sum over an odd length takes the last byte as a word whose high byte is 0.
uint16_t ComputeImageChecksum(std::span<const uint8_t> bytes, ChecksumKind kind, int64_t length);

std::string KmfChecksumCaption(uint16_t checksum);  // "KMF Check Sum : 0102"
// "HEX File Check Sum : 0604" or "Bin File Check Sum : 0604"; empty for ImageFileType::kNone.
std::string HexBinChecksumCaption(ImageFileType type, uint16_t checksum);

}  // namespace praxor
