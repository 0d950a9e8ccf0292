// The steps the programming sequences share: password, code-option read with the crystal
// check, erase, blank check, the data phase and the verify. Each step sends its commands,
// reports every result and returns false at the first failure, having sent nothing after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/code_options.h"
#include "engine/sequence_context.h"

namespace praxor {

// UiStateFlags bits 0-1 during the two phases.
inline constexpr uint8_t kPhaseErase = 0x00;
inline constexpr uint8_t kPhaseProgram = 0x01;
// Operation-name codes.
inline constexpr int kOperationErase = 0;
inline constexpr int kOperationProgram = 1;

inline constexpr int kEraseProgressSteps = 100;

// The image bytes [offset, offset + length).
std::span<const uint8_t> ImageBytes(const SequenceContext& ctx, size_t offset, size_t length);

// Compare ISP Password with the run's password (8-byte packets; 0x22 for the second set).
bool ComparePasswordStep(SequenceContext& ctx, CommandSet set);
// Reads the chip's 8 code-option bytes and runs the crystal check on them.
bool CrystalCheckStep(SequenceContext& ctx, CommandSet set);
// Set Encryption Algorithm with argument 0.
bool SetEncryptionStep(SequenceContext& ctx, CommandSet set);

// Erase phase: operation name, UiStateFlags, Enable Erase, 100 progress steps each followed by
// the erase step wait, the erase result. `progressDivisor` 2 runs the bar from 0 to 50 only;
// `resetBar` sets the bar to 0 before the erase starts.
struct EraseStyle {
  int progressDivisor = 1;
  bool resetBar = true;
};
bool ErasePhase(SequenceContext& ctx, CommandSet set, EraseStyle style = {});
// Get Check Sum against the variant's blank checksum.
bool BlankCheckStep(SequenceContext& ctx, CommandSet set);

// Operation name 1 and the program bits of UiStateFlags.
void EnterProgramPhase(SequenceContext& ctx);

// The data phase: `count` raw blocks of `blockBytes` image bytes from `offset`, each followed by
// its progress position and `waitMs` of spinning, then by `afterBlock` when given (false ends
// the phase). A failed write traces "Program Failed!!" when `traceFailure` is set.
struct DataPhase {
  size_t offset = 0;
  size_t blockBytes = 8;
  int count = 0;
  uint32_t waitMs = 0;
  bool traceFailure = true;
  std::function<void(int k)> progress;
  std::function<bool()> afterBlock;
};
bool WriteDataPhase(SequenceContext& ctx, const DataPhase& phase);

// The data phase of the 64-byte sequences (F, H, I): `count` blocks of 64 image bytes from byte 0.
bool WriteBlocks64(SequenceContext& ctx, int count, uint32_t waitMs, bool traceFailure,
                   std::function<void(int k)> progress);

// Enable Program and the 8-byte data phase of sequences A to E (from word 8) and G (from word 4,
// with the acknowledgement reads); traces "Program OK!!" and, when `finalProgress`, sets 100.
bool ProgramPhase8(SequenceContext& ctx, CommandSet set, bool finalProgress = true);

enum class VerifyOutcome { kCommandFailed, kMismatch, kMatch };
// Get Check Sum (0) compared with ByteSum16 of the image's first verify bytes.
VerifyOutcome CompareDataChecksum(SequenceContext& ctx, CommandSet set);
// The same comparison; a mismatch traces "Data Verify Failed!!". True on a match.
bool DataVerified(SequenceContext& ctx, CommandSet set);
// The closing verify of sequences A to D and G: traces the outcome and, on a match, returns the
// chip to user mode (tested only in the second command set).
bool VerifyAndReturn(SequenceContext& ctx, CommandSet set);
// The successful end of the page method: "Data Verify OK!!", bar at 100, Return User Mode (its
// result not tested), success.
bool FinishVerified(SequenceContext& ctx);

}  // namespace praxor
