// Sequence G (group 6): the second-generation command set (0x20..0x2A), whose boot loader is
// polled while busy and acknowledges every data block.
#include "engine/sequence_steps.h"

namespace praxor {

bool SequenceG(SequenceContext& ctx) {
  constexpr CommandSet kSet = CommandSet::kSecond;
  return ComparePasswordStep(ctx, kSet) && CrystalCheckStep(ctx, kSet) &&
         SetEncryptionStep(ctx, kSet) && ErasePhase(ctx, kSet) && BlankCheckStep(ctx, kSet) &&
         ProgramPhase8(ctx, kSet) && UpdateOptionByCommand(ctx, kSet) && VerifyAndReturn(ctx, kSet);
}

}  // namespace praxor
