// Every failure path of a whole run: one fault at transfer (or answer) index k of a run that
// otherwise succeeds, for every k in turn. Whatever breaks, the run ends with exactly one result,
// sends nothing once a command has failed, and never calls a chip programmed that is not.
//
// Inside the long runs of data packets every packet behaves alike, so there the matrix takes the
// first and last few packets and a spread of the others; everything else is taken at every index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/run_sim_rig.h"

namespace praxor {
namespace {

using testing::SimRunRig;
using testing::WireLog;
using Kind = testing::RunHostEvent::Kind;

// One representative group per sequence (and per flavour of sequences E and H).
struct Representative {
  const char* name;
  int group;
  uint8_t variant;
};

const Representative kRepresentatives[] = {
    {"SequenceA", 0, 0},         {"SequenceB", 1, 0},         {"SequenceC", 1, 1},
    {"SequenceD", 8, 0},         {"SequenceEGroup8", 8, 1},   {"SequenceEGroup15", 15, 0},
    {"SequenceF", 12, 0},        {"SequenceG", 6, 0},         {"SequenceH", 9, 0},
    {"SequenceHGroup13", 13, 0}, {"SequenceHGroup14", 14, 0}, {"SequenceI", 16, 0},
};

struct Outcome {
  bool success = false;
  size_t results = 0;
  std::vector<WireLog::Attempt> attempts;
  bool flashMatchesImage = false;
};

Outcome RunWith(const Representative& r, const sim::SimFaults& faults) {
  ResetProtocolGroupTable();
  VirtualClock clock;
  SimRunRig rig(clock);
  const auto chip = rig.plug(testing::RigChip(r.group, r.variant));
  testing::FillRigImage(rig.image, r.group, r.variant);
  Outcome out;
  if (!chip || !rig.prepare(r.group)) return out;
  chip->setFaults(faults);
  out.success = rig.start();
  out.results = rig.host.values(Kind::Finished).size();
  out.attempts = rig.wire.attempts;
  const size_t end = testing::ProgrammedBytes(r.group, testing::RigVariant(r.group, r.variant)).end;
  const std::vector<uint8_t> flash = chip->flash();
  out.flashMatchesImage =
      flash.size() >= end &&
      std::equal(rig.image.begin(), rig.image.begin() + static_cast<ptrdiff_t>(end), flash.begin());
  ResetProtocolGroupTable();
  return out;
}

// The indices worth a fault among the items of a clean run, `inData[i]` telling whether item i is a
// data packet (or the acknowledgement read of one).
std::vector<size_t> Sample(const std::vector<bool>& inData) {
  constexpr size_t kEdge = 4;
  constexpr size_t kSpread = 16;
  std::vector<size_t> picked;
  for (size_t i = 0; i < inData.size();) {
    if (!inData[i]) {
      picked.push_back(i++);
      continue;
    }
    size_t end = i;
    while (end < inData.size() && inData[end]) ++end;
    const size_t length = end - i;
    const size_t stride = std::max<size_t>(1, length / kSpread);
    for (size_t k = i; k < end; ++k)
      if (k < i + kEdge || k + kEdge >= end || (k - i) % stride == 0) picked.push_back(k);
    i = end;
  }
  return picked;
}

class FaultMatrixTest : public ::testing::TestWithParam<Representative> {
 protected:
  void SetUp() override {
    clean = RunWith(GetParam(), {});
    ASSERT_TRUE(clean.success);
    ASSERT_TRUE(clean.flashMatchesImage);
    // A data packet and the reads that follow it (acknowledgements) belong to the data phase.
    bool data = false;
    for (const WireLog::Attempt& a : clean.attempts) {
      if (a.isSet) data = testing::IsDataBlock(a.payload);
      transferInData.push_back(data);
      if (!a.isSet) answerInData.push_back(data);
    }
  }

  // Exactly one result; a run that calls itself successful has programmed the chip.
  void expectOneHonestResult(const Outcome& out, const std::string& what) {
    EXPECT_EQ(out.results, 1u) << what;
    if (out.success) {
      EXPECT_TRUE(out.flashMatchesImage) << what;
    }
  }

  Outcome clean;
  std::vector<bool> transferInData;
  std::vector<bool> answerInData;
};

// Transfer k fails, or the device is pulled out at transfer k: the run fails there and attempts
// nothing more, except the two further acknowledgement reads sequence G allows itself. Only the
// closing Return User Mode of the first command set is sent without looking at its result.
TEST_P(FaultMatrixTest, FailedTransferEndsTheRun) {
  const Representative& r = GetParam();
  const size_t total = clean.attempts.size();
  for (const bool unplug : {false, true}) {
    for (const size_t k : Sample(transferInData)) {
      sim::SimFaults faults;
      (unplug ? faults.unplugAfterTransfers : faults.failAfterTransfers) = k;
      const Outcome out = RunWith(r, faults);
      const std::string what = std::string(unplug ? "unplug" : "fail") + " at transfer " +
                               std::to_string(k) + " of " + std::to_string(total);
      expectOneHonestResult(out, what);

      const WireLog::Attempt& failed = clean.attempts[k];
      const bool untestedReturn = k + 1 == total && failed.isSet && failed.payload[0] == 0x07;
      EXPECT_EQ(out.success, untestedReturn) << what;

      ASSERT_GT(out.attempts.size(), k) << what;
      EXPECT_FALSE(out.attempts[k].ok) << what;
      const size_t after = out.attempts.size() - k - 1;
      const bool acknowledgementRead = r.group == 6 && transferInData[k] && !failed.isSet;
      EXPECT_LE(after, acknowledgementRead ? 2u : 0u) << what;
      for (size_t i = k + 1; i < out.attempts.size(); ++i)
        EXPECT_FALSE(out.attempts[i].isSet) << what << ": sent at " << i;
    }
  }
}

// Answer j carries a wrong header or a wrong status. Some answers are not judged by their header
// or status (acknowledgements, result reports, data read back); the run may then succeed. When it
// fails, the answer's command was the last one sent.
TEST_P(FaultMatrixTest, WrongAnswerEndsTheRunOrIsHarmless) {
  const Representative& r = GetParam();
  for (const bool header : {true, false}) {
    for (const size_t j : Sample(answerInData)) {
      sim::SimFaults faults;
      (header ? faults.wrongHeaderOnAnswer : faults.wrongStatusOnAnswer) = j;
      const Outcome out = RunWith(r, faults);
      const std::string what =
          std::string(header ? "wrong header" : "wrong status") + " on answer " + std::to_string(j);
      expectOneHonestResult(out, what);
      if (out.success) continue;

      size_t answers = 0;
      size_t at = 0;
      for (; at < out.attempts.size(); ++at)
        if (!out.attempts[at].isSet && out.attempts[at].ok && answers++ == j) break;
      ASSERT_LT(at, out.attempts.size()) << what << ": the answer was never fetched";
      for (size_t i = at + 1; i < out.attempts.size(); ++i)
        EXPECT_FALSE(out.attempts[i].isSet) << what << ": sent at " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OnePerSequence, FaultMatrixTest, ::testing::ValuesIn(kRepresentatives),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace praxor
