// Gate and ducker of an input channel: the words its driver writes into the simulated
// input processor, its messages and stored state, and the intermediate linked to one gate
// or both gates of a pair on the real router.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Gate.h"
#include "ProcessingBlocks/GateIntermediate.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

const char* const NAME = "Gate Input Channel 01";
const char* const PARTNER = "Gate Input Channel 02";
// The gates are handed to the intermediate by name, so these texts must match the names the
// drivers are created with.
const char* const INTERMEDIATE = "Gate Input Channel 01 - Intermediate";
const UWORD BASE = cFPGAInputProc::GetChannelBaseAddress(0);
const UWORD PARTNER_BASE = cFPGAInputProc::GetChannelBaseAddress(1);
// 1.0 in fixed point with 28 fraction bits, that is 2^28 = 268435456.
const ULONG UNITY = 0x10000000;
// In order: type, threshold, attack, hold, depth, release, enable. The status message uses another
// order, so positions cannot be carried over from one to the other.
const std::vector<VX_NET_DATA_SCALE> ALL_METHODS{4096, 4097, 4098, 4099, 4100, 4101, 4102};

// Written out independently: the single-precision sample period and the time code.
const double T = double(1.0f / 96000.0f);
// Logarithmic time code: word 0 is zero, word 1 is 1 us, and about 5958 steps (65536 / 11) make a
// factor of ten. Word 65535 comes to nearly 100000 s.
double Seconds(UWORD word) { return word == 0 ? 0.0 : std::pow(10.0, (word - 1) * 11.0 / 65536.0) * 1e-6; }
// Smoothing coefficient 1 - e^(-T/t), cut to 28 fraction bits. Word 0 is handled apart because its
// time of zero would be a divisor. At 1 us, T/t is about 10.4 and the result lies just below
// unity; long times give small values.
ULONG TimeCoefficient(UWORD word) {
  if (word == 0) return UNITY;
  const double c = 1.0 - std::exp(-T / Seconds(word));
  return c >= 1.0 ? UNITY : ULONG(c * 268435456.0);
}
// Hold time in samples, limited to 2^28 - 1 so that the later shift by 4 still fits in 32 bits:
// 0x0FFFFFFF becomes 0xFFFFFFF0. The limit lies at about 2796 s, so 40 minutes fit and 50 minutes
// do not.
ULONG HoldCount(UWORD word) {
  const double samples = Seconds(word) / T;
  return samples >= 268435455.0 ? 0x0FFFFFFFu : ULONG(samples);
}

// Fields of a status in message order. The struct may contain padding, so it is not sent as it
// stands; StatusMessage writes it field by field into 25 bytes.
struct sStatusBytes {
  UBYTE mVersion;
  UBYTE mType;
  GAIN mThreshold;
  GAIN mDepth;
  UWORD mHold;
  ULONG mHoldCount;
  UWORD mRelease;
  ULONG mReleaseCoefficient;
  UWORD mAttack;
  ULONG mAttackCoefficient;
  UBYTE mEnable;
};
// Gains go in as plain two's complement, so -9216 becomes 0xDC00. The single parameter messages
// use Code instead, where a word of 0 means off and not 0 dB.
tBytes StatusMessage(const sStatusBytes& s) {
  return Concat({Byte(s.mVersion), Byte(s.mType), Word(UWORD(s.mThreshold)), Word(UWORD(s.mDepth)), Word(s.mHold),
                 BigEndian(s.mHoldCount, 4), Word(s.mRelease), BigEndian(s.mReleaseCoefficient, 4), Word(s.mAttack),
                 BigEndian(s.mAttackCoefficient, 4), Byte(s.mEnable)});
}
// A status as the gate answers it: counts and coefficients from the words.
sStatusBytes Computed(UBYTE type, GAIN threshold, GAIN depth, UWORD hold, UWORD release, UWORD attack, bool enable) {
  // The braces fill the struct by position, so this list has to follow the field order of
  // sStatusBytes. The version is fixed at 1.
  return {1,       type,     threshold, depth, hold, HoldCount(hold), release, TimeCoefficient(release),
          attack, TimeCoefficient(attack), UBYTE(enable)};
}
// At 256 steps per dB, the gate defaults to a threshold of -36 dB and the ducker to -7 dB, both
// with a depth of 20 dB and switched off.
const sStatusBytes GATE_DEFAULTS = Computed(0, -9216, 5120, 31374, 28852, 12072, false);
const sStatusBytes DUCKER_DEFAULTS = Computed(1, -1792, 5120, 30428, 28714, 25625, false);

class GateTest : public cChannelFixture {
protected:
  void TearDown() override {
    // The intermediate goes before the gates it is linked to, and the base class, which owns the
    // storage and the input processor, is torn down last.
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  // Without an argument the fixture's storage is used. reset() builds the new driver before
  // deleting the old one, so a test clears mDriver first; otherwise two gates of the same name
  // would exist for a moment.
  void Create(cNonVolatileStorageManager* storage = nullptr) {
    mDriver.reset(new cGateDriver(NAME, storage ? *storage : *mStorage, mInputProc.get(), BASE));
    Drain();
  }
  void CreateIntermediate(bool pair) {
    Create();
    if (pair) mPartner.reset(new cGateDriver(PARTNER, *mStorage, mInputProc.get(), PARTNER_BASE));
    // The gates exist before the intermediate that names them. A null second name makes it serve a
    // single gate. The links and the first sync are in place after RunBuilder and Drain.
    mIntermediate.reset(new cGateIntermediate(INTERMEDIATE, NAME, pair ? PARTNER : nullptr));
    RunBuilder();
    Drain();
  }
  cGate* Gate() const { return mDriver->GetGate(); }
  ULONG At(UWORD offset, UWORD base = BASE) { return InputWord(UWORD(base + offset)); }
  // Words +14 to +21.
  std::vector<ULONG> Block(UWORD base = BASE) {
    std::vector<ULONG> out;
    // In order: first threshold, hold, second threshold, attack, release, the two gain words,
    // enable. Implied lists its words in the same order, so both must change together.
    for (UWORD k = 14; k <= 21; ++k) out.push_back(At(k, base));
    return out;
  }
  // The block a state implies, written out from the formulas.
  static std::vector<ULONG> Implied(const sStatusBytes& s) {
    // A positive depth becomes a cut, 5120 giving -5120. A negative depth gives 0 dB, since a shut
    // gate must not boost.
    const GAIN shut = GAIN(s.mDepth < 0 ? 0 : -s.mDepth);
    const bool ducker = s.mType == 1;
    // The subtraction is done in int, because a low threshold would leave the 16-bit range: -30000
    // - 7690 = -37690, which is then held at -32767.
    auto lowered = [](GAIN g, int by) { return GAIN(std::max(int(g) - by, -32767)); };
    // The ducker uses the same two gain words the other way round: word 19 holds the reduced gain
    // and word 20 unity, where a gate has unity in 19 and the reduced gain in 20.
    return {S3d24(lowered(s.mThreshold, 7690)), Masked(s.mHoldCount << 4),   S3d24(lowered(s.mThreshold, 8458)),
            Masked(s.mAttackCoefficient),       Masked(s.mReleaseCoefficient), ducker ? S3d24(shut) : UNITY,
            ducker ? UNITY : S3d24(shut),       s.mEnable ? UNITY : 0u};
  }
  void SubscribeAll(cRecordingObject* probe = nullptr) {
    for (VX_NET_DATA_SCALE m : ALL_METHODS) Subscribe(Gate(), m, probe);
  }
  // Drops messages numbered below 4096, leaving the parameter methods in the order they arrived.
  // Without a probe argument it reads the default probe.
  std::vector<VX_NET_DATA_SCALE> MethodsSince(size_t before, cRecordingObject* probe = nullptr) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : (probe ? probe : Probe())->ReceivedSince(before))
      if (m.mMethod >= 4096) out.push_back(m.mMethod);
    return out;
  }

  std::unique_ptr<cGateDriver> mDriver;
  std::unique_ptr<cGateDriver> mPartner;
  tOwned<cGateIntermediate> mIntermediate;
};

// --- Words

TEST_F(GateTest, GoldenWords) {
  Create();
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    UWORD mOffset;
    ULONG mWord;
  };
  // The two threshold edges are exact: -24309 - 8458 and -25077 - 7690 both give -32767, where the
  // word becomes 0. The hold words invert the time code, rounded up to the next step: 40 minutes
  // are 2.4e9 us, which gives word 55887.
  const sCase cases[] = {
      // Threshold: 30.04 dB and 33.04 dB below it, taken in full.
      {"0 dB", 4097, Code(0), 14, S3d24(-7690)},
      {"0 dB, second", 4097, Code(0), 16, S3d24(-8458)},
      {"+24 dB", 4097, Code(6144), 14, S3d24(6144 - 7690)},
      {"-94.96 dB: second off", 4097, Code(-24309), 16, 0},
      {"-94.96 dB: first on", 4097, Code(-24309), 14, S3d24(-31999)},
      {"-97.96 dB: first off", 4097, Code(-25077), 14, 0},
      {"-120 dB: off", 4097, Code(-30720), 14, 0},
      {"off", 4097, Word(0), 14, 0},
      {"off, second", 4097, Word(0), 16, 0},
      // Attack and release: 1 - e^(-T/t) with T at single precision.
      {"attack 0 s", 4098, Word(0), 17, UNITY},
      {"attack 1 us", 4098, Word(1), 17, Masked(TimeCoefficient(1))},
      {"attack default", 4098, Word(12072), 17, Masked(TimeCoefficient(12072))},
      {"attack ducker default", 4098, Word(25625), 17, Masked(TimeCoefficient(25625))},
      {"release 0 s", 4101, Word(0), 18, UNITY},
      {"release default", 4101, Word(28852), 18, Masked(TimeCoefficient(28852))},
      {"release longest", 4101, Word(65535), 18, Masked(TimeCoefficient(65535))},
      // Hold: samples at 96 kHz, shifted by 4, saturated.
      {"hold 0", 4099, Word(0), 15, 0},
      {"hold default", 4099, Word(31374), 15, Masked(HoldCount(31374) << 4)},
      {"hold 40 min", 4099, Word(UWORD(std::ceil(std::log10(2400.0e6) * 65536.0 / 11.0 + 1.0))), 15,
       Masked(HoldCount(UWORD(std::ceil(std::log10(2400.0e6) * 65536.0 / 11.0 + 1.0))) << 4)},
      {"hold 50 min: saturated", 4099, Word(UWORD(std::ceil(std::log10(3000.0e6) * 65536.0 / 11.0 + 1.0))), 15,
       0xFFFFFFF0},
      {"hold longest: saturated", 4099, Word(65535), 15, 0xFFFFFFF0},
      // Depth of a gate: the shut gain, never a boost.
      {"depth 20 dB", 4100, Code(5120), 20, S3d24(-5120)},
      {"depth 0 dB", 4100, Code(0), 20, UNITY},
      {"depth off", 4100, Word(0), 20, UNITY},
      {"depth -6 dB", 4100, Code(-1536), 20, UNITY},
      {"depth: open gain", 4100, Code(5120), 19, UNITY},
      {"enable", 4102, Byte(1), 21, UNITY},
      {"disable", 4102, Byte(0), 21, 0},
  };
  // All cases run on one gate, and each sets a single parameter. The type is not touched, so the
  // depth cases are those of a gate, not of a ducker.
  for (const sCase& c : cases) {
    Send(Gate(), c.mMethod, c.mPayload);
    EXPECT_EQ(At(c.mOffset), c.mWord) << c.mWhat;
  }
  // The single-precision period is what the counts follow.
  const UWORD fortyMinutes = UWORD(std::ceil(std::log10(2400.0e6) * 65536.0 / 11.0 + 1.0));
  // Shows that the reference itself tells the two periods apart. Over some 230 million samples,
  // the rounding of the single-precision period adds up to whole samples; a short hold might not
  // reveal it.
  EXPECT_NE(HoldCount(fortyMinutes), ULONG(Seconds(fortyMinutes) * 96000.0));
  EXPECT_EQ(cGate::ConvertHoldTimeToCoeff(fortyMinutes), HoldCount(fortyMinutes));
  EXPECT_EQ(cGate::ConvertTimeToCoeff(28852), TimeCoefficient(28852));
  EXPECT_EQ(cGate::ConvertHoldTimeToCoeff(65535), 0x0FFFFFFFu);
  EXPECT_EQ(cGate::ConvertHoldTimeToCoeff(31374), HoldCount(31374));
}

TEST_F(GateTest, DefaultsStoredLayoutAndRestart) {
  // An unaligned file shows the layout byte for byte.
  auto open = [this] { return new cNonVolatileStorageManager(Path("gate.bin"), 0x1000, false, false); };
  // The storage is a local of this test and not the fixture's, so each driver built on it has to
  // be deleted before the storage is.
  std::unique_ptr<cNonVolatileStorageManager> storage(open());
  // A request for zero bytes returns the present position without using space. Asking again after
  // the gate is created therefore gives the size of its block, 32 bytes.
  UBYTE* start = storage->AllocateBBSRAM(0);
  Create(storage.get());
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 32);
  UWORD sentinel;
  // Copied with memcpy because an unaligned file gives no guarantee that the address suits a
  // direct read.
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 0x4324);
  std::memcpy(&sentinel, start + 30, 2);
  EXPECT_EQ(sentinel, 0x4176);
  ULONG count;
  std::memcpy(&count, start + 12, 4);
  EXPECT_EQ(count, HoldCount(31374)) << "hold count after type, threshold, depth and hold word";
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));
  EXPECT_EQ(Block(), Implied(GATE_DEFAULTS));

  // A state of its own survives a restart and is written in the gate's order.
  Send(Gate(), 4096, Byte(1));
  Send(Gate(), 4097, Code(-2560));
  Send(Gate(), 4099, Word(20000));
  Send(Gate(), 4102, Byte(1));
  const sStatusBytes state = Computed(1, -2560, 5120, 20000, 28852, 12072, true);
  // The driver is released before the storage it was built on is replaced.
  mDriver.reset();
  storage.reset(open());
  // With the log emptied, the list of offsets below holds nothing but the writes made while the
  // stored state is loaded.
  mDSP->ClearLogAndCounters();
  Create(storage.get());
  EXPECT_EQ(Status(Gate()), StatusMessage(state));
  EXPECT_EQ(Block(), Implied(state));
  std::vector<UWORD> order;
  for (const sWordWrite& w : WritesFrom(FDSP_INPUT_PROCESSOR, 0)) order.push_back(UWORD(w.mAddress - BASE));
  // The enable word goes first, then the thresholds, the two gains, release, attack and hold. The
  // whole list is compared, so an extra or repeated write would fail as well.
  EXPECT_EQ(order, (std::vector<UWORD>{21, 14, 16, 19, 20, 18, 17, 15}));

  // A broken sentinel brings the gate's defaults back.
  mDriver.reset();
  storage.reset(open());
  // Damages just the closing sentinel, leaving the opening one and the values intact; that alone
  // must make the gate reject its stored state. The gate is not created yet, so the position is
  // still the start of its block.
  cNonVolatileStorageManager::WriteSentinel(storage->AllocateBBSRAM(0) + 30, 0x1234);
  Create(storage.get());
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));
  // The local storage ends with this function, before TearDown runs, so the driver must be
  // released here.
  mDriver.reset();
}

TEST_F(GateTest, TypeSwitchSwapsTheGainWordsAndMethodTwelveLoadsTheStoredTypesDefaults) {
  Create();
  // Depth and threshold are moved away from their defaults, so that a type switch that loaded
  // defaults would show.
  Send(Gate(), 4100, Code(2560));
  Send(Gate(), 4097, Code(-5000));
  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Gate(), 4096, Byte(1));
  // Exactly two writes: the cut of -2560 moves to word 19 and unity to word 20. The threshold,
  // attack, release, hold and enable words are not written again.
  EXPECT_EQ(WritesFrom(FDSP_INPUT_PROCESSOR, before),
            (std::vector<sWordWrite>{{UWORD(BASE + 19), S3d24(-2560)}, {UWORD(BASE + 20), UNITY}}));
  EXPECT_EQ(At(14), S3d24(-5000 - 7690)) << "no defaults loaded";

  SubscribeAll();
  before = Probe()->ReceivedCount();
  // The stored type decides which defaults are loaded, here those of the ducker.
  Send(Gate(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Status(Gate()), StatusMessage(DUCKER_DEFAULTS));
  EXPECT_EQ(Block(), Implied(DUCKER_DEFAULTS));
  // All seven parameters are reported, the type first. This order differs from that of a status
  // message, which the next test checks.
  EXPECT_EQ(MethodsSince(before), (std::vector<VX_NET_DATA_SCALE>{4096, 4102, 4097, 4100, 4098, 4101, 4099}));

  // Reset loads the gate's defaults whatever the type.
  mDriver->Reset();
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));

  // An unknown type is kept, writes no gain word, and 12 then loads the gate's defaults.
  cTraceCapture traces;
  before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Gate(), 4096, Byte(7));
  EXPECT_TRUE(traces.Contains("Unhandled Tpye: 7"));
  EXPECT_TRUE(WritesFrom(FDSP_INPUT_PROCESSOR, before).empty());
  EXPECT_EQ(Gate()->GetType(), 7u);
  // The depth reaches the hardware through the two gain words, and their roles depend on the type.
  // With type 7 neither word is written.
  Send(Gate(), 4100, Code(1000));
  EXPECT_TRUE(WritesFrom(FDSP_INPUT_PROCESSOR, before).empty());
  Send(Gate(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_TRUE(traces.Contains("Unhandled Gate Type: 7"));
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));
}

// --- Status

TEST_F(GateTest, StatusChangesAndInformOrder) {
  struct sCase {
    const char* mWhat;
    sStatusBytes mStatus;
    std::vector<VX_NET_DATA_SCALE> mInformed;
  };
  const sStatusBytes d = GATE_DEFAULTS;
  // Type and depth share the gain words, so a change of either one informs both 4096 and 4100. The
  // order of each list follows the status block: release before attack, although attack has the
  // lower number.
  const sCase cases[] = {
      {"unchanged", d, {}},
      {"threshold", Computed(0, -100, 5120, 31374, 28852, 12072, false), {4097}},
      {"depth", Computed(0, -9216, 100, 31374, 28852, 12072, false), {4096, 4100}},
      {"type", Computed(1, -9216, 5120, 31374, 28852, 12072, false), {4096, 4100}},
      {"hold", Computed(0, -9216, 5120, 100, 28852, 12072, false), {4099}},
      {"release and attack", Computed(0, -9216, 5120, 31374, 100, 200, false), {4101, 4098}},
      {"enable", Computed(0, -9216, 5120, 31374, 28852, 12072, true), {4102}},
      {"everything", Computed(1, -100, 100, 100, 100, 200, true), {4097, 4096, 4100, 4099, 4101, 4098, 4102}},
  };
  for (const sCase& c : cases) {
    Create();
    // Every case starts from the gate's defaults. The subscriptions come after Reset, so messages
    // caused by it are not counted.
    mDriver->Reset();
    SubscribeAll();
    const size_t before = Probe()->ReceivedCount();
    const size_t written = LogSize(FDSP_INPUT_PROCESSOR);
    Send(Gate(), M_ALL_SET_CURRENT_STORE, StatusMessage(c.mStatus));
    EXPECT_EQ(MethodsSince(before), c.mInformed) << c.mWhat;
    EXPECT_EQ(Status(Gate()), StatusMessage(c.mStatus)) << c.mWhat;
    EXPECT_EQ(Block(), Implied(c.mStatus)) << c.mWhat;
    // A status equal to the current state must not touch the hardware at all.
    if (c.mInformed.empty()) {
      EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), written) << c.mWhat;
    }
    mDriver.reset();
    // The gate that the probes were subscribed to is gone, so the next case begins with new ones.
    RenewProbes();
  }
}

TEST_F(GateTest, StatusCoefficientsFollowTheTimeWords) {
  Create();
  SubscribeAll();
  // Equal time words, other coefficients: nothing stored, written or informed.
  sStatusBytes odd = GATE_DEFAULTS;
  // The gate compares the time words and not the coefficients, so these three values must go
  // unnoticed.
  odd.mHoldCount = 5;
  odd.mReleaseCoefficient = 0x01234567;
  odd.mAttackCoefficient = 0x07654321;
  size_t before = Probe()->ReceivedCount();
  size_t written = LogSize(FDSP_INPUT_PROCESSOR);
  Send(Gate(), M_ALL_SET_CURRENT_STORE, StatusMessage(odd));
  EXPECT_TRUE(MethodsSince(before).empty());
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), written);
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));

  // New time words with counts that contradict them: the computed ones are written and answered.
  sStatusBytes contradicting = Computed(0, -9216, 5120, 30000, 20000, 10000, false);
  // Copied before the next lines spoil the coefficients, so it keeps the values the gate has to
  // compute by itself from the time words.
  const sStatusBytes computed = contradicting;
  contradicting.mHoldCount = 0xFFFFFFFF;
  contradicting.mReleaseCoefficient = 0;
  contradicting.mAttackCoefficient = 0xFFFFFFFF;
  Send(Gate(), M_ALL_SET_CURRENT_STORE, StatusMessage(contradicting));
  EXPECT_EQ(Status(Gate()), StatusMessage(computed));
  EXPECT_EQ(Block(), Implied(computed));
  // And after a restart.
  mDriver.reset();
  // Loading from storage must give the computed words again, which shows that the contradicting
  // values were not stored either.
  ReopenStorage();
  Create();
  EXPECT_EQ(Block(), Implied(computed));
}

TEST_F(GateTest, RecallFilterVersionsAndShortMessages) {
  Create();
  EXPECT_FALSE(mDriver->GetRecallFilter());
  const sStatusBytes changed = Computed(0, -100, 5120, 31374, 28852, 12072, true);
  // The flag holds back one message, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED. The plain
  // M_ALL_SET_CURRENT_STORE and Reset work regardless of it.
  mDriver->SetRecallFilter(true);
  Send(Gate(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(changed));
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS)) << "14 ignored while safe";
  mDriver->Reset();
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "Reset keeps the flag";
  Send(Gate(), M_ALL_SET_CURRENT_STORE, StatusMessage(changed));
  EXPECT_EQ(Status(Gate()), StatusMessage(changed)) << "10 applies whatever the flag";
  mDriver->SetRecallFilter(false);
  // With the flag off the same kind of message is applied. It also brings the defaults back, which
  // the refused messages below are compared against.
  Send(Gate(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(GATE_DEFAULTS));
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));

  // Subscribed after the last accepted change, so the probe's count stays at zero unless a refused
  // message informs somebody.
  SubscribeAll(Other());
  cTraceCapture traces;
  const size_t written = LogSize(FDSP_INPUT_PROCESSOR);
  sStatusBytes version2 = changed;
  version2.mVersion = 2;
  Send(Gate(), M_ALL_SET_CURRENT_STORE, StatusMessage(version2));
  EXPECT_TRUE(traces.Contains("Mismatched version numbers: 2"));
  const tBytes whole = StatusMessage(changed);
  // One byte short of the full 25, with the enable byte missing. The block must be refused whole
  // and not applied up to the gap.
  Send(Gate(), M_ALL_SET_CURRENT_STORE, tBytes(whole.begin(), whole.end() - 1));
  EXPECT_TRUE(traces.Contains("of 24 bytes refused"));
  // Threshold and depth need two bytes and the type needs one. The missing bytes must not be read
  // as zero, because a threshold word of 0 means off.
  Send(Gate(), 4097, Byte(1));
  Send(Gate(), 4100, tBytes{});
  Send(Gate(), 4096, tBytes{});
  EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), written);
  EXPECT_EQ(Other()->ReceivedCount(), 0u);
  EXPECT_EQ(Status(Gate()), StatusMessage(GATE_DEFAULTS));

  // A parameter is stored, written and passed on to the others; a sync answers the words.
  Send(Gate(), 4099, Word(20000));
  ASSERT_EQ(Other()->Received(4099).size(), 1u);
  // The answers use the coding of the single messages, so the threshold is compared with
  // Code(-9216) and not with the plain bytes of the status.
  EXPECT_EQ(SyncValue(Gate(), 4099), Word(20000));
  EXPECT_EQ(SyncValue(Gate(), 4097), Code(-9216));
  EXPECT_EQ(SyncValue(Gate(), 4096), Byte(0));
}

// --- Intermediate

TEST_F(GateTest, IntermediateLinksOfMonoAndPair) {
  for (bool pair : {false, true}) {
    CreateIntermediate(pair);
    for (VX_NET_DATA_SCALE m : ALL_METHODS) {
      // The first gate and the intermediate are linked in both directions. The second gate is
      // linked one way: it takes values from the intermediate but does not report back.
      EXPECT_TRUE(Informs(Gate(), m, mIntermediate.get(), m)) << m;
      EXPECT_TRUE(Informs(mIntermediate.get(), m, Gate(), m)) << m;
      if (pair) {
        EXPECT_TRUE(Informs(mIntermediate.get(), m, mPartner->GetGate(), m)) << m;
        EXPECT_FALSE(Informs(mPartner->GetGate(), m, mIntermediate.get(), m)) << m;
      }
    }
    // The sync brought the first gate's values.
    EXPECT_EQ(mIntermediate->GetWord(4097), GainToUWORD(-9216));
    // A time word is kept as it is, while a gain is held in its message coding, hence GainToUWORD
    // for the threshold above.
    EXPECT_EQ(mIntermediate->GetWord(4099), 31374);
    // Everything is released, intermediate first, and the storage reopened, so the pass with a
    // pair does not meet gates left from the mono pass.
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    ReopenStorage();
  }
}

TEST_F(GateTest, PairTakesClientChangesAndTheSecondGateStaysItsOwn) {
  CreateIntermediate(true);
  Subscribe(mIntermediate.get(), 4097, Other());
  Send(mIntermediate.get(), 4097, Code(-3000));
  // One message to the intermediate reaches both gates: -3000 - 7690 = -10690 in the first
  // threshold word of each.
  EXPECT_EQ(At(14), S3d24(-3000 - 7690));
  EXPECT_EQ(At(14, PARTNER_BASE), S3d24(-3000 - 7690));
  Send(mIntermediate.get(), 4096, Byte(1));
  // As a ducker, the second gate has the cut of its default depth, 5120, in word 19.
  EXPECT_EQ(At(19, PARTNER_BASE), S3d24(-5120));
  // The first gate is linked back to the intermediate, yet the client hears of the new threshold
  // once. An echo would raise this count.
  EXPECT_EQ(Other()->Received(4097).size(), 1u);

  // The first gate's own change reaches the intermediate's clients.
  Send(Gate(), 4097, Code(-4000));
  ASSERT_EQ(Other()->Received(4097).size(), 2u);
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Code(-4000));
  EXPECT_EQ(mIntermediate->GetWord(4097), GainToUWORD(-4000));

  // A status on the second gate alone does not travel back.
  Send(mPartner->GetGate(), M_ALL_SET_CURRENT_STORE, StatusMessage(Computed(0, -100, 0, 1, 1, 1, true)));
  // The second gate did take the status, so the unchanged values below are due to the missing link
  // back and not to a refused message.
  EXPECT_EQ(At(14, PARTNER_BASE), S3d24(-100 - 7690));
  EXPECT_EQ(mIntermediate->GetWord(4097), GainToUWORD(-4000));
  EXPECT_EQ(Other()->Received(4097).size(), 2u);
  // The first gate keeps its threshold too. The two gates now differ, and nothing in this test
  // brings them together again.
  EXPECT_EQ(At(14), S3d24(-4000 - 7690));
}

}  // namespace
