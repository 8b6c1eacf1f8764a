// "Automatic Mic Mixer" on a simulated 32-channel unit program over VIDur TCP on
// 127.0.0.1: the defaults of a fresh unit, the side-chain constants and the coefficients
// the "DSP Simulator" read-back shows, gating and gain sharing driven by detector meters
// set through the simulator (259), the refusals of bad values, and a restart.
#include <gtest/gtest.h>

#include <vector>

#include "DSP/CoeffLookup.h"
#include "DSP/FDSPDriver.h"
#include "Metering/MeterLevelLookup.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const int N = 32;
const UWORD SEND = 2;
const UWORD INPUT_GAIN = 78;

ULONG S3d24(GAIN gain) { return COEFF_LOOKUP.GetCoeffS3d24(gain, false) & ~0xFu; }
UWORD MeterFor(GAIN gain) {
  for (ULONG v = 0; v <= 32767; ++v)
    if (gMeterTodBLookup.GetdBFromMeter(v) >= gain) return UWORD(v);
  return 32767;
}

class AutoMicMixerProgramTest : public cUnitProgramFixture {
protected:
  VX_NET_DATA_SCALE AMM() {
    if (mAMM == INVALID_HANDLE) mAMM = Find("Automatic Mic Mixer");
    return mAMM;
  }
  // Detector M and level L of an input, as the simulated store's values.
  void SetMeters(int input, UWORD detector, UWORD level) {
    for (const auto& value : {std::make_pair(10, detector), std::make_pair(11, level)}) {
      tBytes payload;
      PutWord(payload, UWORD(cSimulatedMeteringDriver::InputIndex(value.first, input)));
      PutWord(payload, value.second);
      ASSERT_EQ(Request(Simulator(), 259, payload).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    }
  }
  void Loud(int input, GAIN level = -1024) { SetMeters(input, MeterFor(0), MeterFor(level)); }
  void Quiet(int input) { SetMeters(input, MeterFor(-12800), MeterFor(-12800)); }
  ULONG Coefficient(int input, UWORD offset) { return ImageWord(FDSP_INPUT_PROCESSOR, UWORD(input * 128 + offset)); }
  // Waits until the send coefficient of input is word.
  bool SendBecomes(int input, ULONG word) {
    return Spin([&] { return Coefficient(input, SEND) == word; });
  }
  // The latest output gains of the 4096 stream.
  std::vector<GAIN> OutputGains() {
    std::vector<GAIN> out;
    for (auto it = mClient->mInforms.rbegin(); it != mClient->mInforms.rend(); ++it)
      if (it->mMethod == 4096) {
        for (size_t k = 0; k + 1 < it->mPayload.size(); k += 2)
          out.push_back(GAIN((it->mPayload[k] << 8) | it->mPayload[k + 1]));
        break;
      }
    return out;
  }
  tBytes Status() { return Request(AMM(), M_ALL_GET_CURRENT_STORE).mPayload; }

  VX_NET_DATA_SCALE mAMM = INVALID_HANDLE;
};

TEST_F(AutoMicMixerProgramTest, GatesSharesAndRefusesOverTCP) {
  ASSERT_NE(AMM(), INVALID_HANDLE);
  ASSERT_NE(Simulator(), INVALID_HANDLE);

  // A fresh unit: the defaults.
  const tBytes fresh = Status();
  ASSERT_EQ(fresh.size(), size_t(6 * N + 50));
  EXPECT_EQ(fresh[0], 2);
  EXPECT_EQ(fresh[1], N);
  EXPECT_EQ(fresh[2 + N + 16], 1);                                   // one AMM
  EXPECT_EQ((fresh[2 + N + 17] << 8) | fresh[2 + N + 18], 254);      // empty slot
  EXPECT_EQ(fresh.back(), 1);                                        // follow fader
  // Side-chain constants (b0, b1, b2, c3, c4 at 12, 11, 10, 14, 13 and 21, 20, 19, 23, 22).
  const std::vector<ULONG> constants = Image(FDSP_INPUT_PROCESSOR, UWORD(FDSP_CONSTANTS_BASE + 10), 14);
  ASSERT_EQ(constants.size(), 14u);
  EXPECT_NEAR(double(SLONG(constants[2])), double(SLONG(0x0ffc35fb)), 16);  // 12: high-pass b0
  EXPECT_NEAR(double(SLONG(constants[1])), double(SLONG(0xe0079421)), 16);  // 11: b1
  EXPECT_NEAR(double(SLONG(constants[11])), double(SLONG(0x0385f6ee)), 16); // 21: low-pass b0
  EXPECT_NEAR(double(SLONG(constants[12])), double(SLONG(0xfcfc8fb9)), 16); // 22: c4
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Coefficient(i, SEND), 0x10000000u) << i;

  // The AMM input gain: 0 dB with the mute source A off and follow fader off.
  Send(AMM(), 4443, {0});
  Send(AMM(), 4636 + 0, {0});
  ASSERT_TRUE(Spin([&] { return Coefficient(0, INPUT_GAIN) == S3d24(0); }));

  // Three inputs, best mic on: only the loudest opens (0 dB), the others get the gate depth.
  Subscribe(AMM(), 4096);
  for (int i = 0; i < 3; ++i) Send(AMM(), 4636 + i, {0});
  Loud(0);
  Quiet(1);
  Quiet(2);
  tBytes table(N, 254);
  table[0] = 0, table[1] = 1, table[2] = 2;
  Send(AMM(), 4162, table);
  EXPECT_TRUE(SendBecomes(0, S3d24(0)));
  EXPECT_TRUE(SendBecomes(1, S3d24(-40 * 256)));
  EXPECT_TRUE(SendBecomes(2, S3d24(-40 * 256)));
  ASSERT_TRUE(Spin([&] { return OutputGains().size() == size_t(N) && OutputGains()[1] == -40 * 256; }));
  EXPECT_EQ(OutputGains()[0], 0);

  // Best mic off: two loud inputs open, each 3 dB down.
  Send(AMM(), 4362, {0});
  Loud(1);
  EXPECT_TRUE(SendBecomes(0, S3d24(-770)));
  EXPECT_TRUE(SendBecomes(1, S3d24(-770)));

  // Gain sharing: equal shares; a fall of under 6 dB is held back. The mixer reads the
  // meters on the tick thread: ten of its ticks take each change.
  Send(AMM(), 4230, {0});
  Loud(2);
  ASSERT_TRUE(TicksPassed(10));
  const ULONG held = Coefficient(0, SEND);
  Loud(1, -1024 + 1024);  // input 1 4 dB louder
  ASSERT_TRUE(TicksPassed(10));
  EXPECT_EQ(Coefficient(0, SEND), held);

  // Muting, then deactivating the last active input: unity.
  Send(AMM(), 4097 + 1, {0});
  Send(AMM(), 4097 + 2, {0});
  Send(AMM(), 4572 + 0, {1});
  EXPECT_TRUE(SendBecomes(0, 0u));
  Send(AMM(), 4097 + 0, {0});
  EXPECT_TRUE(SendBecomes(0, 0x10000000u));

  // Refusals: 0 AMMs in a status, a slot word of 200, a chair code 0x8000.
  const tBytes before = Status();
  tBytes bad = before;
  bad[2 + N + 16] = 0;
  Send(AMM(), M_ALL_SET_CURRENT_STORE, bad);
  EXPECT_EQ(Status(), before);
  bad = before;
  bad[2 + N + 17 + 2 * 5] = 0, bad[2 + N + 17 + 2 * 5 + 1] = 200;
  Send(AMM(), M_ALL_SET_CURRENT_STORE, bad);
  const tBytes applied = Status();
  EXPECT_EQ((applied[2 + N + 17 + 10] << 8) | applied[2 + N + 17 + 11], 254);
  Subscribe(AMM(), 4434);
  const size_t informs = mClient->Count(4434);
  Send(AMM(), 4434, {0x80, 0x00});
  ASSERT_TRUE(Spin([&] { return mClient->Count(4434) > informs; }));
  EXPECT_EQ(mClient->Last(4434), tBytes({0x80, 0x50}));

  // A restart keeps the settings.
  Send(AMM(), 4164, {0x01, 0x90});
  Send(AMM(), 4161, {2});
  const tBytes kept = Status();
  EXPECT_EQ(kept[2 + N + 16], 2);
  RestartUnit();
  mAMM = INVALID_HANDLE;
  EXPECT_EQ(Status(), kept);
}

}  // namespace
