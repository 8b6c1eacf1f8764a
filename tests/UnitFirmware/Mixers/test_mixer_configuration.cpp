// Mixer configuration: validity and crossover numbering, the "Mixer Configuration" object
// with its change sequence through the unit object, storage and the pre-update file.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "JTBox.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

// ---------------------------------------------------------------- cMixerConfigurationBase

struct sValidityCase {
  // Printed when the expectation fails, because all cases share one loop and the line number alone
  // would not tell which row broke.
  const char* mName;
  UBYTE mZones;
  // Applied one by one before the stereo pairs. Zones left out of the list keep the way count of a
  // fresh configuration.
  std::vector<std::pair<int, int>> mWays;  // zone, ways
  std::vector<int> mStereoPairs;
  bool mValid;
};

// The rule under test is that zones in use plus the crossover ways of those zones must fit the 64
// mixes, and that one zone may have at most 4 ways. 52 zones with 4 + 4 + 4 ways need exactly 64
// and pass; 13 zones with one way each need 65 and fail.
TEST(MixerConfigurationBase, ValidityCountsTheWaysOfTheZonesInUse) {
  // The rows sit on both sides of each limit. For the stereo pair, 56 + 4 + 4 = 64 still fits
  // while 58 + 4 + 4 = 66 does not. The 9 ways in the "no zones" and "not in use" rows would break
  // the limit of 4 if those zones were looked at.
  const sValidityCase cases[] = {
      {"no zones", 0, {{0, 9}}, {}, true},
      {"all zones, no ways", 64, {}, {}, true},
      {"more zones than mixes", 65, {}, {}, false},
      {"12 ways fit 52 zones", 52, {{0, 4}, {1, 4}, {2, 4}}, {}, true},
      {"13 ways do not fit 52 zones", 52, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1},
                                           {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}}, {}, false},
      {"a stereo pair counts both sides", 56, {{0, 4}, {1, 4}}, {0}, true},
      {"a stereo pair over the room", 58, {{0, 4}, {1, 4}}, {0}, false},
      {"5 ways in one zone", 8, {{0, 5}}, {}, false},
      {"4 ways in one zone", 8, {{0, 4}}, {}, true},
      {"ways of zones not in use are not walked", 8, {{20, 9}}, {}, true},
  };
  for (const sValidityCase& c : cases) {
    // A new object for each row, so that ways and stereo flags of one case cannot leak into the
    // next.
    cMixerConfiguration configuration(64, 64);
    configuration.SetZonesInUse(c.mZones);
    for (auto w : c.mWays) configuration.SetXOverWays(UBYTE(w.first), UBYTE(w.second));
    for (int p : c.mStereoPairs) configuration.SetZonePairStereo(UBYTE(p), true);
    EXPECT_EQ(configuration.IsConfigValid(), c.mValid) << c.mName;
  }
}

// Crossover mixes are numbered after the zone mixes. With 4 zones in use the zones take mixes 0 to
// 3, so the two ways of zone 0 get 4 and 5. Zone 1 has no ways and takes no number, zone 2 gets 6
// to 8 and zone 3 gets 9 to 11.
TEST(MixerConfigurationBase, CrossoverWaysFollowTheZonesLeftSideFirst) {
  cMixerConfiguration configuration(64, 64);
  configuration.SetZonesInUse(4);
  configuration.SetXOverWays(0, 2);
  configuration.SetZonePairStereo(1, true);
  configuration.SetXOverWays(2, 3);
  configuration.SetXOverWays(3, 3);
  EXPECT_TRUE(configuration.IsConfigValid());
  EXPECT_EQ(configuration.GetMixNumberForXOver(0, 0), 4);
  EXPECT_EQ(configuration.GetMixNumberForXOver(0, 1), 5);
  for (int w = 0; w < 3; ++w) {
    // In the stereo pair of zones 2 and 3 the ways are not interleaved: all three of the left zone
    // come before the first of the right zone.
    EXPECT_EQ(configuration.GetMixNumberForXOver(2, UBYTE(w)), 6 + w);
    EXPECT_EQ(configuration.GetMixNumberForXOver(3, UBYTE(w)), 9 + w);
  }
  // A copy compares equal field by field.
  cMixerConfiguration copy(configuration);
  EXPECT_EQ(copy.GetZonesInUse(), 4);
  EXPECT_TRUE(copy.IsZonePairStereo(1));
  EXPECT_EQ(copy.GetXOverWays(3), 3);
  // The last way of the last zone depends on every count before it, 4 + 2 + 0 + 3 + 2 = 11, so one
  // wrongly copied field would shift it.
  EXPECT_EQ(copy.GetMixNumberForXOver(3, 2), 11);
}

// ---------------------------------------------------------------- the unit object's side

class cRecordingUnit : public cJTBox {
public:
  cRecordingUnit() : cJTBox(false) {}
  // The call is logged before it is forwarded. The base class can run the next steps of the change
  // from inside this call, and logging afterwards would record them in reverse order.
  void MixerConfigAboutToChange() override {
    mLog.push_back("MixerConfigAboutToChange");
    if (mPassThrough) cJTBox::MixerConfigAboutToChange();
  }
  void CurrentSettingsStored(bool notKept) override {
    mLog.push_back(std::string("CurrentSettingsStored ") + (notKept ? "1" : "0"));
    if (mPassThrough) cJTBox::CurrentSettingsStored(notKept);
  }
  void MixerConfigChanged(bool notKept) override {
    mLog.push_back(std::string("MixerConfigChanged ") + (notKept ? "1" : "0"));
    if (mPassThrough) cJTBox::MixerConfigChanged(notKept);
  }
  // The three stereo notifications are only logged and are not passed on to the base class,
  // whatever mPassThrough says.
  void StereosChanged() override { mLog.push_back("StereosChanged"); }
  void InputStereoChanged(UBYTE pair) override { mLog.push_back("InputStereoChanged " + std::to_string(pair)); }
  void ZoneStereoChanged(UBYTE pair) override { mLog.push_back("ZoneStereoChanged " + std::to_string(pair)); }

  std::vector<std::string> mLog;
  // When true, the base class answers each step and a change runs through to its end. When false,
  // the sequence stops after the logged call and the test has to play the unit's part itself.
  bool mPassThrough = true;
};

// A zone configuration record for m zones.
struct sRecord {
  // The record is one byte of zones in use, m way counts, m/2 stereo flags, m/2 mono-sub flags and
  // a final store flag, 2 + 2m bytes in all. For 64 zones that is 130 bytes, with ways from offset
  // 1, stereo from 65, mono-sub from 97 and the store flag at 129.
  explicit sRecord(int m, int zones) : mZones(m), mBytes(size_t(2 + 2 * m), 0) { mBytes[0] = UBYTE(zones); }
  // The setters return the record itself so that calls can be chained. They do not check the
  // index: a zone number of mZones or more would land in the stereo flags that follow.
  sRecord& Ways(int zone, int ways) {
    mBytes[size_t(1 + zone)] = UBYTE(ways);
    return *this;
  }
  sRecord& Stereo(int pair, int value = 1) {
    mBytes[size_t(1 + mZones + pair)] = UBYTE(value);
    return *this;
  }
  sRecord& MonoSub(int pair, int value = 1) {
    mBytes[size_t(1 + mZones + mZones / 2 + pair)] = UBYTE(value);
    return *this;
  }
  sRecord& Store(int value = 1) {
    mBytes[size_t(1 + 2 * mZones)] = UBYTE(value);
    return *this;
  }
  int mZones;
  std::vector<UBYTE> mBytes;
};

class MixerConfigurationTest : public cMixerFixtureBase {
protected:
  void SetUp() override {
    SetUpUnit(64, 64);
    mUnit.reset(new cRecordingUnit());
  }
  // The configuration was built with a reference to the storage and a pointer to the unit, so it
  // goes first and the objects it was given go after it.
  void TearDown() override {
    mConfiguration.reset();
    mUnit.reset();
    mStorage.reset();
    cMixerFixtureBase::TearDown();
  }
  // Calling this again within a test acts as a restart: the old configuration is gone before the
  // storage is reopened, and the new one reads what was stored. The unit object stays, so its log
  // carries on across the restart.
  void Create(UBYTE inputs = 64, UBYTE zones = 64, UBYTE defaultZones = 52) {
    mConfiguration.reset();
    ReopenStorage();
    mConfiguration.reset(new cMixerConfigurationNonVolatile(*mStorage, mUnit.get(), inputs, zones, defaultZones));
    // The unit is kept across calls, so it has to be pointed at the new configuration each time;
    // the one it knew before has just been destroyed.
    mUnit->SetMixerConfiguration(mConfiguration.get());
    Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG);
    Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG_AND_STATUS);
  }
  void Request(const sRecord& record) {
    Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG, record.mBytes);
  }
  // Status bytes of every 4097 inform so far.
  std::vector<int> Statuses() {
    // The status byte follows the complete zone record. It is 0 while a change is pending and 1
    // once the configuration is settled.
    std::vector<int> out;
    for (const auto& m : Probe()->Received(cMixerConfigurationNonVolatile::M_ZONE_CONFIG_AND_STATUS))
      out.push_back(m.mPayload.back());
    return out;
  }
  std::vector<UBYTE> LastRecord() {
    auto informs = Probe()->Received(cMixerConfigurationNonVolatile::M_ZONE_CONFIG);
    // Empty when nothing was informed yet, so a test may index the result only after a request
    // that is known to produce an inform.
    return informs.empty() ? std::vector<UBYTE>() : informs.back().mPayload;
  }

  std::unique_ptr<cRecordingUnit> mUnit;
  tOwned<cMixerConfigurationNonVolatile> mConfiguration;
};

// The lengths follow from the 2 + 2m bytes of the record: 130, 66 and 34 for 64, 32 and 16 zones.
// The status message adds one byte, and the input pairs take one byte for two inputs.
TEST_F(MixerConfigurationTest, DefaultsAndRecordLengthsPerUnitSize) {
  struct sCase {
    UBYTE mSize;
    UBYTE mDefaultZones;
    size_t mRecordLength;
  };
  for (const sCase& c : {sCase{64, 52, 130}, sCase{32, 26, 66}, sCase{16, 16, 34}}) {
    // Without removing the file, the second and third size would start from the storage of the
    // size before instead of from the defaults.
    QFile::remove(StoragePath());
    mConfiguration.reset();
    // The loop expects exactly one inform for each parameter, so messages received in the previous
    // round must not be counted.
    RenewProbes();
    Create(c.mSize, c.mSize, c.mDefaultZones);
    Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG, Other(), true);
    Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG_AND_STATUS, Other(), true);
    Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, Other(), true);
    auto record = Other()->Received(cMixerConfigurationNonVolatile::M_ZONE_CONFIG);
    auto status = Other()->Received(cMixerConfigurationNonVolatile::M_ZONE_CONFIG_AND_STATUS);
    auto inputs = Other()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS);
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(status.size(), 1u);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(record[0].mPayload.size(), c.mRecordLength);
    EXPECT_EQ(record[0].mPayload[0], c.mDefaultZones);
    EXPECT_EQ(record[0].mPayload.back(), 0);  // store flag of a link-time value
    EXPECT_EQ(status[0].mPayload.size(), c.mRecordLength + 1);
    EXPECT_EQ(status[0].mPayload.back(), 1);
    EXPECT_EQ(inputs[0].mPayload.size(), size_t(c.mSize / 2));
    EXPECT_EQ(mConfiguration->GetZonesInUse(), c.mDefaultZones);
  }
}

// The record repeats the 52 zones and the zero ways already in force, so only the stereo flag
// differs and the store and restore sequence is not needed. The unit hears of each changed pair
// first and then once of the change as a whole.
TEST_F(MixerConfigurationTest, StereoOnlyChangeIsAppliedAtOnce) {
  Create();
  Request(sRecord(64, 52).Stereo(3));
  EXPECT_EQ(mUnit->mLog, (std::vector<std::string>{"ZoneStereoChanged 3", "StereosChanged"}));
  EXPECT_TRUE(mConfiguration->IsZonePairStereo(3));
  EXPECT_FALSE(mConfiguration->IsChangePending());
  EXPECT_EQ(Statuses(), (std::vector<int>{1}));
  ASSERT_EQ(LastRecord().size(), 130u);
  EXPECT_EQ(LastRecord()[1 + 64 + 3], 1);
}

TEST_F(MixerConfigurationTest, ZoneChangeIsRequestedAdoptedAndSettled) {
  Create();
  // Holds the sequence after its first step so that the pending state can be examined; with
  // pass-through on, it would be over before Request returns.
  mUnit->mPassThrough = false;
  Request(sRecord(64, 8).Ways(2, 3));
  EXPECT_EQ(mUnit->mLog, (std::vector<std::string>{"MixerConfigAboutToChange"}));
  EXPECT_TRUE(mConfiguration->IsChangePending());
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 52);  // still the old one
  EXPECT_EQ(Statuses(), (std::vector<int>{0}));

  // Plays the unit's answer that the current settings are stored. Only now is the requested
  // configuration adopted; the false travels on and shows up as the 0 in "MixerConfigChanged 0".
  mConfiguration->CurrentSettingsStored(false);
  Drain();
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 8);
  EXPECT_EQ(mConfiguration->GetXOverWays(2), 3);
  EXPECT_EQ(mUnit->mLog.back(), "MixerConfigChanged 0");
  // Adoption alone does not end the change: the status stays 0 until the settings are reported as
  // restored.
  EXPECT_EQ(Statuses(), (std::vector<int>{0, 0}));

  // The last step of the sequence. It clears the pending state and brings the status back to 1.
  mConfiguration->CurrentSettingsRestoredAfterMixerConfigChanged(false);
  Drain();
  EXPECT_FALSE(mConfiguration->IsChangePending());
  EXPECT_EQ(Statuses(), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(LastRecord()[0], 8);
  // Offset 3 is the way count of zone 2, since the ways start at offset 1.
  EXPECT_EQ(LastRecord()[3], 3);
}

TEST_F(MixerConfigurationTest, UnitShimSettlesAChangeWithoutKeepingSettings) {
  Create();
  Request(sRecord(64, 16).Ways(0, 2));
  EXPECT_EQ(mUnit->mLog, (std::vector<std::string>{"MixerConfigAboutToChange", "CurrentSettingsStored 1",
                                                   "MixerConfigChanged 1"}));
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 16);
  EXPECT_FALSE(mConfiguration->IsChangePending());
  // In contrast to the sequence driven by hand above, no status 0 reaches the probe, because the
  // change runs from request to settlement within the one message.
  EXPECT_EQ(Statuses(), (std::vector<int>{1, 1, 1}));
  // Adopted and settled without keeping settings, then the request's own inform.
  std::vector<int> storeFlags;
  for (const auto& m : Probe()->Received(cMixerConfigurationNonVolatile::M_ZONE_CONFIG))
    storeFlags.push_back(m.mPayload.back());
  EXPECT_EQ(storeFlags, (std::vector<int>{1, 1, 0}));

  // A request with the store flag set goes straight to the adoption.
  mUnit->mLog.clear();
  Request(sRecord(64, 20).Store());
  // MixerConfigAboutToChange is missing from the log: the store flag skips the step that asks the
  // unit to store its settings first.
  EXPECT_EQ(mUnit->mLog, (std::vector<std::string>{"CurrentSettingsStored 1", "MixerConfigChanged 1"}));
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 20);
}

TEST_F(MixerConfigurationTest, RequestsAreForcedIntoAConsistentShape) {
  Create();
  // Odd zones in use: pair 2 (zones 4, 5) cannot be stereo, zone 5 has no ways.
  sRecord odd(64, 5);
  // Every way count and flag is set, also for zones out of use, so that whatever reads as zero
  // afterwards was cleared by the configuration. The 5 zones left with one way each need only 10
  // mixes, so the result is valid.
  for (int z = 0; z < 64; ++z) odd.Ways(z, 1);
  for (int p = 0; p < 32; ++p) odd.Stereo(p).MonoSub(p);
  Request(odd);
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 5);
  EXPECT_TRUE(mConfiguration->IsZonePairStereo(0));
  EXPECT_TRUE(mConfiguration->IsZonePairStereo(1));
  EXPECT_FALSE(mConfiguration->IsZonePairStereo(2));
  EXPECT_TRUE(mConfiguration->IsMonoSub(1));
  EXPECT_FALSE(mConfiguration->IsMonoSub(2));
  for (int z = 0; z < 64; ++z) EXPECT_EQ(mConfiguration->GetXOverWays(UBYTE(z)), z < 5 ? 1 : 0) << z;

  // A stereo request whose right zone has another way count takes the left one's, and
  // so takes the full change sequence.
  mUnit->mLog.clear();
  Request(sRecord(64, 5).Ways(0, 2).Ways(1, 0).Ways(2, 1).Ways(3, 1).Ways(4, 1).Stereo(0).Stereo(1).MonoSub(1));
  EXPECT_EQ(mUnit->mLog.front(), "MixerConfigAboutToChange");
  EXPECT_EQ(mConfiguration->GetXOverWays(0), 2);
  EXPECT_EQ(mConfiguration->GetXOverWays(1), 2);
  // The previous request had switched this flag on. A record therefore replaces the flags as a
  // whole and does not add to those already set.
  EXPECT_FALSE(mConfiguration->IsMonoSub(0));  // asked for on pair 1 only
}

// Each record breaks one limit alone: 52 zones + 13 ways = 65 mixes is one too many, while 5 ways
// in one zone is refused although 8 + 5 = 13 mixes would fit easily.
TEST_F(MixerConfigurationTest, AnInvalidAdoptedConfigurationResetsToAllZones) {
  sRecord tooManyWays(64, 52);
  for (int z = 0; z < 13; ++z) tooManyWays.Ways(z, 1);
  const sRecord fiveWays = sRecord(64, 8).Ways(0, 5).Stereo(1);
  for (const sRecord& record : {tooManyWays, fiveWays}) {
    Create();
    // Starts after Create, so that only the traces caused by the request are counted.
    cTraceCapture traces;
    Request(record);
    EXPECT_EQ(traces.Count("Invalid Mixer Config!"), 1);
    // The reset goes to all 64 zones without ways, which fills the mixes exactly and is valid, and
    // not to the 52 default zones passed to Create.
    EXPECT_EQ(mConfiguration->GetZonesInUse(), 64);
    for (int z = 0; z < 64; ++z) EXPECT_EQ(mConfiguration->GetXOverWays(UBYTE(z)), 0);
    for (int p = 0; p < 32; ++p) EXPECT_FALSE(mConfiguration->IsZonePairStereo(UBYTE(p)));
    EXPECT_EQ(LastRecord()[0], 64);
  }
}

TEST_F(MixerConfigurationTest, OutgoingOnlyAndShortMessagesChangeNothing) {
  Create();
  cTraceCapture traces;
  const size_t before = Probe()->ReceivedCount();
  std::vector<UBYTE> status = sRecord(64, 4).mBytes;
  // The message has the full 131 bytes, so it is refused for its direction and not for its length.
  status.push_back(1);
  Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG_AND_STATUS, status);
  EXPECT_EQ(traces.Count("M_ZONE_CONFIG_AND_STATUS should be outgoing only"), 1);

  std::vector<UBYTE> shortRecord = sRecord(64, 4).mBytes;
  // Only the store flag at the end is missing. The record is dropped whole even though all the
  // zone data is there.
  shortRecord.pop_back();
  Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG, shortRecord);
  Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, std::vector<UBYTE>(31, 1));
  EXPECT_EQ(traces.Count("Mixer Configuration: message 0x1000 dropped, 129 bytes where 130 are needed"), 1);
  EXPECT_EQ(traces.Count("Mixer Configuration: message 0x1002 dropped, 31 bytes where 32 are needed"), 1);
  // A refused message is not answered with the current values either; the probe receives nothing
  // at all.
  EXPECT_EQ(Probe()->ReceivedCount(), before);
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 52);
  EXPECT_FALSE(mConfiguration->IsInputPairStereo(0));
  EXPECT_TRUE(mUnit->mLog.empty());
}

TEST_F(MixerConfigurationTest, InputStereoPairsAreAppliedAndInformedOnBothParameters) {
  Create();
  Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS);
  Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY);
  Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, Other());
  Subscribe(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY, Other());
  std::vector<UBYTE> pairs(32, 0);
  pairs[1] = 1;
  pairs[5] = 1;
  Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, pairs);
  // One call for each pair that changed, in ascending order, then a single StereosChanged for all
  // of them together.
  EXPECT_EQ(mUnit->mLog,
            (std::vector<std::string>{"InputStereoChanged 1", "InputStereoChanged 5", "StereosChanged"}));
  EXPECT_TRUE(mConfiguration->IsInputPairStereo(1));
  EXPECT_TRUE(mConfiguration->IsInputPairStereo(5));
  // The sender gets no inform on the parameter it wrote, while the other subscriber does. This
  // differs from the zone record, which is informed back to its sender too.
  EXPECT_TRUE(Probe()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS).empty());
  ASSERT_EQ(Probe()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY).size(), 1u)
      << "the sender learns the pairs from the copy";
  EXPECT_EQ(Probe()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY)[0].mPayload, pairs);
  ASSERT_EQ(Other()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS).size(), 1u);
  ASSERT_EQ(Other()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY).size(), 1u);
  EXPECT_EQ(Other()->Received(cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS_COPY)[0].mPayload, pairs);

  // The same flags again change nothing.
  mUnit->mLog.clear();
  // Incoming flags are compared with the current ones, so a repeated message does not disturb the
  // unit.
  Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, pairs);
  EXPECT_TRUE(mUnit->mLog.empty());
}

TEST_F(MixerConfigurationTest, StorageKeepsTheConfigurationAcrossARestart) {
  Create();
  Request(sRecord(64, 12).Ways(0, 2).Ways(2, 3).Ways(3, 3).Stereo(1).MonoSub(1));
  std::vector<UBYTE> inputs(32, 0);
  inputs[7] = 1;
  Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, inputs);
  // The second Create closes and reopens the same storage file, so the values below can only come
  // from what was written there.
  Create();
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 12);
  EXPECT_EQ(mConfiguration->GetXOverWays(0), 2);
  EXPECT_EQ(mConfiguration->GetXOverWays(3), 3);
  EXPECT_TRUE(mConfiguration->IsZonePairStereo(1));
  EXPECT_TRUE(mConfiguration->IsMonoSub(1));
  EXPECT_TRUE(mConfiguration->IsInputPairStereo(7));

  // A wrong sentinel gives the defaults.
  mConfiguration.reset();
  // Both objects must be gone before the file is edited by hand, so that no open store is working
  // on it at the same time.
  mStorage.reset();
  {
    QFile file(StoragePath());
    // ReadWrite opens the file without truncating it. Only the first two bytes are overwritten and
    // the stored configuration behind them stays, which shows that the sentinel alone decides.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(2, '\0'));
  }
  Create();
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 52);
  EXPECT_FALSE(mConfiguration->IsZonePairStereo(1));
  EXPECT_FALSE(mConfiguration->IsInputPairStereo(7));
}

// The file is a header of version, input count, zone count and zones in use, then n/2 input pairs,
// m/2 zone pairs, m way counts and m/2 mono-sub flags. For 64 by 64 that is 4 + 32 + 32 + 64 + 32
// = 164 bytes. The store flag of the record is not part of it.
TEST_F(MixerConfigurationTest, PreUpdateFileBytesPerUnitSize) {
  struct sCase {
    UBYTE mSize;
    int mLength;
  };
  for (const sCase& c : {sCase{64, 164}, sCase{32, 84}, sCase{16, 44}}) {
    QFile::remove(StoragePath());
    Create(c.mSize, c.mSize, c.mSize);
    // Small enough for the smallest unit: 4 zones and 2 + 3 + 3 ways need 12 of its 16 mixes.
    Request(sRecord(c.mSize, 4).Ways(0, 2).Ways(2, 3).Ways(3, 3).Stereo(1).MonoSub(1));
    std::vector<UBYTE> inputs(size_t(c.mSize / 2), 0);
    inputs[2] = 1;
    Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_INPUT_STEREO_PAIRS, inputs);

    const QString path = mDir.filePath("saved.cfg");
    ASSERT_TRUE(mConfiguration->SaveToFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), c.mLength);
    const int n = c.mSize, m = c.mSize;
    std::vector<UBYTE> expected(size_t(c.mLength), 0);
    expected[0] = 2;
    expected[1] = UBYTE(n);
    expected[2] = UBYTE(m);
    expected[3] = 4;
    expected[size_t(4 + 2)] = 1;                         // input pair 2
    expected[size_t(4 + n / 2 + 1)] = 1;                 // zone pair 1
    expected[size_t(4 + n / 2 + m / 2 + 0)] = 2;         // ways of zone 0
    expected[size_t(4 + n / 2 + m / 2 + 2)] = 3;         // zone 2
    expected[size_t(4 + n / 2 + m / 2 + 3)] = 3;         // zone 3
    expected[size_t(4 + n / 2 + m / 2 + m + 1)] = 1;     // mono-sub of pair 1
    // The whole file is compared, so a stray value in a byte expected to be zero fails as well.
    EXPECT_EQ(std::vector<UBYTE>(bytes.begin(), bytes.end()), expected) << int(c.mSize);
  }
}

TEST_F(MixerConfigurationTest, PreUpdateFileIsReadOnceAndDeleted) {
  Create();
  Request(sRecord(64, 10).Ways(4, 4).Stereo(2).Ways(5, 4).MonoSub(2));
  const QString file = cFileLocations::FirmwareUpdateMixerConfigFile();
  ASSERT_TRUE(mConfiguration->SaveToFile(file));

  // A fresh store would give the defaults; the file wins and is consumed.
  mConfiguration.reset();
  // With the storage gone, the 10 zones found below can only have come from the pre-update file.
  QFile::remove(StoragePath());
  Create();
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 10);
  EXPECT_EQ(mConfiguration->GetXOverWays(5), 4);
  EXPECT_TRUE(mConfiguration->IsMonoSub(2));

  // Without a new update the stored configuration stays.
  Request(sRecord(64, 6));
  Create();
  // Had the pre-update file survived the first start, this restart would bring back its 10 zones.
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 6);
}

TEST_F(MixerConfigurationTest, PreUpdateFileVersionsAndForeignSizes) {
  Create();
  const QString path = mDir.filePath("file.cfg");
  // A failed ASSERT in here leaves only the lambda and not the test. Truncate matters because the
  // files get shorter from call to call, and an old tail would make a cut file look complete.
  auto write = [&path](const std::vector<UBYTE>& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  };

  // Version 1 of a 16-channel unit: no mono-sub flags; counts of the file size the reads.
  std::vector<UBYTE> v1 = {1, 16, 16, 6};
  std::vector<UBYTE> inputStereo(8, 0), zoneStereo(8, 0), ways(16, 0);
  inputStereo[7] = 1;
  zoneStereo[1] = 1;
  ways[2] = 2;
  ways[3] = 2;
  for (auto part : {inputStereo, zoneStereo, ways}) v1.insert(v1.end(), part.begin(), part.end());
  v1.insert(v1.end(), 8, 1);  // mono-sub bytes a version 1 file does not have
  write(v1);
  EXPECT_TRUE(mConfiguration->LoadFromFile(path));
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 6);
  EXPECT_TRUE(mConfiguration->IsInputPairStereo(7));
  // Pair 8 is the first one beyond the 8 pairs in the file; the ways of the zones begin at that
  // point and must not be read as input flags.
  EXPECT_FALSE(mConfiguration->IsInputPairStereo(8));
  EXPECT_TRUE(mConfiguration->IsZonePairStereo(1));
  EXPECT_EQ(mConfiguration->GetXOverWays(3), 2);
  // Pair 1 is stereo and its extra byte is 1, so only the version keeps the flag off.
  EXPECT_FALSE(mConfiguration->IsMonoSub(1));

  // Version 2 with stereo pairs beyond the zones in use and a right zone with other ways.
  std::vector<UBYTE> v2 = {2, 16, 16, 4};
  std::vector<UBYTE> stereo2(8, 0), ways2(16, 0), monoSub(8, 0);
  stereo2[0] = 1;
  stereo2[3] = 1;  // zones 6 and 7: not in use
  ways2[0] = 3;
  ways2[1] = 1;
  ways2[9] = 2;  // zone 9: not in use
  monoSub[0] = 1;
  monoSub[3] = 1;
  for (auto part : {std::vector<UBYTE>(8, 0), stereo2, ways2, monoSub}) v2.insert(v2.end(), part.begin(), part.end());
  write(v2);
  EXPECT_TRUE(mConfiguration->LoadFromFile(path));
  EXPECT_TRUE(mConfiguration->IsZonePairStereo(0));
  EXPECT_FALSE(mConfiguration->IsZonePairStereo(3));
  // The file gives zone 1 one way, but it is the right side of stereo pair 0 and takes the 3 ways
  // of zone 0, as in a request.
  EXPECT_EQ(mConfiguration->GetXOverWays(1), 3);
  EXPECT_EQ(mConfiguration->GetXOverWays(9), 0);
  EXPECT_TRUE(mConfiguration->IsMonoSub(0));
  EXPECT_FALSE(mConfiguration->IsMonoSub(3));

  // An unknown version, an empty file, or one shorter than its counts resets.
  std::vector<UBYTE> cut = v2;
  // One byte short of the 44 that version 2 needs for 16 by 16. The version 1 file below is
  // likewise cut to 35 of its 36 bytes, so a single missing byte is enough for a refusal.
  cut.pop_back();
  std::vector<UBYTE> v1Cut = v1;
  v1Cut.resize(4 + 8 + 8 + 15);
  for (const std::vector<UBYTE>& bad : {std::vector<UBYTE>{3, 64, 64, 8}, std::vector<UBYTE>{},
                                        std::vector<UBYTE>{2, 64, 64, 8}, cut, v1Cut}) {
    // A good file is loaded before each bad one, giving 4 zones and a stereo pair 0. Otherwise the
    // state checked below could be left over from the reset of the previous round.
    write(v2);
    ASSERT_TRUE(mConfiguration->LoadFromFile(path));
    write(bad);
    EXPECT_FALSE(mConfiguration->LoadFromFile(path)) << bad.size();
    EXPECT_EQ(mConfiguration->GetZonesInUse(), 64) << bad.size();
    EXPECT_FALSE(mConfiguration->IsZonePairStereo(0)) << bad.size();
  }
}

}  // namespace
