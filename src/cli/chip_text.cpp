/*
 * Maps a protocol group number to the letters of the sequence it runs, and a core-kind constant to
 * a short label. Both answer "?" for a number outside what they know.
 */
#include "cli/chip_text.h"

#include "engine/chip_tables.h"

namespace praxor::cli {

const char* SequenceOfGroup(int group) {
  static const char* const kSequences[kProtocolGroupCount] = {
      "A", "B/C", "A", "A", "B/C", "A", "G", "B/C", "D/E", "H",
      "H", "H",   "F", "H", "H",   "E", "I", "H",   "H"};
  // The group indexes the table directly, so the range check must come first.
  if (group < 0 || group >= kProtocolGroupCount) return "?";
  return kSequences[group];
}

const char* CoreKindName(int coreKind) {
  switch (coreKind) {
    case kCoreKmf:
      return "8-bit KMF";
    case kCoreHexWordSum:
      return "32-bit HEX/BIN";
    case kCoreHexByteSum:
      return "8-bit HEX/BIN";
  }
  return "?";
}

}  // namespace praxor::cli
