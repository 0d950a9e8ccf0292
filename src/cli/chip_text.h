// Short words for a chip's protocol group, shared by the commands that print them.
#pragma once

namespace praxor::cli {

// The sequence the group runs ("B/C": the boot loader's version byte picks one of two).
const char* SequenceOfGroup(int group);
// "8-bit KMF", "32-bit HEX/BIN" or "8-bit HEX/BIN".
const char* CoreKindName(int coreKind);

}  // namespace praxor::cli
