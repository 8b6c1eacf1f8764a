// Allpass section and output polarity of zones and crossover ways: the biquad and the
// polarity word its driver writes into the simulated mix processor, its messages and
// stored state, and the intermediate linked to one allpass or both of a pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AllPassEqIntermediate.h"
#include "ProcessingBlocks/AllpassEQ.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

// Drives one allpass, or a linked pair, through messages and compares the coefficient and polarity
// words that reach the simulated processor with words computed here from the filter formulas. A
// test builds its driver with Create or NewDriver, sends parameters or a whole status, then reads
// memory, write log, status and recorded informs. Payloads and expected words start from the same
// sState values or codes, so a case names its input once. The fixture owns the drivers and the
// intermediate, and they must go before the storage and recorders they were built with.
const char* const NAME = "Allpass EQ, Zone 01";
const char* const PARTNER = "Allpass EQ, Zone 02";
const char* const INTERMEDIATE = "AllPass, ZoneChannel 01 - Intermediate";
// 2^28, so 1.0 becomes 0x10000000 and a signed 32-bit word has room for values from -8 to just
// under 8; b1 comes close to -2 at low frequencies.
const double M = 268435456.0;
const double T = 1.0 / 96000.0;
const double PI = 3.14159265358979323846;
const std::vector<VX_NET_DATA_SCALE> ALL_METHODS{4096, 4097, 4098, 4099, 4100};

// Written out independently: b0, b1, b2, c3, c4 as words, truncate(M c) + 8.
ULONG W(double c) { return ULONG(SLONG(c * M)) + 8u; }
// 4608 codes make an octave above 4 Hz: 36707 / 4608 = 7.966 octaves, which is 1000 Hz. Code 56622
// gives 20 kHz.
double Frequency(UWORD code) { return 4.0 * std::pow(2.0, code / 4608.0); }
std::vector<ULONG> FirstOrder(UWORD code) {
  // At 1 kHz t is 0.0327 and a is -0.937. The numerator a, 1 mirrors the denominator 1, a, which
  // keeps the magnitude at one; the feedback word carries -a because c3 and c4 are stored negated.
  const double t = std::tan(PI * Frequency(code) * T);
  const double a = (t - 1.0) / (t + 1.0);
  return {W(a), W(1.0), W(0.0), W(-a), W(0.0)};
}
std::vector<ULONG> SecondOrder(UWORD code, UWORD q) {
  const double theta = 2.0 * PI * Frequency(code) * T;
  // The Q word counts in 1/256, so 181 is 0.707. A word of 0 would divide by zero here, so callers
  // pass the limited value they expect instead.
  const double alpha = std::sin(theta) / (2.0 * q / 256.0);
  const double b0 = (1.0 - alpha) / (1.0 + alpha);
  const double b1 = -2.0 * std::cos(theta) / (1.0 + alpha);
  return {W(b0), W(b1), W(1.0), W(-b1), W(-b0)};
}
// The zeros are 8 and not 0 because W adds 8 to each coefficient, zero included.
const std::vector<ULONG> IDENTITY{W(1.0), 8, 8, 8, 8};
// Polarity words are exactly plus or minus M, without the 8 that W adds.
const ULONG PLUS_M = 0x10000000;
const ULONG MINUS_M = 0xF0000000;

// The fields stand in the order of the status message, which the brace-initialised cases rely on.
// With the version byte in front the message is 1 + 1 + 2 + 2 + 1 + 1 = 8 bytes.
struct sState {
  UBYTE mBypass;
  UWORD mFrequency;
  UWORD mQ;
  // 21 selects the first-order section and 22 the second-order one; the tests expect 3, 5 and 7 to
  // be refused.
  UBYTE mType;
  UBYTE mPolarity;
};
const sState DEFAULTS{1, 36707, 181, 22, 0};
tBytes StatusMessage(const sState& s, UBYTE version = 1) {
  return Concat({Byte(version), Byte(s.mBypass), Word(s.mFrequency), Word(s.mQ), Byte(s.mType), Byte(s.mPolarity)});
}

class AllpassTest : public cChannelFixture {
protected:
  // The intermediate goes before the two allpasses it is linked to, and all three before the
  // fixture's own TearDown. Left to the member destructors, they would outlive that call.
  void TearDown() override {
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  // The caller owns the result. The mix number picks the coefficient and polarity addresses, so a
  // pair needs two different ones or both drivers would write the same words. A null storage means
  // the fixture's own.
  cAllpassEQDriver* NewDriver(const char* name, UBYTE mix, bool defaults, cNonVolatileStorageManager* storage) {
    cFPGAMixProc* p = MixProc1();
    return new cAllpassEQDriver(name, storage ? *storage : *mStorage, T, 0x10000000, p->GetAllpassFilterCoeffBase(mix),
                                p->GetPolarityCoeffBase(mix), p, defaults, true);
  }
  void Create(bool defaults = false, cNonVolatileStorageManager* storage = nullptr) {
    mDriver.reset(NewDriver(NAME, 0, defaults, storage));
    Drain();
  }
  cAllpassEQ* Allpass() const { return mDriver->GetAllpassEQ(); }
  eFPGAProcessors Processor() { return MixProc1()->GetProcessor(); }
  // The section as the memory holds it, and the polarity word.
  std::vector<ULONG> Section(const cAllpassEQDriver* d = nullptr) {
    // Without an argument this reads mDriver, so Create must have run; a test that has just a
    // partner has to pass it.
    return MemoryWords(Processor(), (d ? d : mDriver.get())->GetBiquadAddress());
  }
  ULONG Polarity(const cAllpassEQDriver* d = nullptr) {
    return DSPWord(Processor(), (d ? d : mDriver.get())->GetPolarityAddress());
  }
  // Expected words are written as b0, b1, b2, c3, c4; this puts them in the order in which Section
  // reads them back.
  static std::vector<ULONG> InMemory(const std::vector<ULONG>& w) { return BiquadInMemory(w.data()); }
  // Keeps order and repeats, since tests check both. Methods below 4096, such as status traffic,
  // are left out.
  std::vector<VX_NET_DATA_SCALE> MethodsSince(size_t before, cRecordingObject* probe = nullptr) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : (probe ? probe : Probe())->ReceivedSince(before))
      if (m.mMethod >= 4096) out.push_back(m.mMethod);
    return out;
  }

  std::unique_ptr<cAllpassEQDriver> mDriver;
  std::unique_ptr<cAllpassEQDriver> mPartner;
  tOwned<cAllPassEqIntermediate> mIntermediate;
};

TEST_F(AllpassTest, GoldenWordsBypassAndPolarity) {
  Create(true);
  EXPECT_EQ(Status(Allpass()), StatusMessage(DEFAULTS));
  EXPECT_EQ(Section(), InMemory(IDENTITY));
  EXPECT_EQ(Polarity(), PLUS_M);

  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::vector<ULONG> mSection;
    ULONG mPolarity;
  };
  // The cases run on one driver and build on each other, so their order matters: "100 Hz" expects
  // the Q of 1024 set just before. The inversion sent while active outlasts the bypass, which is
  // why unbypassing gives MINUS_M again without another 4100.
  const sCase cases[] = {
      {"unbypassed: second order, 1 kHz, Q 0.707", 4096, Byte(0), SecondOrder(36707, 181), PLUS_M},
      {"inverted", 4100, Byte(1), SecondOrder(36707, 181), MINUS_M},
      {"bypassed cancels the inversion", 4096, Byte(1), IDENTITY, PLUS_M},
      {"unbypassed again", 4096, Byte(0), SecondOrder(36707, 181), MINUS_M},
      {"Q 4", 4099, Word(1024), SecondOrder(36707, 1024), MINUS_M},
      {"100 Hz", 4098, Word(21400), SecondOrder(21400, 1024), MINUS_M},
      {"first order", 4097, Byte(21), FirstOrder(21400), MINUS_M},
      {"first order, 10 kHz", 4098, Word(52016), FirstOrder(52016), MINUS_M},
      {"upright", 4100, Byte(0), FirstOrder(52016), PLUS_M},
  };
  for (const sCase& c : cases) {
    const size_t written = LogSize(Processor());
    Send(Allpass(), c.mMethod, c.mPayload);
    EXPECT_EQ(Section(), InMemory(c.mSection)) << c.mWhat;
    EXPECT_EQ(Polarity(), c.mPolarity) << c.mWhat;
    // Both are written even when one is unchanged: "inverted" leaves the section as it was and
    // still adds two entries. The log counts commands, so five coefficients are one entry.
    EXPECT_EQ(LogSize(Processor()), written + 2) << c.mWhat << ": one biquad command and one polarity word";
  }
  // The words as the driver hands them: b2, b1, b0, c4, c3 in one command, then polarity.
  const auto log = mDSP->GetLog(Processor(), 0, 0xFFFFFFFF);
  // Stops the test here on a short log, as size() - 2 would wrap around below.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].mCount, 5);
  EXPECT_EQ(log[log.size() - 2].mAddress, mDriver->GetBiquadAddress());
  EXPECT_EQ(log.back().mAddress, mDriver->GetPolarityAddress());

  // Disabled: nothing written, the values kept.
  const size_t written = LogSize(Processor());
  Allpass()->SetEnabled(false);
  Send(Allpass(), 4097, Byte(22));
  EXPECT_EQ(LogSize(Processor()), written);
  // Enabling alone brings the type received while disabled into the memory; no further parameter
  // is sent.
  Allpass()->SetEnabled(true);
  EXPECT_EQ(Section(), InMemory(SecondOrder(52016, 1024)));
}

TEST_F(AllpassTest, ParametersInformAllFiveAndPassOn) {
  Create(true);
  for (VX_NET_DATA_SCALE m : ALL_METHODS) Subscribe(Allpass(), m, Other());
  const size_t heard = Other()->ReceivedCount();
  // 4098 is therefore heard twice, once in the round of five and once as the message itself.
  Send(Allpass(), 4098, Word(30000));
  // The recompute informs all five, then the received message goes on.
  EXPECT_EQ(MethodsSince(heard, Other()), (std::vector<VX_NET_DATA_SCALE>{4096, 4097, 4098, 4099, 4100, 4098}));
  for (VX_NET_DATA_SCALE m : ALL_METHODS) EXPECT_FALSE(SyncValue(Allpass(), m).empty()) << m;
  EXPECT_EQ(SyncValue(Allpass(), 4097), Byte(22));
  EXPECT_EQ(SyncValue(Allpass(), 4098), Word(30000));

  // A refused type: traced, nothing written; the message goes on and then the type in use.
  cTraceCapture traces;
  const size_t written = LogSize(Processor());
  const size_t before = Other()->ReceivedCount();
  Send(Allpass(), 4097, Byte(5));
  EXPECT_TRUE(traces.Contains("WRONG TYPE 5"));
  EXPECT_EQ(LogSize(Processor()), written);
  const auto types = WithMethod(Other()->ReceivedSince(before), 4097);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].mPayload, Byte(5));
  EXPECT_EQ(types[1].mPayload, Byte(22)) << "the subscriber ends on the type in use";
  EXPECT_EQ(Status(Allpass()), StatusMessage({1, 30000, 181, 22, 0}));

  // Short ones are dropped.
  Send(Allpass(), 4098, Byte(1));
  EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
  Send(Allpass(), 4096, tBytes{});
  // The count dates from before the refused type, so this covers that message and both short ones.
  EXPECT_EQ(LogSize(Processor()), written);
}

TEST_F(AllpassTest, DegenerateInputsGiveFiniteWords) {
  Create(true);
  Send(Allpass(), 4096, Byte(0));
  struct sCase {
    const char* mWhat;
    sState mState;
    std::vector<ULONG> mSection;
  };
  // Limits apply to the calculation and not to the stored value. Code 65535 is about 76 kHz,
  // beyond the 48 kHz Nyquist frequency, and 62441 lies just under it, where the tangent grows
  // huge; both are computed as 56622, 20 kHz. Q words 0 and 1 are computed as 128, a Q of 0.5.
  const sCase cases[] = {
      {"Q word 0", {0, 36707, 0, 22, 0}, SecondOrder(36707, 128)},
      {"Q word 1", {0, 36707, 1, 22, 0}, SecondOrder(36707, 128)},
      {"top frequency, second order", {0, 65535, 181, 22, 0}, SecondOrder(56622, 181)},
      {"near fs 3/4, first order", {0, 62441, 181, 21, 0}, FirstOrder(56622)},
      {"top frequency, first order", {0, 65535, 181, 21, 0}, FirstOrder(56622)},
  };
  for (const sCase& c : cases) {
    Send(Allpass(), M_ALL_SET_CURRENT_STORE, StatusMessage(c.mState));
    EXPECT_EQ(Section(), InMemory(c.mSection)) << c.mWhat;
    EXPECT_EQ(Status(Allpass()), StatusMessage(c.mState)) << c.mWhat << ": stored as received";
    EXPECT_EQ(SyncValue(Allpass(), 4098), Word(c.mState.mFrequency)) << c.mWhat;
    EXPECT_EQ(SyncValue(Allpass(), 4099), Word(c.mState.mQ)) << c.mWhat;
  }
  // The helper saturates: the top code of a near-Nyquist first-order section stays finite.
  double c[5];
  bool inverted;
  // Called directly, without a driver or memory words in between, so the doubles themselves are
  // checked before any conversion to integers could hide an infinity.
  cAllpassEQ::Coefficients({1, 0, 65535, 0, 21, 1}, T, c, inverted);
  for (double v : c) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(AllpassTest, StatusAndDefaults) {
  Create(true);
  for (VX_NET_DATA_SCALE m : ALL_METHODS) Subscribe(Allpass(), m);
  struct sCase {
    const char* mWhat;
    tBytes mStatus;
    size_t mWrites;
    std::vector<VX_NET_DATA_SCALE> mInformed;
    tBytes mAfter;
  };
  const sState changed{0, 30000, 300, 21, 1};
  // Order matters here too: the refused statuses follow "changed" and carry other values, so a
  // partly applied one would show. The wrong type also carries bypass 1, which must not be taken:
  // a status is refused whole, and unlike a lone 4097 it informs nobody.
  const sCase cases[] = {
      {"all equal: nothing", StatusMessage(DEFAULTS), 0, {}, StatusMessage(DEFAULTS)},
      {"changed: one recompute", StatusMessage(changed), 2, ALL_METHODS, StatusMessage(changed)},
      {"version 2", StatusMessage(DEFAULTS, 2), 0, {}, StatusMessage(changed)},
      {"short", Bytes({1, 0, 0, 0, 0, 0, 21}), 0, {}, StatusMessage(changed)},
      {"wrong type", StatusMessage({1, 30000, 300, 7, 1}), 0, {}, StatusMessage(changed)},
  };
  cTraceCapture traces;
  for (const sCase& c : cases) {
    const size_t heard = Probe()->ReceivedCount();
    const size_t written = LogSize(Processor());
    Send(Allpass(), M_ALL_SET_CURRENT_STORE, c.mStatus);
    EXPECT_EQ(LogSize(Processor()), written + c.mWrites) << c.mWhat;
    EXPECT_EQ(MethodsSince(heard), c.mInformed) << c.mWhat;
    EXPECT_EQ(Status(Allpass()), c.mAfter) << c.mWhat;
  }
  EXPECT_TRUE(traces.Contains("PEQ - Mismatch version numbers"));
  EXPECT_TRUE(traces.Contains("of 7 bytes refused"));
  EXPECT_TRUE(traces.Contains("WRONG TYPE 7"));

  // 14 ignored while the flag is set; 12 recomputes and informs the five once more.
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "set at construction";
  Send(Allpass(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(DEFAULTS));
  EXPECT_EQ(Status(Allpass()), StatusMessage(changed));
  const size_t heard = Probe()->ReceivedCount();
  Send(Allpass(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  // Ten informs in all: the five of the recompute, then the same five again.
  std::vector<VX_NET_DATA_SCALE> twice = ALL_METHODS;
  twice.insert(twice.end(), ALL_METHODS.begin(), ALL_METHODS.end());
  EXPECT_EQ(MethodsSince(heard), twice);
  EXPECT_EQ(Section(), InMemory(IDENTITY));
  EXPECT_EQ(Polarity(), PLUS_M);
  // Reset clears the flag: 14 then applies.
  mDriver->Reset();
  EXPECT_FALSE(mDriver->GetRecallFilter());
  Send(Allpass(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(changed));
  EXPECT_EQ(Status(Allpass()), StatusMessage(changed));
}

TEST_F(AllpassTest, StorageLayoutRestartAndAStoredWrongType) {
  auto open = [this] { return new cNonVolatileStorageManager(Path("allpass.bin"), 0x1000, false, false); };
  std::unique_ptr<cNonVolatileStorageManager> storage(open());
  // Reserving 0 bytes returns the current position without moving it, so a second call after
  // Create measures what the driver reserved.
  UBYTE* start = storage->AllocateBBSRAM(0);
  Create(false, storage.get());
  // Two sentinels of 2 bytes enclose 10 bytes of values: 1 + 2 + 2 + 1 for bypass, frequency, Q
  // and polarity, and 4 for the type.
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 14);
  UWORD sentinel;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 0xBDB2);
  std::memcpy(&sentinel, start + 12, 2);
  EXPECT_EQ(sentinel, 0xAB3F);
  EXPECT_EQ(Status(Allpass()), StatusMessage(DEFAULTS));

  // A state of its own is recomputed and written at a restart.
  const sState state{0, 40000, 400, 22, 1};
  Send(Allpass(), M_ALL_SET_CURRENT_STORE, StatusMessage(state));
  // The driver goes before the storage it refers to.
  mDriver.reset();
  storage.reset(open());
  // With the log emptied, the count of 2 below can come from the restart alone.
  mDSP->ClearLogAndCounters();
  Create(false, storage.get());
  EXPECT_EQ(Status(Allpass()), StatusMessage(state));
  EXPECT_EQ(LogSize(Processor()), 2u);
  EXPECT_EQ(Section(), InMemory(SecondOrder(40000, 400)));
  EXPECT_EQ(Polarity(), MINUS_M);

  // A type older storage may hold computes the identity section, never silence.
  mDriver.reset();
  storage.reset(open());
  start = storage->AllocateBBSRAM(0);
  const SLONG wrongType = 3;
  // The type is stored as a 32-bit value at bytes 8 to 11, right before the end sentinel at 12.
  std::memcpy(start + 8, &wrongType, 4);
  // Closed on its own first, because reset(open()) builds the new manager while the old one still
  // exists.
  storage.reset();
  storage.reset(open());
  cTraceCapture traces;
  Create(false, storage.get());
  EXPECT_TRUE(traces.Contains("WRONG TYPE 3"));
  EXPECT_EQ(Section(), InMemory(IDENTITY));
  // The stored polarity still applies: just the section falls back to identity.
  EXPECT_EQ(Polarity(), MINUS_M);
  // A status with the same values but a valid type is applied.
  Send(Allpass(), M_ALL_SET_CURRENT_STORE, StatusMessage({0, 40000, 400, 22, 1}));
  EXPECT_EQ(Section(), InMemory(SecondOrder(40000, 400)));
  // The storage is local to this test while mDriver lives until TearDown, so the driver has to go
  // here.
  mDriver.reset();
}

TEST_F(AllpassTest, IntermediateMirrorsThePair) {
  Create(true);
  mPartner.reset(NewDriver(PARTNER, 1, true, nullptr));
  // Makes the pair differ before it is linked, so the partner's later bypass of 0 can only have
  // come from the first allpass.
  Send(Allpass(), 4096, Byte(0));
  mIntermediate.reset(new cAllPassEqIntermediate(INTERMEDIATE, NAME, PARTNER));
  RunBuilder();
  Drain();
  for (VX_NET_DATA_SCALE m : ALL_METHODS) {
    EXPECT_TRUE(Informs(Allpass(), m, mIntermediate.get(), m)) << m;
    EXPECT_TRUE(Informs(mIntermediate.get(), m, Allpass(), m)) << m;
    EXPECT_TRUE(Informs(mIntermediate.get(), m, mPartner->GetAllpassEQ(), m)) << m;
    // Links run both ways with the first allpass but one way to the second, so a change made
    // directly at the second is not reported back.
    EXPECT_FALSE(Informs(mPartner->GetAllpassEQ(), m, mIntermediate.get(), m)) << m;
  }
  EXPECT_EQ(Status(mPartner->GetAllpassEQ()), StatusMessage({0, 36707, 181, 22, 0})) << "handed on";
  EXPECT_EQ(Section(mPartner.get()), InMemory(SecondOrder(36707, 181)));

  Send(mIntermediate.get(), 4100, Byte(1));
  EXPECT_EQ(Polarity(), MINUS_M);
  EXPECT_EQ(Polarity(mPartner.get()), MINUS_M);
  Send(mIntermediate.get(), 4097, Byte(21));
  EXPECT_EQ(Section(), InMemory(FirstOrder(36707)));
  EXPECT_EQ(Section(mPartner.get()), InMemory(FirstOrder(36707)));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4097), Byte(21));

  // A refused type: every subscriber of the intermediate ends on the type in use.
  Subscribe(mIntermediate.get(), 4097, Other());
  // The 5 is passed on first; the correction to 21 then comes back over the link from the first
  // allpass.
  Send(mIntermediate.get(), 4097, Byte(5));
  ASSERT_FALSE(Other()->Received(4097).empty());
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Byte(21));
  EXPECT_EQ(mIntermediate->GetValues().mType, 21);
  EXPECT_EQ(Status(mPartner->GetAllpassEQ()), StatusMessage({0, 36707, 181, 21, 1}));
}

TEST_F(AllpassTest, SecondAllpassNeverTakesTheConstructionValues) {
  // The first allpass does not answer syncs yet; the second has values of its own.
  cRecordingObject slow(NAME, 5);
  mPartner.reset(NewDriver(PARTNER, 1, true, nullptr));
  const sState own{1, 40000, 300, 22, 1};
  Send(mPartner->GetAllpassEQ(), M_ALL_SET_CURRENT_STORE, StatusMessage(own));
  mIntermediate.reset(new cAllPassEqIntermediate(INTERMEDIATE, NAME, PARTNER));
  RunBuilder();
  Drain();
  EXPECT_TRUE(Informs(mIntermediate.get(), 4096, mPartner->GetAllpassEQ(), 4096));
  EXPECT_EQ(Status(mPartner->GetAllpassEQ()), StatusMessage(own));
  EXPECT_EQ(Section(mPartner.get()), InMemory(IDENTITY));
  // An empty sync value means the intermediate has nothing valid to hand on yet, which keeps its
  // construction values away from the second allpass.
  for (VX_NET_DATA_SCALE m : ALL_METHODS) EXPECT_TRUE(SyncValue(mIntermediate.get(), m).empty()) << m;

  // The first allpass's value, once it comes, goes on to the second.
  Send(mIntermediate.get(), 4096, Byte(0), &slow);
  EXPECT_EQ(Status(mPartner->GetAllpassEQ()), StatusMessage({0, 40000, 300, 22, 1}));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4096), Byte(0));
  // The recorder is a local and is destroyed before TearDown runs, so the intermediate linked to
  // it must go first.
  mIntermediate.reset();
}

}  // namespace
