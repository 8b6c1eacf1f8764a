// Output limiter of zones and crossover ways: the four words its driver writes into the
// simulated mix processor, its messages and stored state, and the intermediate linked to
// one limiter or both limiters of a pair on the real router.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Limiter.h"
#include "ProcessingBlocks/LimiterIntermediate.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

const char* const NAME = "Limiter, Zone 01";
const char* const PARTNER = "Limiter, Zone 02";
const char* const INTERMEDIATE = "Limiter, ZoneChannel 01 - Intermediate";
// 2^28 stands for a coefficient of 1.0, the same 268435456 that TimeWord scales by.
const ULONG UNITY = 0x10000000;
// In order: threshold, attack, release, bypass. The sequence matters, because the reset test
// compares it with the order in which the informs arrive.
const std::vector<VX_NET_DATA_SCALE> ALL_METHODS{4096, 4097, 4098, 4099};

// Written out independently.
double Seconds(UWORD word) { return word == 0 ? 0.0 : std::pow(10.0, (word - 1) * 11.0 / 65536.0) * 1e-6; }
// Turns a logarithmic time code into a one-pole smoothing coefficient at 96 kHz. Code 9545 gives
// 10^(9544 * 11 / 65536), about 40 us; divided by 24.691 that is about 1.62 us, against a sample
// period of 10.42 us, so c is about 0.9984 * 2^28.
ULONG TimeWord(UWORD word, float divisor) {
  // Code 0 means no time at all. Answering here keeps the zero out of the division below.
  if (word == 0) return UNITY;
  const double c = (1.0 - std::exp(-(1.0 / 96000.0) / (Seconds(word) / double(divisor)))) * 268435456.0;
  // Very short times end here: for code 1 the exponential is so small that 1.0 minus it rounds to
  // exactly 1.0, and c reaches 2^28. Other results are truncated, not rounded.
  return c >= double(UNITY) ? UNITY : ULONG(c);
}
ULONG Attack(UWORD word) { return TimeWord(word, 24.691f); }
ULONG Release(UWORD word) { return TimeWord(word, 15.758f); }
// The limiter works 7690 steps below the gain it is given, which is 30.04 dB at 256 steps per dB.
// The clamp is done in int before the cast: -32768 - 7690 is -40458, below the lowest table index
// of -32768. Gains of -25078 and less therefore share the bottom word.
ULONG Threshold(int gain) { return COEFF_LOOKUP.GetCoeffS3d24(GAIN(std::max(gain - 7690, -32768)), false); }
// The bottom of the coefficient table.
ULONG Bottom() { return COEFF_LOOKUP.GetCoeffS3d24(-32768, false); }

// The fields stand in the order of the status message, which differs from the order of the words
// in Words() and Implied().
struct sState {
  GAIN mThreshold;
  UWORD mAttack;
  UWORD mRelease;
  bool mBypass;
};
// 0 dB, about 40 us attack, about 50 ms release, bypassed. The driver has to come up with these
// from empty storage, from the defaults flag and from the reset message.
const sState DEFAULTS{0, 9545, 27996, true};
// One version byte, three two-byte words and the bypass byte make 8 bytes. The version is a
// parameter so that a test can send one the limiter refuses.
tBytes StatusMessage(const sState& s, UBYTE version = 1) {
  return Concat({Byte(version), Word(UWORD(s.mThreshold)), Word(s.mAttack), Word(s.mRelease), Byte(s.mBypass)});
}

// Holds up to two limiter drivers on the second mix processor and an intermediate that links them.
// Tests send messages to the limiter object inside a driver, then compare the words in simulated
// memory with those Implied() works out from an sState.
class LimiterTest : public cChannelFixture {
protected:
  // The intermediate goes before the limiters it links, and both drivers go before the base
  // tear-down, because they were built on the fixture's storage and mix processor.
  void TearDown() override {
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  // The caller owns the result. The mix number picks the set of four addresses, so two drivers
  // with different numbers can live on one processor. A null storage selects the fixture's own.
  cLimiterDriver* NewDriver(const char* name, UBYTE mix, bool defaults, cNonVolatileStorageManager* storage) {
    cFPGAMixProc* p = MixProc2();
    return new cLimiterDriver(name, storage ? *storage : *mStorage, p, p->GetLimiterThresholdAddress(mix),
                              p->GetLimiterBypassCoefAddress(mix), p->GetLimiterKAttkAddress(mix),
                              p->GetLimiterKRelAddress(mix), defaults);
  }
  // The new driver is constructed before reset() deletes the old one. A test that must not have
  // two drivers of the same name alive at once resets mDriver first. The drain lets queued
  // messages finish before the test looks at anything.
  void Create(bool defaults = false, cNonVolatileStorageManager* storage = nullptr) {
    mDriver.reset(NewDriver(NAME, 0, defaults, storage));
    Drain();
  }
  cLimiter* Limiter() const { return mDriver->GetLimiter(); }
  eFPGAProcessors Processor() { return MixProc2()->GetProcessor(); }
  // Threshold, bypass, attack and release words of a limiter in memory.
  std::vector<ULONG> Words(const cLimiterDriver* d = nullptr) {
    // Without an argument the first limiter is read; the partner has to be passed in.
    if (!d) d = mDriver.get();
    return {DSPWord(Processor(), d->GetThresholdAddress()), DSPWord(Processor(), d->GetBypassAddress()),
            DSPWord(Processor(), d->GetAttackAddress()), DSPWord(Processor(), d->GetReleaseAddress())};
  }
  // Expected memory for a state, in the order of Words(): threshold, bypass, attack, release. The
  // bypass word is inverted with respect to the flag: bypassed gives 0, active gives UNITY.
  static std::vector<ULONG> Implied(const sState& s) {
    return {Masked(Threshold(s.mThreshold)), s.mBypass ? 0u : UNITY, Masked(Attack(s.mAttack)),
            Masked(Release(s.mRelease))};
  }
  // Keeps parameter messages only, those from 4096 up, so that status and other general methods
  // don't disturb the comparison. Arrival order is kept, duplicates included.
  std::vector<VX_NET_DATA_SCALE> MethodsSince(size_t before, cRecordingObject* probe = nullptr) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : (probe ? probe : Probe())->ReceivedSince(before))
      if (m.mMethod >= 4096) out.push_back(m.mMethod);
    return out;
  }

  std::unique_ptr<cLimiterDriver> mDriver;
  std::unique_ptr<cLimiterDriver> mPartner;
  tOwned<cLimiterIntermediate> mIntermediate;
};

// Compares the driver's static conversions with the formulas above, without a driver or a
// simulated processor. The words are unmasked here, unlike those read back from memory.
TEST_F(LimiterTest, GoldenWords) {
  struct sCase {
    const char* mWhat;
    ULONG mActual;
    ULONG mExpected;
  };
  // The two "about" rows guard against both sides sharing one mistake, since they use plain
  // numbers: 0.03152 * 2^28 is about 8461000, so the threshold divided by a million must be 8, and
  // the default release of about 880000 divided by 10000 must be 88. The -98 dB row already lies
  // on the clamp: -25088 - 7690 is -32778.
  const sCase cases[] = {
      {"threshold 0 dB: -30.04 dB", cLimiterDriver::ThresholdWord(0), Threshold(0)},
      {"threshold 0 dB is about 0.0315", cLimiterDriver::ThresholdWord(0) / 1000000, ULONG(0.03152 * 268.435456)},
      {"threshold +24 dB", cLimiterDriver::ThresholdWord(6144), Threshold(6144)},
      {"threshold -98 dB", cLimiterDriver::ThresholdWord(-25088), Threshold(-25088)},
      {"threshold -128 dB: bottom", cLimiterDriver::ThresholdWord(-32768 + 7690), Bottom()},
      {"threshold off: bottom", cLimiterDriver::ThresholdWord(GAIN_OFF), Bottom()},
      {"threshold lowest: bottom", cLimiterDriver::ThresholdWord(-32768), Bottom()},
      {"attack 0 s", cLimiterDriver::TimeWord(0.0, cLimiterDriver::ATTACK_DIVISOR), UNITY},
      {"attack default", cLimiterDriver::TimeWord(Seconds(9545), cLimiterDriver::ATTACK_DIVISOR), Attack(9545)},
      {"attack 1 us: limited", cLimiterDriver::TimeWord(Seconds(1), cLimiterDriver::ATTACK_DIVISOR), Attack(1)},
      {"release default", cLimiterDriver::TimeWord(Seconds(27996), cLimiterDriver::RELEASE_DIVISOR), Release(27996)},
      {"release default is about 880000", Release(27996) / 10000, 88},
      {"release longest", cLimiterDriver::TimeWord(Seconds(65535), cLimiterDriver::RELEASE_DIVISOR), Release(65535)},
  };
  for (const sCase& c : cases) EXPECT_EQ(c.mActual, c.mExpected) << c.mWhat;
  EXPECT_LT(Attack(9545), UNITY);
  // The default attack lies about 0.16 % below unity, well inside the 5 % allowed here.
  EXPECT_GT(Attack(9545), UNITY - UNITY / 20) << "just under 2^28";
  // The divisors are single-precision values widened to double, hence the odd digits. Comparing
  // them exactly catches a change to true double constants, which could shift the last bits of the
  // time words.
  EXPECT_EQ(cLimiterDriver::ATTACK_DIVISOR, 24.69099998474121);
  EXPECT_EQ(cLimiterDriver::RELEASE_DIVISOR, 15.758000373840332);
  // A threshold that is off still yields a small non-zero word.
  EXPECT_NE(Bottom(), 0u);
}

TEST_F(LimiterTest, DefaultsLayoutRestartAndTheRecallFilter) {
  // Each call opens the same file, so a new manager finds what the previous driver stored. That is
  // how this test plays a restart.
  auto open = [this] { return new cNonVolatileStorageManager(Path("limiter.bin"), 0x1000, false, false); };
  std::unique_ptr<cNonVolatileStorageManager> storage(open());
  // An allocation of zero bytes takes nothing and only tells where the next block will begin.
  UBYTE* start = storage->AllocateBBSRAM(0);
  Create(false, storage.get());
  // 2 bytes of leading sentinel, 7 bytes of state and 2 bytes of trailing sentinel, which is why
  // the second sentinel is read at offset 9.
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 11);
  UWORD sentinel;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 0xAB4C);
  std::memcpy(&sentinel, start + 9, 2);
  EXPECT_EQ(sentinel, 0x163F);
  EXPECT_EQ(Status(Limiter()), StatusMessage(DEFAULTS));
  EXPECT_EQ(Words(), Implied(DEFAULTS));
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "set once built";
  mDriver->Reset();
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "Reset leaves it";

  // A state of its own is written again at a restart, in the order threshold, attack,
  // release, bypass.
  const sState state{-2560, 12000, 30000, false};
  Send(Limiter(), M_ALL_SET_CURRENT_STORE, StatusMessage(state));
  mDriver.reset();
  storage.reset(open());
  // Empties the log so that reading it from index 0 below shows the writes of the restart alone.
  mDSP->ClearLogAndCounters();
  Create(false, storage.get());
  EXPECT_EQ(Status(Limiter()), StatusMessage(state));
  EXPECT_EQ(Words(), Implied(state));
  std::vector<UWORD> order;
  for (const sWordWrite& w : WritesFrom(Processor(), 0)) order.push_back(w.mAddress);
  EXPECT_EQ(order, (std::vector<UWORD>{mDriver->GetThresholdAddress(), mDriver->GetAttackAddress(),
                                       mDriver->GetReleaseAddress(), mDriver->GetBypassAddress()}));
  // The defaults flag brings the defaults back.
  mDriver.reset();
  storage.reset(open());
  Create(true, storage.get());
  EXPECT_EQ(Status(Limiter()), StatusMessage(DEFAULTS));
  EXPECT_TRUE(mDriver->GetRecallFilter());
  // The storage manager is local to this test while mDriver is a member, so the driver has to go
  // first or it would outlive the storage it refers to.
  mDriver.reset();
}

TEST_F(LimiterTest, ParametersWriteOneWordAndPassOn) {
  Create();
  // The listener is not the sender, so what it hears is the limiter passing the parameter on.
  for (VX_NET_DATA_SCALE m : ALL_METHODS) Subscribe(Limiter(), m, Other());
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    int mWord;  // index in Words()
    ULONG mExpected;
  };
  // The rows build on each other, and the last one for a method fixes the sync value checked after
  // the loop. Word(0) is the lowest threshold code and lands on the bottom word, whereas an attack
  // code of 0 gives UNITY.
  const sCase cases[] = {
      {4099, Byte(0), 1, UNITY},       {4099, Byte(1), 1, 0},
      {4096, Code(-1000), 0, Masked(Threshold(-1000))},
      {4096, Word(0), 0, Masked(Bottom())},
      {4097, Word(0), 2, UNITY},       {4097, Word(20000), 2, Masked(Attack(20000))},
      {4098, Word(25000), 3, Masked(Release(25000))},
  };
  for (const sCase& c : cases) {
    const std::vector<ULONG> before = Words();
    const size_t written = LogSize(Processor());
    const size_t heard = Other()->ReceivedCount();
    Send(Limiter(), c.mMethod, c.mPayload);
    std::vector<ULONG> expected = before;
    // Only one entry of the earlier snapshot is replaced, so a parameter that disturbed a
    // neighbouring word would fail the comparison. The log count also catches a rewrite with an
    // equal value.
    expected[size_t(c.mWord)] = c.mExpected;
    EXPECT_EQ(Words(), expected) << c.mMethod;
    EXPECT_EQ(LogSize(Processor()), written + 1) << c.mMethod;
    EXPECT_EQ(MethodsSince(heard, Other()), std::vector<VX_NET_DATA_SCALE>{c.mMethod});
  }
  EXPECT_EQ(SyncValue(Limiter(), 4096), Word(0));
  EXPECT_EQ(SyncValue(Limiter(), 4098), Word(25000));
  EXPECT_EQ(SyncValue(Limiter(), 4099), Byte(1));

  // Short ones are dropped.
  cTraceCapture traces;
  const size_t written = LogSize(Processor());
  Send(Limiter(), 4096, Byte(1));
  Send(Limiter(), 4099, tBytes{});
  EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
  EXPECT_EQ(LogSize(Processor()), written);
}

TEST_F(LimiterTest, StatusChangesAndInforms) {
  struct sCase {
    const char* mWhat;
    sState mStatus;
    std::vector<VX_NET_DATA_SCALE> mInformed;
  };
  // Each row starts from the defaults, and only fields that differ from them may be informed. In
  // "release only" 27996 becomes 20000, so 4098 is the one inform and the one write.
  const sCase cases[] = {
      {"unchanged", DEFAULTS, {}},
      {"release only", {0, 9545, 20000, true}, {4098}},
      {"bypass only", {0, 9545, 27996, false}, {4099}},
      {"everything", {-32768, 1, 2, false}, {4096, 4097, 4098, 4099}},
  };
  for (const sCase& c : cases) {
    Create(true);
    for (VX_NET_DATA_SCALE m : ALL_METHODS) Subscribe(Limiter(), m);
    const size_t heard = Probe()->ReceivedCount();
    const size_t written = LogSize(Processor());
    Send(Limiter(), M_ALL_SET_CURRENT_STORE, StatusMessage(c.mStatus));
    EXPECT_EQ(MethodsSince(heard), c.mInformed) << c.mWhat;
    EXPECT_EQ(LogSize(Processor()), written + c.mInformed.size()) << c.mWhat;
    EXPECT_EQ(Words(), Implied(c.mStatus)) << c.mWhat;
    EXPECT_EQ(Status(Limiter()), StatusMessage(c.mStatus)) << c.mWhat;
    // The driver and the probes are renewed together, so that no subscription or recorded message
    // of this row reaches the next.
    mDriver.reset();
    RenewProbes();
  }

  // 14 ignored while the flag is set, 10 applied; another version or a short status is dropped.
  Create(true);
  // Differs from the defaults in the threshold alone. The reset at the end of the test must
  // nevertheless write all four words, so it does not skip equal values as a status does.
  const sState changed{-100, 9545, 27996, true};
  Send(Limiter(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(changed));
  EXPECT_EQ(Status(Limiter()), StatusMessage(DEFAULTS));
  mDriver->SetRecallFilter(false);
  Send(Limiter(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(changed));
  EXPECT_EQ(Status(Limiter()), StatusMessage(changed));
  cTraceCapture traces;
  Send(Limiter(), M_ALL_SET_CURRENT_STORE, StatusMessage(DEFAULTS, 2));
  EXPECT_TRUE(traces.Contains("Invalid version number"));
  const tBytes whole = StatusMessage(DEFAULTS);
  // Dropping the last byte leaves 7 of 8. The message must be refused whole, not applied as far as
  // it goes.
  Send(Limiter(), M_ALL_SET_CURRENT_STORE, tBytes(whole.begin(), whole.end() - 1));
  EXPECT_TRUE(traces.Contains("of 7 bytes refused"));
  EXPECT_EQ(Status(Limiter()), StatusMessage(changed));

  // 12: the defaults, all four written and informed in order.
  for (VX_NET_DATA_SCALE m : ALL_METHODS) Subscribe(Limiter(), m);
  const size_t heard = Probe()->ReceivedCount();
  const size_t written = LogSize(Processor());
  Send(Limiter(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(MethodsSince(heard), ALL_METHODS);
  EXPECT_EQ(LogSize(Processor()), written + 4);
  EXPECT_EQ(Words(), Implied(DEFAULTS));
}

TEST_F(LimiterTest, IntermediateMirrorsThePair) {
  Create();
  mPartner.reset(NewDriver(PARTNER, 1, false, nullptr));
  // Set before the intermediate exists, so the value can reach the partner only through the sync
  // at linking.
  Send(Limiter(), 4096, Code(-1500));
  mIntermediate.reset(new cLimiterIntermediate(INTERMEDIATE, NAME, PARTNER));
  RunBuilder();
  Drain();
  // The links are not symmetrical: the first limiter and the intermediate inform each other, while
  // the second limiter only receives.
  for (VX_NET_DATA_SCALE m : ALL_METHODS) {
    EXPECT_TRUE(Informs(Limiter(), m, mIntermediate.get(), m)) << m;
    EXPECT_TRUE(Informs(mIntermediate.get(), m, Limiter(), m)) << m;
    EXPECT_TRUE(Informs(mIntermediate.get(), m, mPartner->GetLimiter(), m)) << m;
    EXPECT_FALSE(Informs(mPartner->GetLimiter(), m, mIntermediate.get(), m)) << m;
  }
  // The intermediate keeps the threshold as the unsigned message code, the limiter as a signed
  // gain, hence the conversion here and none for the partner below.
  EXPECT_EQ(mIntermediate->GetThreshold(), GainToUWORD(-1500)) << "synced from the first limiter";
  EXPECT_TRUE(mIntermediate->GetBypass());
  EXPECT_EQ(mPartner->GetLimiter()->GetState().mThreshold, -1500) << "and handed on";

  Send(mIntermediate.get(), 4099, Byte(0));
  EXPECT_EQ(Words()[1], UNITY);
  EXPECT_EQ(Words(mPartner.get())[1], UNITY);
  Send(mIntermediate.get(), 4096, Word(0));
  EXPECT_EQ(Words()[0], Masked(Bottom()));
  EXPECT_EQ(Words(mPartner.get())[0], Masked(Bottom()));
}

TEST_F(LimiterTest, SecondLimiterNeverTakesTheConstructionValues) {
  // The first limiter does not answer syncs yet; the second has values of its own.
  cRecordingObject slow(NAME, 4);
  mPartner.reset(NewDriver(PARTNER, 1, false, nullptr));
  // Differs from the defaults in threshold, attack and release, so defaults handed on by mistake
  // would show.
  const sState own{-3000, 10000, 20000, true};
  Send(mPartner->GetLimiter(), M_ALL_SET_CURRENT_STORE, StatusMessage(own));
  cTraceCapture traces;
  mIntermediate.reset(new cLimiterIntermediate(INTERMEDIATE, NAME, PARTNER));
  RunBuilder();
  Drain();
  EXPECT_TRUE(Informs(mIntermediate.get(), 4096, mPartner->GetLimiter(), 4096));
  EXPECT_EQ(Status(mPartner->GetLimiter()), StatusMessage(own));
  EXPECT_FALSE(mIntermediate->IsFilled(4096));
  EXPECT_FALSE(traces.Contains("Object Name: \"Limiter, ZoneChannel 01 - Intermediate\""));

  // The first limiter's value, once it comes, goes on to the second.
  Send(mIntermediate.get(), 4096, Code(-600), &slow);
  EXPECT_TRUE(mIntermediate->IsFilled(4096));
  EXPECT_EQ(mPartner->GetLimiter()->GetState().mThreshold, -600);
  EXPECT_EQ(mPartner->GetLimiter()->GetState().mRelease, 20000);
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4096), Code(-600));
  EXPECT_TRUE(SyncValue(mIntermediate.get(), 4098).empty());
  // The recorder is a local and is destroyed before TearDown runs, so the intermediate linked to
  // it is dropped here.
  mIntermediate.reset();
}

}  // namespace
