// Input and zone delays: the tick state machine that brings an amount to the delay unit,
// the messages and stored state of the DSP object, and the intermediate linked to one
// delay or both delays of a pair on the real router. The simulated delay unit records
// every amount also as processor FDSP_DELAY_UNIT of the simulated DSP.
#include <gtest/gtest.h>

#include <cstring>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Delay.h"
#include "ProcessingBlocks/DelayIntermediate.h"
#include "ProcessingBlocks/DelaySettings.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

const char* const NAME = "Delay, Input Channel 01";
const char* const PARTNER = "Delay, Input Channel 02";
const char* const INTERMEDIATE = "Delay, Input Channel 01 - Intermediate";

tBytes StatusMessage(UWORD amount, bool bypass, UBYTE version = 1) {
  return Concat({Byte(version), Word(amount), Byte(bypass ? 1 : 0)});
}

class DelayTest : public cChannelFixture {
protected:
  void SetUp() override {
    cChannelFixture::SetUp();
    mUnit.reset(new cSimulatedFPGADelayUnit(mDSP.get()));
  }
  void TearDown() override {
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  void Create(cNonVolatileStorageManager* storage = nullptr) {
    mDriver.reset(new cInputDelayDriver(NAME, mUnit.get(), 0, storage ? *storage : *mStorage));
    Drain();
  }
  // A fresh object has its stored amount written on its second tick.
  void CreateSettled() {
    Create();
    Tick(2);
  }
  cDelay* Delay() const { return mDriver->GetDelay(); }
  // The writes to the delay unit as the DSP read-back logs them: line, amount, tick.
  struct sWrite {
    UWORD mLine;
    ULONG mAmount;
    ULONG mTick;
    bool operator==(const sWrite& o) const {
      return mLine == o.mLine && mAmount == o.mAmount && mTick == o.mTick;
    }
  };
  std::vector<sWrite> Writes() {
    std::vector<sWrite> out;
    for (const sSimulatedDSPLogEntry& e : mDSP->GetLog(FDSP_DELAY_UNIT, 0, 0xFFFFFFFF))
      out.push_back({e.mAddress, e.mWords[0], e.mTick});
    return out;
  }
  // Ticks one at a time until the delay unit is written; the number of ticks (0: none
  // within limit).
  int TicksToWrite(int limit = 8) {
    const ULONG before = mUnit->GetWriteCount();
    for (int k = 1; k <= limit; ++k) {
      Tick();
      if (mUnit->GetWriteCount() != before) return k;
    }
    return 0;
  }
  std::vector<VX_NET_DATA_SCALE> MethodsSince(size_t before, cRecordingObject* probe = nullptr) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : (probe ? probe : Probe())->ReceivedSince(before))
      if (m.mMethod >= 4096) out.push_back(m.mMethod);
    return out;
  }

  std::unique_ptr<cSimulatedFPGADelayUnit> mUnit;
  std::unique_ptr<cInputDelayDriver> mDriver;
  std::unique_ptr<cInputDelayDriver> mPartner;
  tOwned<cDelayIntermediate> mIntermediate;
};

TEST_F(DelayTest, AnAmountReachesTheUnitOnTheSecondTickOrTheFourthWhenMuted) {
  Create();
  EXPECT_EQ(TicksToWrite(), 2) << "a new object writes its stored amount on its second tick";
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 0u) << "bypassed by default";
  Send(Delay(), 4097, Byte(0));
  EXPECT_EQ(TicksToWrite(), 2);

  struct sCase {
    const char* mWhat;
    bool mMute;
    int mTicks;
  };
  const sCase cases[] = {{"plain", false, 2}, {"mute while changing", true, 4}};
  UWORD amount = 480;
  for (const sCase& c : cases) {
    Send(Delay(), 4098, Byte(c.mMute ? 1 : 0));
    EXPECT_EQ(TicksToWrite(), 0) << "the mute flag alone changes nothing";
    Send(Delay(), 4096, Word(amount));
    const ULONG writes = mUnit->GetWriteCount();
    EXPECT_EQ(TicksToWrite(), c.mTicks) << c.mWhat;
    EXPECT_EQ(mUnit->GetWriteCount(), writes + 1) << c.mWhat;
    EXPECT_EQ(mUnit->GetDelayAmounts().at(0), amount) << c.mWhat;
    EXPECT_EQ(TicksToWrite(), 0) << c.mWhat << ": one write per change";
    amount = UWORD(amount + 480);
  }

  // Two changes within three ticks restart the countdown: only the last is written.
  Send(Delay(), 4098, Byte(0));
  Send(Delay(), 4096, Word(100));
  Tick();
  Send(Delay(), 4096, Word(200));
  const ULONG writes = mUnit->GetWriteCount();
  EXPECT_EQ(TicksToWrite(), 2);
  EXPECT_EQ(mUnit->GetWriteCount(), writes + 1);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 200u);
  // The same value again is no change.
  Send(Delay(), 4096, Word(200));
  EXPECT_EQ(TicksToWrite(), 0);
  // No limit on the amount.
  Send(Delay(), 4096, Word(65535));
  EXPECT_EQ(TicksToWrite(), 2);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 65535u);
}

TEST_F(DelayTest, BypassWritesZeroAndKeepsTheAmount) {
  CreateSettled();
  Send(Delay(), 4097, Byte(0));
  Send(Delay(), 4096, Word(960));
  Tick(2);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 960u);
  Send(Delay(), 4097, Byte(1));
  EXPECT_EQ(TicksToWrite(), 2);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 0u);
  EXPECT_EQ(Delay()->GetAmount(), 960);
  EXPECT_EQ(SyncValue(Delay(), 4096), Word(960));
  Send(Delay(), 4097, Byte(0));
  EXPECT_EQ(TicksToWrite(), 2);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 960u);
}

TEST_F(DelayTest, LinesOfInputsAndZonesInTheReadback) {
  struct sCase {
    const char* mWhat;
    bool mZone;
    UBYTE mChannel;
    UWORD mLine;
  };
  const sCase cases[] = {{"input 01", false, 0, 0}, {"input 32", false, 31, 31}, {"zone 04", true, 3, 67},
                         {"zone 64", true, 63, 127}};
  for (const sCase& c : cases) {
    mDSP->ClearLogAndCounters();
    std::unique_ptr<cDelayDriver> driver;
    if (c.mZone)
      driver.reset(new cMixDelayDriver("Mix Delay, Zone", mUnit.get(), c.mChannel, *mStorage, false));
    else
      driver.reset(new cInputDelayDriver(NAME, mUnit.get(), c.mChannel, *mStorage));
    Drain();
    Send(driver->GetDelay(), 4097, Byte(0));
    Send(driver->GetDelay(), 4096, Word(1234));
    const ULONG tick = mDSP->GetTickNumber();
    Tick(3);
    const std::vector<sWrite> expected{{c.mLine, 1234, tick + 2}};
    ASSERT_EQ(Writes().size(), 1u) << c.mWhat;
    EXPECT_TRUE(Writes() == expected) << c.mWhat << ": tick " << Writes()[0].mTick << " line " << Writes()[0].mLine;
    EXPECT_EQ(DSPWord(FDSP_DELAY_UNIT, c.mLine), 1234u) << c.mWhat;
    EXPECT_EQ(mDSP->GetCounters(FDSP_DELAY_UNIT).mOutOfWindow, 0u) << c.mWhat;
  }
}

TEST_F(DelayTest, StatusAndDefaultsInformBothInTheirOrder) {
  CreateSettled();
  for (VX_NET_DATA_SCALE m : {4096, 4097}) Subscribe(Delay(), m);
  EXPECT_EQ(Status(Delay()), StatusMessage(0, true));

  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::vector<VX_NET_DATA_SCALE> mInformed;
    tBytes mStatus;
    int mTicks;  // until written, 0: nothing written
  };
  const sCase cases[] = {
      {"status, changed", M_ALL_SET_CURRENT_STORE, StatusMessage(300, false), {4096, 4097}, StatusMessage(300, false), 2},
      {"status, unchanged", M_ALL_SET_CURRENT_STORE, StatusMessage(300, false), {4096, 4097}, StatusMessage(300, false), 0},
      {"status version 0", M_ALL_SET_CURRENT_STORE, StatusMessage(400, false, 0), {4096, 4097}, StatusMessage(400, false), 2},
      {"defaults", M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, {}, {4097, 4096}, StatusMessage(0, true), 2},
      {"defaults again", M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, {}, {4097, 4096}, StatusMessage(0, true), 0},
  };
  for (const sCase& c : cases) {
    const size_t heard = Probe()->ReceivedCount();
    Send(Delay(), c.mMethod, c.mPayload);
    EXPECT_EQ(MethodsSince(heard), c.mInformed) << c.mWhat;
    EXPECT_EQ(Status(Delay()), c.mStatus) << c.mWhat;
    EXPECT_EQ(TicksToWrite(), c.mTicks) << c.mWhat;
  }

  // A later version, a short status or a short parameter: traced, nothing changes.
  cTraceCapture traces;
  const size_t heard = Probe()->ReceivedCount();
  Send(Delay(), M_ALL_SET_CURRENT_STORE, StatusMessage(5, false, 2));
  EXPECT_TRUE(traces.Contains("Invalid version number"));
  Send(Delay(), M_ALL_SET_CURRENT_STORE, Bytes({1, 0, 5}));
  EXPECT_TRUE(traces.Contains("of 3 bytes refused"));
  Send(Delay(), 4096, Byte(1));
  EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
  Send(Delay(), 4097, tBytes{});
  EXPECT_EQ(Status(Delay()), StatusMessage(0, true));
  EXPECT_EQ(MethodsSince(heard), std::vector<VX_NET_DATA_SCALE>{});
  EXPECT_EQ(TicksToWrite(), 0);

  // Parameters are passed on to the other subscribers; the sync answers all three.
  Subscribe(Delay(), 4098);
  const size_t before = Probe()->ReceivedCount();
  Send(Delay(), 4096, Word(77), Other());
  Send(Delay(), 4098, Byte(1), Other());
  EXPECT_EQ(MethodsSince(before), (std::vector<VX_NET_DATA_SCALE>{4096, 4098}));
  EXPECT_EQ(SyncValue(Delay(), 4096), Word(77));
  EXPECT_EQ(SyncValue(Delay(), 4097), Byte(1));
  EXPECT_EQ(SyncValue(Delay(), 4098), Byte(1));
}

TEST_F(DelayTest, StorageLayoutRestartAndTheRecallFilter) {
  auto open = [this] { return new cNonVolatileStorageManager(Path("delay.bin"), 0x1000, false, false); };
  std::unique_ptr<cNonVolatileStorageManager> storage(open());
  UBYTE* start = storage->AllocateBBSRAM(0);
  Create(storage.get());
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 7);
  UWORD sentinel;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 0xA6B5);
  std::memcpy(&sentinel, start + 5, 2);
  EXPECT_EQ(sentinel, 0x46A7);
  EXPECT_EQ(Status(Delay()), StatusMessage(0, true));
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "set at construction";

  // 14 is ignored while the flag is set; 10 always applies.
  Send(Delay(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(500, false));
  EXPECT_EQ(Status(Delay()), StatusMessage(0, true));
  mDriver->SetRecallFilter(false);
  Send(Delay(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusMessage(500, false));
  EXPECT_EQ(Status(Delay()), StatusMessage(500, false));
  mDriver->Reset();
  EXPECT_EQ(Status(Delay()), StatusMessage(0, true));
  EXPECT_FALSE(mDriver->GetRecallFilter()) << "Reset leaves it";

  // A restart keeps the amount and writes it on the second tick.
  Send(Delay(), M_ALL_SET_CURRENT_STORE, StatusMessage(720, false));
  mDriver.reset();
  storage.reset(open());
  Create(storage.get());
  EXPECT_EQ(Status(Delay()), StatusMessage(720, false));
  EXPECT_TRUE(mDriver->GetRecallFilter());
  EXPECT_EQ(TicksToWrite(), 2);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 720u);
  mDriver.reset();
  // A zone's defaults flag brings the defaults back.
  storage.reset(open());
  std::unique_ptr<cMixDelayDriver> zone(new cMixDelayDriver("Mix Delay, Zone 01", mUnit.get(), 0, *storage, true));
  Drain();
  EXPECT_EQ(Status(zone->GetDelay()), StatusMessage(0, true));
}

TEST_F(DelayTest, IntermediateMirrorsThePairAndAnswersItsSync) {
  Create();
  mPartner.reset(new cInputDelayDriver(PARTNER, mUnit.get(), 1, *mStorage));
  Send(Delay(), 4097, Byte(0));
  Send(Delay(), 4096, Word(333));
  mIntermediate.reset(new cDelayIntermediate(INTERMEDIATE, NAME, PARTNER));
  RunBuilder();
  Drain();
  for (VX_NET_DATA_SCALE m : {4096, 4097}) {
    EXPECT_TRUE(Informs(Delay(), m, mIntermediate.get(), m)) << m;
    EXPECT_TRUE(Informs(mIntermediate.get(), m, Delay(), m)) << m;
    EXPECT_TRUE(Informs(mIntermediate.get(), m, mPartner->GetDelay(), m)) << m;
    EXPECT_FALSE(Informs(mPartner->GetDelay(), m, mIntermediate.get(), m)) << m;
  }
  EXPECT_EQ(mIntermediate->GetAmount(), 333);
  EXPECT_FALSE(mIntermediate->GetBypass());
  EXPECT_EQ(Status(mPartner->GetDelay()), StatusMessage(333, false)) << "handed on";
  // A client linking with sync hears the values.
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4096), Word(333));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4097), Byte(0));

  // A client's change reaches both delays.
  Tick(4);
  Send(mIntermediate.get(), 4096, Word(48));
  Tick(2);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(0), 48u);
  EXPECT_EQ(mUnit->GetDelayAmounts().at(1), 48u);
}

TEST_F(DelayTest, SecondDelayNeverTakesTheConstructionValues) {
  // The first delay does not answer syncs yet; the second has values of its own.
  cRecordingObject slow(NAME, 3);
  mPartner.reset(new cInputDelayDriver(PARTNER, mUnit.get(), 1, *mStorage));
  Send(mPartner->GetDelay(), M_ALL_SET_CURRENT_STORE, StatusMessage(900, true));
  mIntermediate.reset(new cDelayIntermediate(INTERMEDIATE, NAME, PARTNER));
  RunBuilder();
  Drain();
  EXPECT_TRUE(Informs(mIntermediate.get(), 4097, mPartner->GetDelay(), 4097));
  EXPECT_EQ(Status(mPartner->GetDelay()), StatusMessage(900, true));
  EXPECT_FALSE(mIntermediate->IsFilled(4096));
  EXPECT_TRUE(SyncValue(mIntermediate.get(), 4096).empty());

  // The first delay's value, once it comes, goes on to the second.
  Send(mIntermediate.get(), 4097, Byte(0), &slow);
  EXPECT_TRUE(mIntermediate->IsFilled(4097));
  EXPECT_EQ(Status(mPartner->GetDelay()), StatusMessage(900, false));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4097), Byte(0));
  mIntermediate.reset();
}

TEST_F(DelayTest, DelaySettingsKeepTheClientsValues) {
  auto open = [this] { return new cNonVolatileStorageManager(Path("settings.bin"), 0x1000, false, false); };
  std::unique_ptr<cNonVolatileStorageManager> storage(open());
  UBYTE* start = storage->AllocateBBSRAM(0);
  tOwned<cDelaySettings> settings(new cDelaySettings(*storage));
  Drain();
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 18);
  UWORD sentinel;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 0xD66A);
  std::memcpy(&sentinel, start + 16, 2);
  EXPECT_EQ(sentinel, 0x76FE);
  const tBytes defaults = Bytes({1, 0, 0, 0, 0x94, 0x00});
  EXPECT_EQ(Status(settings.get()), defaults);
  const std::vector<VX_NET_DATA_SCALE> all{4096, 4097, 4098, 4099};
  for (VX_NET_DATA_SCALE m : all) Subscribe(settings.get(), m);

  // Parameters store and pass on; the sync answers each stored value.
  size_t heard = Other()->ReceivedCount();
  for (VX_NET_DATA_SCALE m : all) Subscribe(settings.get(), m, Other());
  Send(settings.get(), 4097, Byte(2));
  Send(settings.get(), 4099, Word(0x1234));
  EXPECT_EQ(MethodsSince(heard, Other()), (std::vector<VX_NET_DATA_SCALE>{4097, 4099}));
  EXPECT_EQ(SyncValue(settings.get(), 4097), Byte(2));
  EXPECT_EQ(SyncValue(settings.get(), 4099), Word(0x1234));
  EXPECT_EQ(Status(settings.get()), Bytes({1, 0, 2, 0, 0x12, 0x34}));

  // A status informs all four whether changed or not; so do the defaults.
  heard = Probe()->ReceivedCount();
  const tBytes status = Bytes({1, 3, 2, 1, 0x55, 0x66});
  Send(settings.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(MethodsSince(heard), all);
  EXPECT_EQ(Status(settings.get()), status);
  EXPECT_EQ(SyncValue(settings.get(), 4096), Byte(3));

  // 14 is no method of its own: traced by the base, nothing changes. Another version or a
  // short status is refused.
  cTraceCapture traces;
  heard = Probe()->ReceivedCount();
  Send(settings.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, defaults);
  EXPECT_TRUE(traces.Contains("Unknown Method: 0xE"));
  Send(settings.get(), M_ALL_SET_CURRENT_STORE, Bytes({2, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(traces.Contains("Mismatched version numbers"));
  Send(settings.get(), M_ALL_SET_CURRENT_STORE, Bytes({1, 0, 0, 0, 0}));
  EXPECT_TRUE(traces.Contains("of 5 bytes refused"));
  EXPECT_EQ(Status(settings.get()), status);
  EXPECT_EQ(MethodsSince(heard), std::vector<VX_NET_DATA_SCALE>{});

  // Kept across a restart; the defaults bring back the defaults.
  settings.reset();
  storage.reset(open());
  settings.reset(new cDelaySettings(*storage));
  EXPECT_EQ(Status(settings.get()), status);
  for (VX_NET_DATA_SCALE m : all) Subscribe(settings.get(), m);
  heard = Probe()->ReceivedCount();
  Send(settings.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(MethodsSince(heard), all);
  EXPECT_EQ(Status(settings.get()), defaults);
}

}  // namespace
