// "Automatic Mic Mixer": settings, assignment and layout, status and storage, the side-chain
// filter, and the tick's gating and gain sharing on the simulated input processor with the
// simulated metering driver (the test ticks both itself, one tick at a time).
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "Channels/ObjectMessages.h"
#include "DSP/FDSPDriver.h"
#include "Metering/MeterLevelLookup.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "ProcessingBlocks/AutoMicMixer.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Support/Bytes.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

typedef cAutoMicMixer AMM;
const int N = 32;
const GAIN FLOOR = -24576;

// The smallest store value whose level is at least gain.
UWORD MeterFor(GAIN gain) {
  for (ULONG v = 0; v <= 32767; ++v)
    if (gMeterTodBLookup.GetdBFromMeter(v) >= gain) return UWORD(v);
  return 32767;
}
GAIN LevelOf(UWORD storeValue) { return gMeterTodBLookup.GetdBFromMeter(storeValue); }

class AutoMicMixerTest : public cChannelFixture {
protected:
  AutoMicMixerTest() {
    mConfiguration.reset(new cMixerConfiguration(N, N));
    mMeters.reset(new cSimulatedMeteringDriver("AMM Test Meters", N, N, &mStore));
    Make();
  }
  ~AutoMicMixerTest() override {
    mAMM.reset();
    mMeters.reset();
  }
  void Make() {
    mAMM.reset();
    mAMM.reset(new cAutoMicMixer(*mStorage, *mConfiguration, mInputProc.get(), N, mMeters.get()));
    Drain();
  }
  void Restart() {
    mAMM.reset();
    ReopenStorage();
    Make();
  }

  // Detector M and level L of an input, as store values.
  void SetMeters(int input, UWORD detector, UWORD level) {
    mStore.SetValues(UWORD(cSimulatedMeteringDriver::InputIndex(10, input)), &detector, 1);
    mStore.SetValues(UWORD(cSimulatedMeteringDriver::InputIndex(11, input)), &level, 1);
  }
  void Loud(int input) { SetMeters(input, MeterFor(0), MeterFor(-1024)); }
  void Quiet(int input) { SetMeters(input, MeterFor(-12800), MeterFor(-12800)); }
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mMeters->TickEvent();
      mAMM->TickEvent();
      mAMM->ActionTick();
      Drain();
    }
  }

  void Set(VX_NET_DATA_SCALE method, const tBytes& payload) { Send(mAMM.get(), method, payload); }
  // Slot table: inputs listed from slot 0 on, the rest empty.
  void Assign(std::initializer_list<int> inputs) {
    tBytes table(N, 254);
    int s = 0;
    for (int i : inputs) table[s++] = UBYTE(i);
    Set(AMM::METHOD_AMM_CHANNELS, table);
  }
  ULONG SendWord(int input) { return InputWord(UWORD(cFPGAInputProc::GetChannelBaseAddress(UBYTE(input)) + 2)); }
  ULONG InputGainWord(int input) {
    return InputWord(UWORD(cFPGAInputProc::GetChannelBaseAddress(UBYTE(input)) + 78));
  }
  ULONG Constant(int k) { return DSPWord(FDSP_INPUT_PROCESSOR, UWORD(FDSP_CONSTANTS_BASE + k)); }
  // Output gains of the last 4096 inform the probe heard.
  std::vector<GAIN> OutputGains() {
    const auto received = Received(AMM::METHOD_OUTPUT_GAINS);
    std::vector<GAIN> out;
    if (received.empty()) return out;
    const tBytes& p = received.back().mPayload;
    for (size_t k = 0; k + 1 < p.size(); k += 2) out.push_back(SWordAt(p, k));
    return out;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  cSimulatedMeterStore mStore;
  std::unique_ptr<cSimulatedMeteringDriver> mMeters;
  tOwned<cAutoMicMixer> mAMM;
};

// --- Fresh state, storage and status

TEST_F(AutoMicMixerTest, FreshUnitStatusHoldsTheDefaults) {
  const tBytes status = Status(mAMM.get());
  ASSERT_EQ(status.size(), size_t(6 * N + 50));
  tBytes expected = Bytes({2, N});
  expected.insert(expected.end(), N, 0);                                      // active
  for (int k = 0; k < 8; ++k) expected = Concat(expected, Word(0xFFFF));      // no solo
  expected.push_back(1);                                                      // one AMM
  for (int s = 0; s < N; ++s) expected = Concat(expected, Word(254));        // empty slots
  expected = Concat({expected, Byte(1), Word(10699), Word(56622), Code(-40 * 256), Word(300), Byte(0)});
  for (int i = 0; i < N; ++i) expected = Concat(expected, Code(0));           // priorities
  expected.insert(expected.end(), N, 0);                                      // chairs
  expected = Concat(expected, Code(-10 * 256));
  expected.insert(expected.end(), 8, 1);                                      // best mic
  expected = Concat(expected, Word(0x8050));
  expected.insert(expected.end(), 8, 0);                                      // bypass
  expected.push_back(1);                                                      // follow fader
  EXPECT_EQ(status, expected);
  for (int i = 0; i < N; ++i) {
    EXPECT_EQ(SendWord(i), 0x10000000u) << "input " << i;
    EXPECT_EQ(InputGainWord(i), S3d24(0)) << "input " << i;
  }
  EXPECT_EQ(SyncValue(mAMM.get(), AMM::METHOD_HOLD_TIME), Word(150));
  EXPECT_EQ(SyncValue(mAMM.get(), AMM::METHOD_INPUT_GAIN + 3), Word(0x8000));
  EXPECT_EQ(SyncValue(mAMM.get(), AMM::METHOD_OUTPUT_GAINS).size(), size_t(2 * N));
}

TEST_F(AutoMicMixerTest, RestartKeepsSettingsAndABrokenSentinelBringsDefaults) {
  Assign({3, 7});
  Set(AMM::METHOD_MODE, Byte(0));
  Set(AMM::METHOD_HIGH_PASS, Word(30000));
  Set(AMM::METHOD_HOLD_TIME, Word(400));
  Set(AMM::METHOD_CHAIR_THRESHOLD, Word(0x8020));
  Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(2));
  const tBytes before = Status(mAMM.get());
  Restart();
  EXPECT_EQ(Status(mAMM.get()), before);
  EXPECT_EQ(mAMM->Settings().mSlotOfInput[3], 0);
  EXPECT_EQ(mAMM->Settings().mAMMOfInput[7], 0);
  EXPECT_EQ(mAMM->Settings().mChairThreshold, -6400);

  mAMM.reset();
  ReopenStorage();
  UBYTE* start = mStorage->AllocateBBSRAM(2);  // the first block: the start sentinel
  start[0] ^= 0xFF;
  Restart();
  const tBytes status = Status(mAMM.get());
  EXPECT_EQ(status[2 + N + 16], 1);                       // one AMM
  EXPECT_EQ(WordAt(status, 2 + N + 17), 254);             // slot 0 empty
  EXPECT_EQ(mAMM->GetHighPassCode(), 10699);
}

TEST_F(AutoMicMixerTest, StoredLayoutIsInItsFixedOrder) {
  Assign({9});
  Set(AMM::METHOD_HOLD_TIME, Word(321));
  Set(AMM::METHOD_PRIORITY + 9, Code(-768));
  Set(AMM::METHOD_CHAIR_THRESHOLD, Word(0x8070));
  Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(4));
  Set(AMM::METHOD_PAFL_SOURCE, Byte(3));
  mAMM.reset();
  ReopenStorage();
  // The blocks in the stored order, reserved afresh on the same file.
  const int sizes[] = {2, 2 * N, N, 16, 1, 2, 2, 2, 2, 1, 2 * N, N, 2, 8, 2, 8, 1, 1, 1, 2};
  std::vector<UBYTE*> block;
  for (int size : sizes) block.push_back(mStorage->AllocateBBSRAM(size));
  auto word = [](const UBYTE* p) { return nChannelObjects::ReadStored<UWORD>(p); };
  EXPECT_EQ(word(block[0]), 16345);
  EXPECT_EQ(word(block[1]), 9);                     // slot 0
  EXPECT_EQ(block[2][9], 1);                        // input 9 active
  EXPECT_EQ(word(block[3]), 0xFFFF);                // no solo
  EXPECT_EQ(block[4][0], 1);                        // gating
  EXPECT_EQ(word(block[5]), 10699);
  EXPECT_EQ(word(block[6]), 56622);
  EXPECT_EQ(SWORD(word(block[7])), -40 * 256);
  EXPECT_EQ(word(block[8]), 321);
  EXPECT_EQ(block[9][0], 0);
  EXPECT_EQ(SWORD(word(block[10] + 18)), -768);     // priority of input 9
  EXPECT_EQ(SWORD(word(block[12])), -10 * 256);
  EXPECT_EQ(block[13][3], 1);                       // best mic of AMM 3
  EXPECT_EQ(word(block[14]), 7);                    // chair threshold index
  EXPECT_EQ(block[15][3], 0);                       // bypass of AMM 3
  EXPECT_EQ(block[16][0], 1);                       // follow fader
  EXPECT_EQ(block[17][0], 4);                       // number of AMMs
  EXPECT_EQ(block[18][0], 3);                       // PAFL source point
  EXPECT_EQ(word(block[19]), 11022);
  ReopenStorage();
  Make();
}

TEST_F(AutoMicMixerTest, StatusRoundTripKeepsHoldTimeAndEverySetting) {
  Assign({0, 1, 2});
  Set(AMM::METHOD_HOLD_TIME, Word(77));
  Set(AMM::METHOD_CHAIR + 1, Byte(1));
  Set(AMM::METHOD_SOLO + 2, Byte(1));
  Set(AMM::METHOD_PRIORITY + 0, Code(-1280));
  Set(AMM::METHOD_ATTENUATION, Byte(2));
  const tBytes captured = Status(mAMM.get());
  EXPECT_EQ(WordAt(captured, 2 + N + 17 + 2 * N + 1 + 6), 154);  // hold x 2 on the wire
  Set(M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, {});
  Assign({});
  Set(AMM::METHOD_HOLD_TIME, Word(150));
  Send(mAMM.get(), M_ALL_SET_CURRENT_STORE, captured);
  EXPECT_EQ(Status(mAMM.get()), captured);
  EXPECT_EQ(mAMM->Settings().HoldTime(), 77);
  // Again: the hold time does not double on every recall.
  Send(mAMM.get(), M_ALL_SET_CURRENT_STORE, Status(mAMM.get()));
  EXPECT_EQ(mAMM->Settings().HoldTime(), 77);

  // Safe: 14 ignored, 10 applied.
  tBytes other = captured;
  other[2 + N + 16 + 1 + 2 * N] = 0;  // mode: gain sharing
  mAMM->SetRecallFilter(true);
  Send(mAMM.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, other);
  EXPECT_TRUE(mAMM->Settings().Gating());
  mAMM->SetRecallFilter(false);
  Send(mAMM.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, other);
  EXPECT_FALSE(mAMM->Settings().Gating());
}

TEST_F(AutoMicMixerTest, StatusInformsInTheOrderOfItsFields) {
  Subscribe(mAMM.get(), AMM::METHOD_FOLLOW_FADER, Other());
  Subscribe(mAMM.get(), AMM::METHOD_ACTIVE + 0, Other());
  Subscribe(mAMM.get(), AMM::METHOD_HOLD_TIME, Other());
  Subscribe(mAMM.get(), AMM::METHOD_NUMBER_OF_AMMS, Other());
  const size_t before = Other()->ReceivedCount();
  Send(mAMM.get(), M_ALL_SET_CURRENT_STORE, Status(mAMM.get()));
  std::vector<VX_NET_DATA_SCALE> methods;
  for (const sRecordedMessage& m : Other()->ReceivedSince(before)) methods.push_back(m.mMethod);
  EXPECT_EQ(methods, (std::vector<VX_NET_DATA_SCALE>{AMM::METHOD_ACTIVE, AMM::METHOD_NUMBER_OF_AMMS,
                                                      AMM::METHOD_HOLD_TIME, AMM::METHOD_FOLLOW_FADER}));
}

TEST_F(AutoMicMixerTest, BadStatusesAreRefusedWithTheirTexts) {
  const tBytes good = Status(mAMM.get());
  struct sCase {
    const char* mName;
    tBytes mStatus;
    const char* mText;
  };
  tBytes noAMMs = good;
  noAMMs[2 + N + 16] = 0;
  tBytes threeAMMs = good;
  threeAMMs[2 + N + 16] = 3;
  tBytes version = good;
  version[0] = 3;
  tBytes otherN = good;
  otherN[1] = 16;
  tBytes shortStatus(good.begin(), good.end() - 1);
  tBytes version1(good.begin(), good.begin() + 1);  // 32 inputs: a version 1 status is for 64
  version1[0] = 1;
  version1.resize(433, 0);
  for (const sCase& c : std::vector<sCase>{{"0 AMMs", noAMMs, "Invalid number of AMMs: 0"},
                                           {"3 AMMs", threeAMMs, "Invalid number of AMMs: 3"},
                                           {"version", version, "AMM - Mismatch version numbers"},
                                           {"other n", otherN, "ignored"},
                                           {"short", shortStatus, "Automatic Mic Mixer"},
                                           {"version 1", version1, "ignored"},
                                           {"empty", {}, ""}}) {
    cTraceCapture capture;
    Send(mAMM.get(), M_ALL_SET_CURRENT_STORE, c.mStatus);
    EXPECT_TRUE(capture.Contains(c.mText)) << c.mName;
    EXPECT_EQ(Status(mAMM.get()), good) << c.mName;
  }
}

TEST_F(AutoMicMixerTest, StatusIndicesAreBroughtIntoRange) {
  tBytes status = Status(mAMM.get());
  const size_t slotTable = 2 + N + 17;
  status[2] = status[3] = 1;                              // inputs 0 and 1 active
  for (const auto& slot : std::vector<std::pair<int, int>>{{0, 200}, {1, 5}, {2, 5}, {3, 0}, {4, 1}})
    status[slotTable + 2 * slot.first] = UBYTE(slot.second >> 8), status[slotTable + 2 * slot.first + 1] = UBYTE(slot.second);
  status[2 + N] = 0x7F, status[2 + N + 1] = 0xFF;         // AMM 0 solo 32767
  const size_t threshold = status.size() - 11;
  status[threshold] = 0x80, status[threshold + 1] = 0x00;  // chair index 0
  cTraceCapture capture;
  Send(mAMM.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(capture.Contains("Invalid input number: 200"));
  const sCrossThreadMembers& m = mAMM->Settings();
  EXPECT_EQ(m.Slot(0), 254);
  EXPECT_EQ(m.Slot(1), 5);
  EXPECT_EQ(m.Slot(2), 254);  // input 5 listed twice keeps its first slot
  EXPECT_EQ(m.mSlotOfInput[5], 1);
  EXPECT_EQ(m.Solo(0), -1);
  EXPECT_EQ(m.ChairIndex(), 1);
  EXPECT_EQ(m.mChairThreshold, -5120);
  EXPECT_EQ(m.mActiveCount[0], 2);
}

// --- Parameters

TEST_F(AutoMicMixerTest, ChairThresholdAndPAFLAndPriority) {
  Subscribe(mAMM.get(), AMM::METHOD_CHAIR_THRESHOLD);
  Set(AMM::METHOD_CHAIR_THRESHOLD, Word(0x8050));
  EXPECT_EQ(mAMM->Settings().mChairThreshold, -10240);
  for (UWORD code : {UWORD(0x8000), UWORD(0x80B0), UWORD(0x1234)}) {
    Set(AMM::METHOD_CHAIR_THRESHOLD, Word(code));
    ASSERT_FALSE(Received(AMM::METHOD_CHAIR_THRESHOLD).empty());
    EXPECT_EQ(Received(AMM::METHOD_CHAIR_THRESHOLD).back().mPayload, Word(0x8050)) << code;
    EXPECT_EQ(mAMM->Settings().ChairIndex(), 5);
  }
  Set(AMM::METHOD_CHAIR_THRESHOLD, Word(0x80A0));
  EXPECT_EQ(mAMM->Settings().mChairThreshold, -18432);

  cTraceCapture capture;
  Set(AMM::METHOD_PAFL_SOURCE, Byte(5));
  EXPECT_TRUE(capture.Contains("Unhandled PAFL Source Point 5"));
  Set(AMM::METHOD_PAFL_SOURCE, Byte(7));
  EXPECT_EQ(mAMM->GetPAFLSource(), 7);

  Set(AMM::METHOD_PRIORITY + 4, Code(51));
  EXPECT_EQ(mAMM->Settings().Priority(4), 0);
  Set(AMM::METHOD_PRIORITY + 4, Code(-52));
  EXPECT_EQ(mAMM->Settings().Priority(4), -52);
  // Indices beyond the unit's inputs go to the base.
  Set(AMM::METHOD_PRIORITY + N, Code(-512));
  EXPECT_EQ(mAMM->Settings().Priority(N - 1), 0);
}

TEST_F(AutoMicMixerTest, SideChainFilterWordsFollowTheFrequencyCodes) {
  // trunc(c x 2^28) + 8 of the 12 dB/octave Butterworth sections at 96 kHz.
  const ULONG HP_DEFAULT[5] = {0x0ffc35fb, 0xe0079421, 0x0ffc35fb, 0x1ff86b09, 0xf007933c};
  const ULONG LP_DEFAULT[5] = {0x0385f6ee, 0x070bedd4, 0x0385f6ee, 0x04eb94be, 0xfcfc8fb9};
  const ULONG HP_30000[5] = {0x0fbb7423, 0xe08917d1, 0x0fbb7423, 0x1f75c290, 0xf087f222};
  const ULONG LP_40HZ[5] = {0x1d3, 0x39e, 0x1d3, 0x1ff0d5c9, 0xf00f231b};
  const int HP[5] = {12, 11, 10, 14, 13};
  const int LP[5] = {21, 20, 19, 23, 22};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(double(SLONG(Constant(HP[k]))), double(SLONG(HP_DEFAULT[k])), 16) << k;
    EXPECT_NEAR(double(SLONG(Constant(LP[k]))), double(SLONG(LP_DEFAULT[k])), 16) << k;
  }
  Subscribe(mAMM.get(), AMM::METHOD_HIGH_PASS, Other());
  Set(AMM::METHOD_HIGH_PASS, Word(30000));
  Set(AMM::METHOD_LOW_PASS, Word(0));  // 4 Hz: computed at 40 Hz
  EXPECT_EQ(Other()->Received(AMM::METHOD_HIGH_PASS).size(), 1u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(double(SLONG(Constant(HP[k]))), double(SLONG(HP_30000[k])), 16) << k;
    EXPECT_NEAR(double(SLONG(Constant(LP[k]))), double(SLONG(LP_40HZ[k])), 16) << k;
  }
}

TEST_F(AutoMicMixerTest, InputGainFollowsFaderAndMute) {
  Set(AMM::METHOD_FADER_GAIN + 2, Code(-2560));
  EXPECT_EQ(InputGainWord(2), S3d24(-2560));
  Set(AMM::METHOD_FADER_GAIN + 2, Code(GAIN_OFF));  // off: -96 dB
  EXPECT_EQ(InputGainWord(2), S3d24(-24576));
  Set(AMM::METHOD_FADER_GAIN + 2, Code(-2560));
  Subscribe(mAMM.get(), AMM::METHOD_EFFECTIVE_MUTE + 2);
  Set(AMM::METHOD_MUTE_A + 2, Byte(0));  // A was on: effective stays off
  Set(AMM::METHOD_MUTE_B + 2, Byte(1));
  EXPECT_EQ(Received(AMM::METHOD_EFFECTIVE_MUTE + 2).size(), 1u);
  EXPECT_EQ(InputGainWord(2), S3d24(-24576));
  Set(AMM::METHOD_MUTE_B + 2, Byte(0));
  EXPECT_EQ(InputGainWord(2), S3d24(-2560));
  Set(AMM::METHOD_FOLLOW_FADER, Byte(0));
  EXPECT_EQ(InputGainWord(2), S3d24(0));
}

// --- Assignment and layout

TEST_F(AutoMicMixerTest, AssigningActivatesAndRefusalsInformTheRealValues) {
  Subscribe(mAMM.get(), AMM::METHOD_ACTIVE + 9, Other());
  Subscribe(mAMM.get(), AMM::METHOD_AMM_CHANNELS, Other());
  Assign({9});
  EXPECT_TRUE(mAMM->Settings().Active(9));
  ASSERT_EQ(Other()->Received(AMM::METHOD_ACTIVE + 9).size(), 1u);
  EXPECT_EQ(Other()->Received(AMM::METHOD_AMM_CHANNELS).size(), 1u);  // the echo

  // An unassigned or stereo input cannot be switched on.
  Subscribe(mAMM.get(), AMM::METHOD_ACTIVE + 10);
  Set(AMM::METHOD_ACTIVE + 10, Byte(1));
  ASSERT_EQ(Received(AMM::METHOD_ACTIVE + 10).size(), 1u);
  EXPECT_EQ(Received(AMM::METHOD_ACTIVE + 10).back().mPayload, Byte(0));

  // A slot value of 200 is refused: the real table is informed.
  cTraceCapture capture;
  tBytes table(N, 254);
  table[0] = 9;
  table[1] = 200;
  Subscribe(mAMM.get(), AMM::METHOD_AMM_CHANNELS);
  Set(AMM::METHOD_AMM_CHANNELS, table);
  EXPECT_TRUE(capture.Contains("Invalid input number: 200"));
  ASSERT_FALSE(Received(AMM::METHOD_AMM_CHANNELS).empty());
  EXPECT_EQ(Received(AMM::METHOD_AMM_CHANNELS).back().mPayload[1], 254);
  EXPECT_EQ(mAMM->Settings().Slot(1), 254);
  // Short: dropped.
  Set(AMM::METHOD_AMM_CHANNELS, Bytes({254, 254}));
  EXPECT_EQ(mAMM->Settings().Slot(0), 9);
}

TEST_F(AutoMicMixerTest, RelayoutOneToFourToTwo) {
  std::initializer_list<int> sixteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Assign(sixteen);
  Subscribe(mAMM.get(), AMM::METHOD_BYPASS + 3, Other());
  Subscribe(mAMM.get(), AMM::METHOD_BEST_MIC + 3, Other());
  Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(4));
  const sCrossThreadMembers& m = mAMM->Settings();
  EXPECT_EQ(m.mChannelsPerAMM, 8);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m.Active(i), i < 8) << i;
    EXPECT_EQ(m.mSlotOfInput[i], i < 8 ? i : 255) << i;
  }
  EXPECT_EQ(Other()->Received(AMM::METHOD_BYPASS + 3).back().mPayload, Byte(0));
  EXPECT_EQ(Other()->Received(AMM::METHOD_BEST_MIC + 3).back().mPayload, Byte(1));

  tBytes table(N, 254);
  for (int i = 0; i < 8; ++i) table[i] = UBYTE(i);
  table[8] = 20;   // AMM 1
  table[24] = 30;  // AMM 3
  Set(AMM::METHOD_AMM_CHANNELS, table);
  Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(2));
  EXPECT_EQ(m.mChannelsPerAMM, 16);
  EXPECT_EQ(m.Slot(16), 20);
  EXPECT_EQ(m.mSlotOfInput[20], 16);
  EXPECT_EQ(m.mAMMOfInput[20], 1);
  EXPECT_EQ(m.mSlotOfInput[30], 255);
  EXPECT_FALSE(m.Active(30));
  EXPECT_TRUE(m.Bypass(3));
  EXPECT_FALSE(m.BestMic(3));
  EXPECT_EQ(Other()->Received(AMM::METHOD_BYPASS + 3).back().mPayload, Byte(1));
  // Bypass of an AMM beyond the count is refused, the same value is not.
  Subscribe(mAMM.get(), AMM::METHOD_BYPASS + 2);
  Set(AMM::METHOD_BYPASS + 2, Byte(0));
  EXPECT_TRUE(m.Bypass(2));
  EXPECT_EQ(Received(AMM::METHOD_BYPASS + 2).back().mPayload, Byte(1));

  cTraceCapture capture;
  Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(3));
  EXPECT_TRUE(capture.Contains("Invalid number of AMMs: 3"));
  EXPECT_EQ(m.NumberOfAMMs(), 2);
}

TEST_F(AutoMicMixerTest, StereoPairLeavesItsAMM) {
  Assign({4, 5, 6});
  Subscribe(mAMM.get(), AMM::METHOD_AMM_CHANNELS);
  mConfiguration->SetInputPairStereo(2, true);
  mAMM->NewInputStereo(2, true);
  Drain();
  const sCrossThreadMembers& m = mAMM->Settings();
  EXPECT_EQ(m.mSlotOfInput[4], 255);
  EXPECT_EQ(m.mSlotOfInput[5], 255);
  EXPECT_EQ(m.Slot(2), 6);
  ASSERT_EQ(Received(AMM::METHOD_AMM_CHANNELS).size(), 1u);
  // A stereo input cannot be assigned.
  Assign({4, 6});
  EXPECT_EQ(m.mSlotOfInput[4], 255);
}

// --- Tick: gating

TEST_F(AutoMicMixerTest, NoActiveInputSendsNothingAndActivationStartsTheStream) {
  Tick(3);
  EXPECT_TRUE(Received(AMM::METHOD_OUTPUT_GAINS).empty());
  Subscribe(mAMM.get(), AMM::METHOD_OUTPUT_GAINS);
  Tick(3);
  EXPECT_TRUE(Received(AMM::METHOD_OUTPUT_GAINS).empty());
  Assign({0});
  Tick(5);
  EXPECT_EQ(Received(AMM::METHOD_OUTPUT_GAINS).size(), 5u);
  EXPECT_EQ(OutputGains().size(), size_t(N));
}

// NOM open inputs out of eight in threshold mode, for every attenuation setting.
TEST_F(AutoMicMixerTest, NumberOfOpenMicsAttenuation) {
  const GAIN EXPECTED[3][9] = {{0, 0, -770, -1221, -1541, -1789, -1992, -2163, -2311},
                               {0, 0, -1155, -1832, -2311, -2684, -2988, -3245, -3467},
                               {0, 0, -1541, -2442, -3082, -3578, -3984, -4326, -4623}};
  Assign({0, 1, 2, 3, 4, 5, 6, 7});
  Set(AMM::METHOD_BEST_MIC + 0, Byte(0));
  Set(AMM::METHOD_HOLD_TIME, Word(1));
  Subscribe(mAMM.get(), AMM::METHOD_OUTPUT_GAINS);
  for (int attenuation = 0; attenuation < 3; ++attenuation) {
    Set(AMM::METHOD_ATTENUATION, Byte(attenuation));
    for (int nom = 1; nom <= 8; ++nom) {
      for (int i = 0; i < 8; ++i) (i < nom) ? Loud(i) : Quiet(i);
      Tick(2);
      for (int i = 0; i < 8; ++i) {
        const GAIN gain = i < nom ? EXPECTED[attenuation][nom] : GAIN(-40 * 256);
        EXPECT_EQ(SendWord(i), S3d24(gain)) << "att " << attenuation << " nom " << nom << " input " << i;
        EXPECT_EQ(OutputGains().at(i), gain) << "att " << attenuation << " nom " << nom << " input " << i;
      }
    }
  }
  cTraceCapture capture;
  Set(AMM::METHOD_ATTENUATION, Byte(3));
  Tick();
  EXPECT_TRUE(capture.Contains("Unhandled mAttenPerOpenMic: 3"));
  EXPECT_EQ(OutputGains().at(0), -2311);
}

TEST_F(AutoMicMixerTest, HoldLastMicChairSoloAndBestMic) {
  Assign({0, 1, 2});
  Set(AMM::METHOD_BEST_MIC + 0, Byte(0));
  Subscribe(mAMM.get(), AMM::METHOD_OUTPUT_GAINS);
  for (int i = 0; i < 3; ++i) Quiet(i);

  // Hold: 300 ticks (wider than a byte) after the detector falls.
  Set(AMM::METHOD_HOLD_TIME, Word(300));
  Loud(0);
  Tick();
  EXPECT_TRUE(mAMM->IsOpen(0));
  Quiet(0);
  Tick(299);
  EXPECT_TRUE(mAMM->IsOpen(0));
  Tick();
  EXPECT_FALSE(mAMM->IsOpen(0));
  // Last mic on: the last input to close stays at 0 dB, the others keep their gains.
  EXPECT_EQ(mAMM->GetLastOpenInput(0), 0);
  EXPECT_EQ(OutputGains().at(0), 0);
  EXPECT_EQ(OutputGains().at(1), -40 * 256);
  EXPECT_EQ(SendWord(0), S3d24(0));

  // Chair: opened by its level above the threshold, held 50 ticks; open non-chair inputs
  // get the chair override added.
  Set(AMM::METHOD_HOLD_TIME, Word(150));
  Set(AMM::METHOD_CHAIR + 2, Byte(1));
  SetMeters(2, MeterFor(-12800), MeterFor(-9000));  // above -40 dB
  Loud(1);
  Tick();
  EXPECT_TRUE(mAMM->IsOpen(2));
  EXPECT_EQ(OutputGains().at(2), -770);
  EXPECT_EQ(OutputGains().at(1), -770 - 2560);
  Quiet(2);
  Tick(49);
  EXPECT_TRUE(mAMM->IsOpen(2));
  Tick();
  EXPECT_FALSE(mAMM->IsOpen(2));
  // The closing chair lowers the running count: one tick of last mic on, then input 1
  // alone without the override.
  EXPECT_EQ(OutputGains().at(2), 0);
  Tick();
  EXPECT_EQ(OutputGains().at(1), 0);

  // Solo: 0 dB for the solo input, off for the other active unmuted ones.
  Set(AMM::METHOD_SOLO + 0, Byte(1));
  Tick();
  EXPECT_EQ(OutputGains().at(0), 0);
  EXPECT_EQ(OutputGains().at(1), FLOOR);
  EXPECT_EQ(OutputGains().at(2), FLOOR);
  Set(AMM::METHOD_SOLO + 0, Byte(0));

  // Best mic: a tie goes to the first listed input; only the best mic opens.
  Set(AMM::METHOD_HOLD_TIME, Word(1));
  Tick();
  Set(AMM::METHOD_BEST_MIC + 0, Byte(1));
  Set(AMM::METHOD_CHAIR + 2, Byte(0));
  for (int i = 0; i < 3; ++i) SetMeters(i, MeterFor(0), MeterFor(-2560));
  Tick(3);
  EXPECT_EQ(mAMM->GetBestMicInput(0), 0);
  EXPECT_TRUE(mAMM->IsOpen(0));
  EXPECT_FALSE(mAMM->IsOpen(1));
  // The best mic keeps a 2 dB advantage: 1 dB louder is not enough, 3 dB is.
  SetMeters(1, MeterFor(0), MeterFor(-2560 + 256));
  Tick(3);
  EXPECT_EQ(mAMM->GetBestMicInput(0), 0);
  SetMeters(1, MeterFor(0), MeterFor(-2560 + 768));
  Tick(3);
  EXPECT_EQ(mAMM->GetBestMicInput(0), 1);
  EXPECT_TRUE(mAMM->IsOpen(1));
  EXPECT_FALSE(mAMM->IsOpen(0));
}

TEST_F(AutoMicMixerTest, BypassMuteAndDeactivationWrites) {
  Assign({0, 1});
  Set(AMM::METHOD_BEST_MIC + 0, Byte(0));
  Loud(0);
  Quiet(1);
  Tick(2);
  EXPECT_EQ(SendWord(1), S3d24(-40 * 256));
  // Bypassed: unity for its inputs.
  Set(AMM::METHOD_BYPASS + 0, Byte(1));
  Tick();
  EXPECT_EQ(SendWord(0), 0x10000000u);
  EXPECT_EQ(SendWord(1), 0x10000000u);
  Set(AMM::METHOD_BYPASS + 0, Byte(0));
  Tick();
  EXPECT_EQ(SendWord(1), S3d24(-40 * 256));
  // Muted active input: 0.
  Set(AMM::METHOD_MUTE_B + 1, Byte(1));
  Set(AMM::METHOD_MUTE_A + 1, Byte(0));
  Tick();
  EXPECT_EQ(SendWord(1), 0u);
  // Deactivating every input ends at unity.
  Set(AMM::METHOD_ACTIVE + 0, Byte(0));
  Tick();
  Set(AMM::METHOD_ACTIVE + 1, Byte(0));
  Tick();
  EXPECT_FALSE(mAMM->WorkingCopy().mAnyAMMActive);
  EXPECT_EQ(SendWord(0), 0x10000000u);
  EXPECT_EQ(SendWord(1), 0x10000000u);
}

// --- Tick: gain sharing

TEST_F(AutoMicMixerTest, GainSharingSharesHoldsBackAndCopesWithNoActiveInput) {
  Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(2));
  tBytes table(N, 254);
  table[0] = 0;
  table[1] = 1;
  table[16] = 2;  // AMM 1
  Set(AMM::METHOD_AMM_CHANNELS, table);
  Set(AMM::METHOD_ACTIVE + 2, Byte(0));
  Set(AMM::METHOD_MODE, Byte(0));
  Subscribe(mAMM.get(), AMM::METHOD_OUTPUT_GAINS);
  const UWORD level = MeterFor(-2560);
  const GAIN L = LevelOf(level);
  SetMeters(0, level, level);
  SetMeters(1, level, level);
  SetMeters(2, level, level);
  Tick();
  // Two equal inputs: each 3 dB down (trunc(-T) + L).
  const double T = 20.0 * std::log10(std::sqrt(2.0 * std::pow(std::pow(10.0, L / 256.0 / 20.0), 2.0))) * 256.0;
  const GAIN shared = GAIN(int(std::trunc(-T)) + L);
  EXPECT_EQ(OutputGains().at(0), shared);
  // 3 dB under the 0 dB of the activation: held back.
  EXPECT_EQ(SendWord(0), S3d24(0));
  // An AMM whose listed inputs are all inactive: off, its send gains left alone.
  EXPECT_EQ(OutputGains().at(2), GAIN_OFF);
  EXPECT_EQ(SendWord(2), 0x10000000u);

  // Input 1 12 dB louder: input 0's share falls by more than 6 dB and is written.
  SetMeters(1, level, MeterFor(GAIN(L + 3072)));
  Tick();
  const GAIN low = mAMM->GetGainSharingGain(0);
  EXPECT_LT(low, -1535);
  EXPECT_EQ(SendWord(0), S3d24(low));
  // Back to equal: a rise is written at once.
  SetMeters(1, level, level);
  Tick();
  EXPECT_EQ(SendWord(0), S3d24(shared));
  // Input 1 4 dB louder: a fall of under 6 dB is held back.
  SetMeters(1, level, MeterFor(GAIN(L + 1024)));
  Tick();
  EXPECT_LT(mAMM->GetGainSharingGain(0), shared);
  EXPECT_EQ(SendWord(0), S3d24(shared));

  // Level plus a wire priority saturates instead of wrapping: the loud input takes the
  // whole share.
  SetMeters(0, level, MeterFor(14));
  ASSERT_GT(LevelOf(MeterFor(14)), 0);
  Set(AMM::METHOD_PRIORITY + 0, Word(0xFFFF));
  Tick();
  EXPECT_GT(mAMM->GetGainSharingGain(0), -256);
  EXPECT_LE(mAMM->GetGainSharingGain(0), 0);
}

// --- Threads

TEST_F(AutoMicMixerTest, StructuralChangesWhileTheTickRuns) {
  Set(AMM::METHOD_BEST_MIC + 0, Byte(0));
  for (int i = 0; i < N; ++i) Loud(i);
  std::atomic<bool> stop(false);
  std::atomic<int> torn(0);
  std::atomic<int> ticks(0);
  std::thread tick([&] {
    while (!stop.load()) {
      mMeters->TickEvent();
      mAMM->TickEvent();
      // Every listed input of the working copy sits in the slot the table gives it.
      const sCrossThreadMembers& w = mAMM->WorkingCopy();
      for (int k = 0; k < w.NumberOfAMMs(); ++k)
        for (int j = 0; j < w.mListedCount[k]; ++j) {
          const UWORD input = w.mProcessList[k * w.mChannelsPerAMM + j];
          if (input >= N || w.Slot(w.mSlotOfInput[input]) != input) ++torn;
        }
      ++ticks;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The changes must meet a running tick: they start once it has run (a loaded host may
  // not schedule the thread at once).
  while (ticks.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int round = 0; round < 40; ++round) {
    Set(AMM::METHOD_NUMBER_OF_AMMS, Byte(UBYTE(1 << (round % 4))));
    tBytes table(N, 254);
    for (int s = 0; s < N; ++s)
      if ((s + round) % 3) table[s] = UBYTE((s * 7 + round) % N);
    Set(AMM::METHOD_AMM_CHANNELS, table);
    Set(AMM::METHOD_BYPASS + 0, Byte(round & 1));
    Set(AMM::METHOD_ACTIVE + (round % N), Byte(0));
    Send(mAMM.get(), M_ALL_SET_CURRENT_STORE, Status(mAMM.get()));
    mAMM->ActionTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  tick.join();
  EXPECT_GT(ticks.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
