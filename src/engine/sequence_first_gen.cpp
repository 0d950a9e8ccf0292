// Sequences A to E: the first-generation command set with 8-byte packets. They differ only in
// which steps they run and in how they treat the code option.
#include "engine/sequence_steps.h"

namespace praxor {
namespace {

constexpr CommandSet kSet = CommandSet::kFirst;

bool EraseAndBlankCheck(SequenceContext& ctx) {
  return ErasePhase(ctx, kSet) && BlankCheckStep(ctx, kSet);
}

}  // namespace

// Groups 0, 2, 3 and 5: every step, with the crystal check before anything is erased.
bool SequenceA(SequenceContext& ctx) {
  return ComparePasswordStep(ctx, kSet) && CrystalCheckStep(ctx, kSet) &&
         SetEncryptionStep(ctx, kSet) && EraseAndBlankCheck(ctx) && ProgramPhase8(ctx, kSet) &&
         UpdateOptionByCommand(ctx, kSet) && VerifyAndReturn(ctx, kSet);
}

// Sequence A without the code-option read and crystal check.
bool SequenceB(SequenceContext& ctx) {
  return ComparePasswordStep(ctx, kSet) && SetEncryptionStep(ctx, kSet) &&
         EraseAndBlankCheck(ctx) && ProgramPhase8(ctx, kSet) && UpdateOptionByCommand(ctx, kSet) &&
         VerifyAndReturn(ctx, kSet);
}

// Sequence B without Set Encryption Algorithm.
bool SequenceC(SequenceContext& ctx) {
  return ComparePasswordStep(ctx, kSet) && EraseAndBlankCheck(ctx) && ProgramPhase8(ctx, kSet) &&
         UpdateOptionByCommand(ctx, kSet) && VerifyAndReturn(ctx, kSet);
}

// Sequence C without the code option.
bool SequenceD(SequenceContext& ctx) {
  return ComparePasswordStep(ctx, kSet) && EraseAndBlankCheck(ctx) && ProgramPhase8(ctx, kSet) &&
         VerifyAndReturn(ctx, kSet);
}

// Groups 8 (version byte 1) and 15: the code option lives in a flash page that is rewritten
// once the program data has verified; that page method also ends the sequence.
bool SequenceE(SequenceContext& ctx) {
  return ComparePasswordStep(ctx, kSet) && EraseAndBlankCheck(ctx) &&
         ProgramPhase8(ctx, kSet, /*finalProgress=*/false) && DataVerified(ctx, kSet) &&
         UpdateOptionPage(ctx);
}

}  // namespace praxor
