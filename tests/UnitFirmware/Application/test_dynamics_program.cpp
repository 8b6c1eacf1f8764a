// The gate of input 01 and the limiter of zone 01 on a simulated 32-channel unit program,
// over VIDur TCP on 127.0.0.1: their default statuses, the words the "DSP Simulator"
// read-back shows of processor 1 and of the mix processor, and changes made through the
// intermediates and statuses.
#include <gtest/gtest.h>

#include <vector>

#include "DSP/CoeffLookup.h"
#include "DSP/FPGAInputProc.h"
#include "ProcessingBlocks/Gate.h"
#include "ProcessingBlocks/Limiter.h"
#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const ULONG UNITY = 0x10000000;
ULONG S3d24(int gain) { return COEFF_LOOKUP.GetCoeffS3d24(GAIN(gain), false) & ~0xFu; }

tBytes GateStatus(UBYTE type, GAIN threshold, GAIN depth, UWORD hold, ULONG holdCount, UWORD release, UWORD attack,
                  bool enable) {
  tBytes out{1, type};
  PutWord(out, UWORD(threshold));
  PutWord(out, UWORD(depth));
  PutWord(out, hold);
  PutLong(out, holdCount);
  PutWord(out, release);
  PutLong(out, cGate::ConvertTimeToCoeff(release));
  PutWord(out, attack);
  PutLong(out, cGate::ConvertTimeToCoeff(attack));
  out.push_back(enable ? 1 : 0);
  return out;
}
// Words +14 to +21 of a gate state.
std::vector<ULONG> GateWords(UBYTE type, GAIN threshold, GAIN depth, UWORD hold, UWORD release, UWORD attack,
                             bool enable) {
  const int shut = depth < 0 ? 0 : -depth;
  return {threshold == GAIN_OFF ? 0u : S3d24(std::max(threshold - 7690, -32767)),
          (cGate::ConvertHoldTimeToCoeff(hold) << 4) & ~0xFu,
          threshold == GAIN_OFF ? 0u : S3d24(std::max(threshold - 8458, -32767)),
          cGate::ConvertTimeToCoeff(attack) & ~0xFu,
          cGate::ConvertTimeToCoeff(release) & ~0xFu,
          type == 1 ? S3d24(shut) : UNITY,
          type == 1 ? UNITY : S3d24(shut),
          enable ? UNITY : 0u};
}

class DynamicsProgramTest : public cUnitProgramFixture {
protected:
  std::vector<ULONG> GateBlock() { return Image(FDSP_INPUT_PROCESSOR, UWORD(BASE + 14), 8); }
  const UWORD BASE = cFPGAInputProc::GetChannelBaseAddress(0);
};

TEST_F(DynamicsProgramTest, InputGateOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE gate = Find("Gate Input Channel 01");
  const VX_NET_DATA_SCALE intermediate = Find("Gate Input Channel 01 - Intermediate");
  ASSERT_NE(gate, INVALID_HANDLE);
  ASSERT_NE(intermediate, INVALID_HANDLE);

  // Fresh data root: the gate's defaults, in the status and in memory.
  const sReceived status = Request(gate, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, GateStatus(0, -9216, 5120, 31374, cGate::ConvertHoldTimeToCoeff(31374), 28852, 12072, false));
  EXPECT_EQ(GateBlock(), GateWords(0, -9216, 5120, 31374, 28852, 12072, false));

  // Ducker through the intermediate: only the two gain words of the gate's block (other
  // objects' start-up writes may still come meanwhile).
  ClearLog();
  Send(intermediate, 4096, {1});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_INPUT_PROCESSOR, UWORD(BASE + 20)) == UNITY; }));
  std::vector<UWORD> written;
  for (const sLogEntry& e : Log(FDSP_INPUT_PROCESSOR))
    if (e.mAddress >= BASE + 14 && e.mAddress < BASE + 22) written.push_back(UWORD(e.mAddress - BASE));
  EXPECT_EQ(written, std::vector<UWORD>({19, 20}));
  EXPECT_EQ(GateBlock(), GateWords(1, -9216, 5120, 31374, 28852, 12072, false));

  // 12: the ducker's defaults.
  Send(gate, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  const std::vector<ULONG> ducker = GateWords(1, -1792, 5120, 30428, 28714, 25625, false);
  ASSERT_TRUE(Spin([&] { return GateBlock() == ducker; }));

  // Threshold off: 0 in both threshold words; a gate's depth off leaves the shut gain at unity.
  Send(intermediate, 4097, {0, 0});
  Send(intermediate, 4096, {0});
  Send(intermediate, 4100, {0, 0});
  const std::vector<ULONG> off = GateWords(0, GAIN_OFF, 0, 30428, 28714, 25625, false);
  ASSERT_TRUE(Spin([&] { return GateBlock() == off; }));
  EXPECT_EQ(GateBlock()[0], 0u);
  EXPECT_EQ(GateBlock()[2], 0u);
  EXPECT_EQ(GateBlock()[6], UNITY);

  // A status whose hold count disagrees with its hold word is answered with the computed one.
  Send(gate, M_ALL_SET_CURRENT_STORE, GateStatus(0, -2560, 2560, 20000, 5, 28852, 12072, true));
  const tBytes computed = GateStatus(0, -2560, 2560, 20000, cGate::ConvertHoldTimeToCoeff(20000), 28852, 12072, true);
  ASSERT_TRUE(Spin([&] { return Request(gate, M_ALL_GET_CURRENT_STORE).mPayload == computed; }));
  EXPECT_EQ(GateBlock(), GateWords(0, -2560, 2560, 20000, 28852, 12072, true));
}

TEST_F(DynamicsProgramTest, ZoneLimiterOverTCP) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  const VX_NET_DATA_SCALE limiter = Find("Limiter, Zone 01");
  const VX_NET_DATA_SCALE intermediate = Find("Limiter, ZoneChannel 01 - Intermediate");
  ASSERT_NE(limiter, INVALID_HANDLE);
  ASSERT_NE(intermediate, INVALID_HANDLE);
  std::unique_ptr<cFPGAMixProc> map(CreateBrindelMixProc(nullptr, FDSP_MIX_2_PROCESSOR));
  const UWORD threshold = map->GetLimiterThresholdAddress(0);
  const UWORD bypass = map->GetLimiterBypassCoefAddress(0);
  const UWORD attack = map->GetLimiterKAttkAddress(0);
  const UWORD release = map->GetLimiterKRelAddress(0);
  auto words = [&] { return std::vector<ULONG>{ImageWord(FDSP_MIX_2_PROCESSOR, threshold), ImageWord(FDSP_MIX_2_PROCESSOR, bypass), ImageWord(FDSP_MIX_2_PROCESSOR, attack), ImageWord(FDSP_MIX_2_PROCESSOR, release)}; };

  const sReceived status = Request(limiter, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, tBytes({1, 0, 0, 0x25, 0x49, 0x6D, 0x5C, 1}));
  const double T = cLimiterDriver::ATTACK_DIVISOR;
  const std::vector<ULONG> defaults{S3d24(-7690), 0, cLimiterDriver::TimeWord(UWORDToTime(9545), T) & ~0xFu,
                                    cLimiterDriver::TimeWord(UWORDToTime(27996), cLimiterDriver::RELEASE_DIVISOR) & ~0xFu};
  // Start-up writes may still be on their way on a loaded machine.
  Spin([&] { return words() == defaults; });
  EXPECT_EQ(words(), defaults);

  // Through the intermediate (which learnt the limiter's state with its link): active,
  // then threshold off (the bottom of the table).
  Send(intermediate, 4099, {0});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_MIX_2_PROCESSOR, bypass) == UNITY; }));
  Send(intermediate, 4096, {0, 0});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_MIX_2_PROCESSOR, threshold) == S3d24(-32768); }));
  EXPECT_NE(ImageWord(FDSP_MIX_2_PROCESSOR, threshold), 0u);

  // A status changing only the release informs only 4098.
  for (VX_NET_DATA_SCALE m : {4096, 4097, 4098, 4099}) Subscribe(intermediate, m);
  // One connection keeps its order: once this reply is in, the subscriptions are taken.
  ASSERT_EQ(Request(limiter, M_ALL_GET_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  const size_t before = mClient->mInforms.size();
  tBytes changed{1};
  PutWord(changed, UWORD(GAIN_OFF));
  PutWord(changed, 9545);
  PutWord(changed, 20000);
  changed.push_back(0);
  Send(limiter, M_ALL_SET_CURRENT_STORE, changed);
  // The intermediate informs while it takes the limiter's report: all of it has come once
  // a later request is answered.
  ASSERT_TRUE(Spin([&] { return mClient->mInforms.size() > before; }));
  Settle();
  ASSERT_EQ(mClient->mInforms.size(), before + 1);
  EXPECT_EQ(mClient->mInforms[before].mMethod, 4098u);
  EXPECT_EQ(ImageWord(FDSP_MIX_2_PROCESSOR, release), cLimiterDriver::TimeWord(UWORDToTime(20000), cLimiterDriver::RELEASE_DIVISOR) & ~0xFu);
}

}  // namespace
